// The effect commands: each command's row action and tick effect on small modules. Channel 0
// plays sample 1 (one-shot, 1000 bytes, volume 40) at speed 6 unless a case says otherwise.
#include "fixture.h"

#include <functional>

namespace player::test {
namespace {

struct CellAt {
    int row, channel;
    std::uint8_t sample;
    std::uint16_t period;
    std::uint8_t command, parameter;
};

struct Case {
    const char* name;
    std::vector<CellAt> cells;
    int ticks; // run after load; row r is read on tick 6 (r + 1)
    std::function<void(Rig&)> check;
};

void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ModuleBuilder b;
    b.sample(1, {500, 40}).sample(2, {500, 60}).sample(3, {500, 5}).orders({0, 1, 0});
    b.cell(1, 0, 3, 0, 0); // pattern 1 exists
    for (const CellAt& x : c.cells)
        b.cell(x.row < 64 ? 0 : 1, x.row % 64, x.channel, x.sample, x.period, x.command, x.parameter);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    rig.ticks(c.ticks);
    c.check(rig);
}

TEST(Commands, RowActionsAndTickEffects) {
    // clang-format off
    const Case cases[] = {
        {"1xx from 428: one step a tick, the sixth on the next row tick",
         {{0, 0, 1, 428, 0x1, 4}}, 6 + 5,
         [](Rig& r) {
             EXPECT_EQ(r.channel(0).period, 428 - 5 * 4);
             r.ticks(1);
             EXPECT_EQ(r.channel(0).period, 428 - 6 * 4);
             EXPECT_EQ(r.card.voiceRegister(0, 0x01), 216); // 2 x (43692 / 404)
             r.ticks(1);
             EXPECT_EQ(r.channel(0).period, 404); // row 1 has no command
         }},
        {"1xx stops at 83",
         {{0, 0, 1, 100, 0x1, 0x10}}, 8,
         [](Rig& r) {
             EXPECT_EQ(r.channel(0).period, 83);
             EXPECT_EQ(r.channel(0).tickEffect, TickEffect::none);
         }},
        {"1xx compares signed: from 100 by 200 it stops at 83",
         {{0, 0, 1, 100, 0x1, 0xC8}}, 7,
         [](Rig& r) {
             EXPECT_EQ(r.channel(0).period, 83);
             EXPECT_EQ(r.channel(0).tickEffect, TickEffect::none);
         }},
        {"2xx on a channel that never had a note goes to 832",
         {{0, 1, 0, 0, 0x2, 1}}, 7,
         [](Rig& r) {
             EXPECT_EQ(r.channel(1).period, 832);
             EXPECT_EQ(r.channel(1).tickEffect, TickEffect::none);
         }},
        {"2xx from 856 ends at 832 on the first tick",
         {{0, 0, 1, 856, 0x2, 1}}, 7,
         [](Rig& r) {
             EXPECT_EQ(r.channel(0).period, 832);
             EXPECT_EQ(r.channel(0).tickEffect, TickEffect::none);
             EXPECT_EQ(r.card.voiceRegister(0, 0x01), 104); // 2 x (43692 / 832)
         }},
        {"3xx slides without restarting and 300 reuses speed and target",
         {{0, 0, 1, 428, 0, 0}, {1, 0, 0, 400, 0x3, 2}, {2, 0, 0, 0, 0x3, 0}, {3, 0, 0, 0, 0x3, 0}}, 24,
         [](Rig& r) {
             EXPECT_EQ(r.channel(0).period, 428 - 12 * 2);
             EXPECT_EQ(r.channel(0).toneTarget, 400);
             EXPECT_EQ(r.card.voiceControlWrites[0].size(), 2u); // only row 0 restarted
             r.ticks(6);
             EXPECT_EQ(r.channel(0).period, 400); // reached, and held
         }},
        {"3xx towards a higher target",
         {{0, 0, 1, 400, 0, 0}, {1, 0, 0, 410, 0x3, 4}}, 12 + 3,
         [](Rig& r) {
             EXPECT_EQ(r.channel(0).period, 410);
             EXPECT_EQ(r.channel(0).tickEffect, TickEffect::none);
         }},
        {"9xx past the sample's end starts at its end; another channel starts at the start",
         {{0, 0, 1, 428, 0x9, 0x10}, {0, 1, 1, 428, 0, 0}}, 6,
         [](Rig& r) {
             EXPECT_EQ(r.card.voiceAddress(0, 0x0A), 999u);
             EXPECT_EQ(r.card.voiceAddress(1, 0x0A), 0u);
             EXPECT_EQ(r.s().sampleTable[0].cardStart, 0u);
         }},
        {"9xx within the sample starts 256 x x in; the next restart at the start again",
         {{0, 0, 1, 428, 0x9, 0x02}, {1, 0, 0, 428, 0, 0}}, 6,
         [](Rig& r) {
             EXPECT_EQ(r.card.voiceAddress(0, 0x0A), 512u);
             r.ticks(6);
             EXPECT_EQ(r.card.voiceControlWrites[0].size(), 4u);
             EXPECT_EQ(r.card.voiceAddress(0, 0x0A), 0u);
         }},
        {"Axx 23h slides the volume down by 1 a tick",
         {{0, 0, 1, 428, 0xA, 0x23}}, 12,
         [](Rig& r) {
             EXPECT_EQ(r.channel(0).volume, 40 - 6);
             EXPECT_EQ(r.card.voiceRegister(0, 0x09), 0xF870); // 34 x 32640: exponent 15, mantissa 135
         }},
        {"Axx up stops at 64; A00 does nothing",
         {{0, 0, 2, 428, 0xA, 0xF0}, {1, 0, 0, 0, 0xA, 0x00}}, 12,
         [](Rig& r) {
             EXPECT_EQ(r.channel(0).volume, 64);
             EXPECT_EQ(r.channel(0).tickEffect, TickEffect::none);
         }},
        {"Cxx 50h sets 64",
         {{0, 0, 1, 428, 0xC, 0x50}}, 6,
         [](Rig& r) {
             EXPECT_EQ(r.channel(0).volume, 64);
             EXPECT_EQ(r.card.voiceRegister(0, 0x09), 0xFFF0);
         }},
        {"Dxx 10 plays row 10 of the next entry",
         {{0, 0, 0, 0, 0xD, 10}}, 12,
         [](Rig& r) {
             EXPECT_EQ(r.player.position().order, 1);
             EXPECT_EQ(r.player.position().row, 10);
         }},
        {"D00 plays row 0 of the next entry",
         {{0, 0, 0, 0, 0xD, 0}}, 12,
         [](Rig& r) {
             EXPECT_EQ(r.player.position().order, 1);
             EXPECT_EQ(r.player.position().row, 0);
         }},
        {"Dxx above 63 breaks to row 0",
         {{0, 0, 0, 0, 0xD, 0x70}}, 12,
         [](Rig& r) {
             EXPECT_EQ(r.player.position().order, 1);
             EXPECT_EQ(r.player.position().row, 0);
         }},
        {"Bxx jumps to row 0 of an order entry",
         {{1, 0, 0, 0, 0xB, 2}}, 18,
         [](Rig& r) {
             EXPECT_EQ(r.player.position().order, 2);
             EXPECT_EQ(r.player.position().row, 0);
         }},
        {"Bxx past the song's end starts it again",
         {{1, 0, 0, 0, 0xB, 0x50}}, 18,
         [](Rig& r) {
             EXPECT_EQ(r.player.position().order, 0);
             EXPECT_EQ(r.player.position().row, 0);
         }},
        {"E1y and E2y fine slides take no note",
         {{0, 0, 1, 428, 0, 0}, {1, 0, 0, 830, 0xE, 0x15}, {2, 0, 0, 85, 0xE, 0x25}, {3, 0, 0, 0, 0xE, 0x11}}, 24,
         [](Rig& r) {
             EXPECT_EQ(r.channel(0).period, 83);
             EXPECT_EQ(r.card.voiceControlWrites[0].size(), 2u);
         }},
        {"E1y bounded at 832",
         {{0, 0, 1, 428, 0, 0}, {1, 0, 0, 830, 0xE, 0x15}}, 12,
         [](Rig& r) { EXPECT_EQ(r.channel(0).period, 832); }},
        {"EAy and EBy leave a volume that would leave 0..64",
         {{0, 0, 2, 428, 0, 0}, {1, 0, 0, 0, 0xE, 0xA8}, {0, 1, 3, 428, 0, 0}, {1, 1, 0, 0, 0xE, 0xB8}}, 12,
         [](Rig& r) {
             EXPECT_EQ(r.channel(0).volume, 60);
             EXPECT_EQ(r.channel(1).volume, 5);
         }},
        {"EAy and EBy within bounds",
         {{0, 0, 2, 428, 0, 0}, {1, 0, 0, 0, 0xE, 0xA4}, {0, 1, 3, 428, 0, 0}, {1, 1, 0, 0, 0xE, 0xB5}}, 12,
         [](Rig& r) {
             EXPECT_EQ(r.channel(0).volume, 64);
             EXPECT_EQ(r.channel(1).volume, 0);
         }},
        {"EC3 stops the voice on the third tick after the row tick",
         {{0, 0, 1, 428, 0xE, 0xC3}}, 8,
         [](Rig& r) {
             EXPECT_EQ(r.card.voiceControlWrites[0].size(), 2u);
             r.ticks(1);
             ASSERT_EQ(r.card.voiceControlWrites[0].size(), 3u);
             EXPECT_EQ(r.card.voiceControlWrites[0][2].value, 0x03);
             EXPECT_EQ(r.channel(0).volume, 40);
         }},
        {"EFy restarts the sample",
         {{0, 0, 1, 428, 0, 0}, {1, 0, 0, 0, 0xE, 0xF0}}, 12,
         [](Rig& r) { EXPECT_EQ(r.card.voiceControlWrites[0].size(), 4u); }},
        {"F03 makes rows of three ticks from this row on",
         {{0, 0, 0, 0, 0xF, 3}}, 9,
         [](Rig& r) {
             EXPECT_EQ(r.player.position().row, 1);
             r.ticks(3);
             EXPECT_EQ(r.player.position().row, 2);
         }},
        {"F00 holds the next row back 65536 ticks",
         {{0, 0, 0, 0, 0xF, 0}}, 6 + 65535,
         [](Rig& r) {
             EXPECT_EQ(r.player.position().row, 0);
             r.ticks(1);
             EXPECT_EQ(r.player.position().row, 1);
         }},
    };
    // clang-format on
    for (const Case& c : cases) runCase(c);
}

// Dxx on the song's last entry goes on with entry 0.
TEST(Commands, ABreakOnTheLastOrderEntryWrapsToTheFirst) {
    Rig rig;
    ModuleBuilder b;
    b.orders({0, 1}).cell(1, 0, 0, 0, 0, 0xD, 5);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    rig.ticks(6 * (64 + 1));
    EXPECT_EQ(rig.player.position().order, 1);
    rig.ticks(6);
    EXPECT_EQ(rig.player.position().order, 0);
    EXPECT_EQ(rig.player.position().row, 5);
}

// Fxx on the interval timer (reload FA09h): from 20h on a tempo, whose step is reload x T / 1250.
TEST(Commands, TempoCommandInTheTimerModes) {
    Rig rig;
    ModuleBuilder b;
    b.cell(0, 0, 0, 0, 0, 0xF, 0xFA).cell(0, 1, 0, 0, 0, 0xF, 0x7D).cell(0, 2, 0, 0, 0, 0xF, 0x20);
    ASSERT_TRUE(rig.loadMemory(b).ok);
    rig.player.playerStart(kStartChainClock);
    EXPECT_EQ(rig.s().tempoStep, 6400);
    rig.m.advanceTo(rig.m.now() + 130 * pc::kMillisecond); // the first row, on the sixth tick
    EXPECT_EQ(rig.s().tempoStep, 12801);
    EXPECT_EQ(rig.player.position().tempo, 250);
    rig.m.advanceTo(rig.m.now() + 70 * pc::kMillisecond); // six ticks at tempo 250: 60 ms
    EXPECT_EQ(rig.player.position().row, 1);
    EXPECT_EQ(rig.s().tempoStep, 6400);
    EXPECT_EQ(rig.player.position().tempo, 125);
    rig.m.advanceTo(rig.m.now() + 120 * pc::kMillisecond);
    EXPECT_EQ(rig.player.position().row, 2);
    EXPECT_EQ(rig.s().tempoStep, 1638); // F20 is tempo 32
    EXPECT_EQ(rig.player.position().speed, 6);
    rig.player.playerStop();
}

} // namespace
} // namespace player::test
