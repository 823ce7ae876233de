#include "native/machine_platform.h"

namespace native {

platform::FarPtr MachineBackend::handlerAddress(platform::Handler handler, void* context) {
    return m_.installRoutine(codeSegment_, [handler, context](pc::Regs& r) { handler(context, r); });
}

} // namespace native
