// Modules from the real world, played on the machine's own GF1 model: Debian's bugsquish ships
// two "M.K." modules. Skipped when they are not installed.
#include "fixture.h"
#include "native/frame_pull.h"

#include <cmath>
#include <filesystem>

namespace player::test {
namespace {

namespace fs = std::filesystem;

const char* const kModules[] = {"/usr/share/games/bugsquish/music/adventures.mod",
                                "/usr/share/games/bugsquish/music/corpses.mod"};

TEST(RealModules, PlayForAMinuteWithSoundAndNoStuckNote) {
    int played = 0;
    for (const char* path : kModules) {
        if (!fs::exists(path)) continue;
        SCOPED_TRACE(path);
        pc::Gf1Config card;
        pc::Machine m(pc::MachineConfig{card, {"ULTRASND=220,1,1,5,7"}});
        pc::LoadedProgram program = m.dos().loadTrimmed();
        native::MachinePlatform platform(m, program.imageSegment);
        Player player(platform);
        ASSERT_TRUE(player.playerInit(7, 0, program.psp).ok) << "the machine's GF1 model does not answer detection";
        m.dos().mapFile("SONG.MOD", path);
        LoadResult load = player.playerLoadFile("SONG.MOD");
        ASSERT_TRUE(load.ok) << int(load.error);
        player.playerSetVolume(64);
        ASSERT_NE(player.playerStart(0x8000 | 70), 0u);

        native::FramePull pull(m, player);
        std::vector<std::int16_t> second(2 * 44100);
        int loudSeconds = 0;
        std::uint32_t lastTicks = 0;
        const int channels = player.moduleInformation().channels;
        for (int s = 0; s < 60; ++s) {
            ASSERT_EQ(pull.read(second), 44100u);
            double sum = 0;
            for (std::int16_t v : second) sum += double(v) * v;
            if (std::sqrt(sum / double(second.size())) > 100) ++loudSeconds;
            EXPECT_GT(player.position().ticks, lastTicks); // replay keeps going
            lastTicks = player.position().ticks;
            // Every running voice is within its sample, and a looping one has a loop to go round.
            for (int c = 0; c < channels; ++c) {
                const pc::Gf1::Voice& v = m.card()->state().voices[std::size_t(c)];
                if (v.control & 0x03) continue;
                std::uint32_t position = v.position >> 9, end = v.end >> 9, loopStart = v.loopStart >> 9;
                EXPECT_LE(position, end) << "voice " << c << " second " << s;
                if (v.control & 0x08) { EXPECT_LE(loopStart, end) << "voice " << c << " second " << s; }
            }
        }
        EXPECT_GT(loudSeconds, 50);
        player.playerStop();
        for (int c = 0; c < pc::Gf1::kVoices; ++c) EXPECT_TRUE(m.card()->state().voices[std::size_t(c)].control & 0x01);
        std::vector<std::int16_t> tail(2 * 4410);
        pull.read(tail);
        pull.read(tail);
        for (std::int16_t v : tail) ASSERT_EQ(v, 0);
        ++played;
    }
    if (played == 0) GTEST_SKIP() << "bugsquish's modules are not installed (apt-get install bugsquish)";
}

} // namespace
} // namespace player::test
