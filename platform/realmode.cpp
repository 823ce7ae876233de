#include "platform/realmode.h"

extern "C" {
extern std::uint16_t dosPspSegment;
void dosInterruptEntry0();
void dosInterruptEntry1();
void dosInterruptEntry2();
void dosInterruptEntry3();
void dosDispatchInterrupt(std::uint32_t slot);
}

namespace dos {

namespace {

struct Slot {
    platform::Handler handler;
    void* context;
};

constexpr void (*kEntries[])() = {dosInterruptEntry0, dosInterruptEntry1, dosInterruptEntry2, dosInterruptEntry3};
constexpr unsigned kSlots = sizeof kEntries / sizeof kEntries[0];
Slot slots[kSlots];

} // namespace

std::uint16_t codeSegment() {
    std::uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

std::uint16_t dataSegment() {
    std::uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}

std::uint16_t pspSegment() { return dosPspSegment; }

platform::FarPtr installEntry(platform::Handler handler, void* context) {
    for (unsigned i = 0; i < kSlots; ++i) {
        if (slots[i].handler) continue;
        slots[i] = {handler, context};
        // A code address is the entry's offset in CS.
        return {std::uint16_t(reinterpret_cast<std::uintptr_t>(kEntries[i])), codeSegment()};
    }
    return {};
}

} // namespace dos

extern "C" void dosDispatchInterrupt(std::uint32_t slot) {
    const dos::Slot& s = dos::slots[slot];
    platform::Regs scratch{};
    if (s.handler) s.handler(s.context, scratch);
}
