// Any bytes as a module file read through the virtual DOS, from a file offset the input's first
// two bytes choose (at times past the file's end), with and without the offset flag.
#include "fuzz/harness.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::uint16_t choice = std::uint16_t(data[0] | data[1] << 8);
    std::span<const std::uint8_t> file(data + 2, size - 2);
    std::uint32_t offset =
        (choice & 0x8000) ? 0xFFFFFF00u + (choice & 0xFF) : std::uint32_t(choice % (file.size() + 16));
    std::uint16_t flags = (choice & 0x4000) ? 0 : player::kLoadFileOffset;
    fuzz::ScratchFile scratch(file);
    if (!scratch.ok()) return 0;
    fuzz::Rig rig;
    if (!rig.player->playerInit(player::kInitEnvironment, 0, rig.program.psp).ok) std::abort();
    rig.machine->dos().mapFile("FUZZ.MOD", scratch.path());
    rig.player->playerLoadFile("FUZZ.MOD", offset);
    // The same load by the raw call, with the name in a DOS block of the program.
    static const std::uint8_t name[] = "FUZZ.MOD";
    if (auto segment = rig.block(name)) rig.player->playerLoad(flags, {0, *segment}, offset);
    return 0;
}
