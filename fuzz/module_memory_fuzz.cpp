// Any bytes as a module in conventional memory, loaded with flags 4 at a segment and offset the
// input's first byte chooses. Whatever they hold, the loader reads and writes only the PC's
// memory and the card's, and keeps its own tables' bounds. Unless the first byte's top bit is set,
// samples are cut to 2 KB, so that most inputs cost no upload of the whole card memory.
#include "fuzz/harness.h"
#include "player/engine.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::uint16_t offset = std::uint16_t(data[0] & 0x0F);
    std::span<const std::uint8_t> given(data + 1, std::min<std::size_t>(size - 1, 0x60000));
    std::vector<std::uint8_t> module = fuzz::withShortSamples(given, (data[0] & 0x80) ? 0xFFFF : 0x400);
    fuzz::Rig rig;
    if (!rig.player->playerInit(player::kInitEnvironment, 0, rig.program.psp).ok) std::abort();
    std::vector<std::uint8_t> placed(offset, 0xCC);
    placed.insert(placed.end(), module.begin(), module.end());
    auto segment = rig.block(placed, 1100);
    if (!segment) return 0;
    player::LoadResult r = rig.player->playerLoad(player::kLoadMemory, {offset, *segment}, 0);
    const player::PlayerState& s = player::PlayerInternals::state(*rig.player);
    if (r.ok && (s.songLength == 0 || s.songLength > 128 || s.moduleInfo.channelCount == 0 ||
                 s.moduleInfo.channelCount > 32 || r.cardEnd > 256 * 1024))
        std::abort();
    return 0;
}
