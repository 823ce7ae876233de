// playerInit: the ULTRASND variable and the flag bits.
#include "fixture.h"

namespace player::test {
namespace {

struct Traced : Rig {
    using Rig::Rig;
    std::vector<std::uint16_t> ports; // every port the player touched, in order
    void trace() {
        m.setTraceSink([this](const pc::BusAccess& a) { ports.push_back(a.port); });
    }
    bool touched(std::uint16_t first, std::uint16_t last) const {
        for (auto p : ports)
            if ((p >= first && p <= last) || (p >= first + 0x100 && p <= last + 0x100)) return true;
        return false;
    }
};

TEST(PlayerInit, Flags7WithTheVariableTriesItsPortOnlyAndTakesItsIrq) {
    Traced rig(Env{"PATH=C:\\", "ULTRASND=220,1,1,5,7"});
    rig.trace();
    InitResult r = rig.player.playerInit(7, 0, rig.program.psp);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.port, 0x220);
    EXPECT_EQ(r.memoryKb, 1024);
    EXPECT_EQ(rig.s().cardIrq, 5);
    EXPECT_EQ(rig.s().cardSettings.firstDma, 1);
    EXPECT_EQ(rig.s().cardSettings.secondDma, 1);
    EXPECT_EQ(rig.s().cardSettings.midiIrq, 7);
    for (std::uint16_t base : {0x210, 0x230, 0x240, 0x250, 0x260})
        EXPECT_FALSE(rig.touched(base, std::uint16_t(base + 0xF))) << std::hex << base;
}

TEST(PlayerInit, AWrongPortInTheVariableFailsEvenWithACardElsewhere) {
    Traced rig(Env{"ULTRASND=240,1,1,5,7"});
    rig.trace();
    EXPECT_FALSE(rig.player.playerInit(7, 0, rig.program.psp).ok);
    EXPECT_FALSE(rig.touched(0x220, 0x22F));
}

TEST(PlayerInit, WithoutTheVariableFlags7ProbesAndFlags2FailsWithoutAPortAccess) {
    {
        Traced rig(Env{"PATH=C:\\"});
        rig.trace();
        InitResult r = rig.player.playerInit(7, 0, rig.program.psp);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.port, 0x220);
        EXPECT_TRUE(rig.touched(0x210, 0x21F)); // 210h first, then 220h answers
    }
    {
        Traced rig(Env{"PATH=C:\\"});
        rig.trace();
        EXPECT_FALSE(rig.player.playerInit(2, 0, rig.program.psp).ok);
        EXPECT_TRUE(rig.ports.empty());
    }
}

TEST(PlayerInit, ReadsTheNumbersAsTheVariableWritesThem) {
    struct Case {
        const char* variable;
        bool ok;
        CardSettings expected;
    };
    const Case cases[] = {
        {"ULTRASNDX=220,1,1,5,7", true, {0x220, 1, 1, 5, 7}}, // only eight characters compared
        {"ULTRASND=220, 3, 6, 11, 12", true, {0x220, 3, 6, 11, 12}},
        {"ULTRASND=220,1", true, {0x220, 1, 0, 0, 0}}, // missing numbers stay 0
        {"ULTRASND=,,,,", false, {0, 0, 0, 0, 0}},     // no port: fails, no access
    };
    for (const Case& c : cases) {
        Traced rig(Env{c.variable});
        rig.trace();
        EXPECT_EQ(rig.player.playerInit(7, 0, rig.program.psp).ok, c.ok) << c.variable;
        const CardSettings& s = rig.s().cardSettings;
        EXPECT_EQ(s.port, c.expected.port) << c.variable;
        EXPECT_EQ(s.firstDma, c.expected.firstDma) << c.variable;
        EXPECT_EQ(s.secondDma, c.expected.secondDma) << c.variable;
        EXPECT_EQ(s.cardIrq, c.expected.cardIrq) << c.variable;
        EXPECT_EQ(s.midiIrq, c.expected.midiIrq) << c.variable;
        if (!c.ok) { EXPECT_TRUE(rig.ports.empty()) << c.variable; }
    }
}

TEST(PlayerInit, PortGivenOrProbedWithoutTheEnvironment) {
    Traced rig(Env{});
    rig.trace();
    EXPECT_FALSE(rig.player.playerInit(1, 0x240, rig.program.psp).ok);
    EXPECT_FALSE(rig.touched(0x210, 0x23F)); // only the given port
    EXPECT_TRUE(rig.player.playerInit(1, 0x220, rig.program.psp).ok);
    EXPECT_TRUE(rig.player.playerInit(0, 0, rig.program.psp).ok);
}

} // namespace
} // namespace player::test
