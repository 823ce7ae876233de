#include "graphics/display.h"
#include "native/show.h"
#include "shell/sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the program did, in order: the calls of INT 10h and 21h, the keyboard mask writes, the
// retraces, and where each effect began.
struct Journal {
    std::vector<std::string> events;
    int frames = 0;

    explicit Journal(pc::Machine& m) {
        hook(m, 0x10, "int10");
        hook(m, 0x21, "int21");
        m.setTraceSink([this](const pc::BusAccess& a) {
            if (a.port == 0x21 && a.direction == pc::Direction::Out)
                add("mask " + std::to_string(a.value & 0x02 ? 1 : 0));
        });
        // Frames are the program's retrace waits.
        m.setMarkerSink([this](std::string_view label, pc::Time) {
            if (label == graphics::kRetraceNote)
                ++frames;
            else
                add(std::string(label));
        });
    }

    void add(std::string event) {
        events.push_back("frames " + std::to_string(frames));
        events.push_back(std::move(event));
    }

    void hook(pc::Machine& m, std::uint8_t vector, std::string name) {
        pc::FarPtr previous = m.memory().readFar(0, std::uint16_t(vector * 4));
        m.memory().writeFar(0, std::uint16_t(vector * 4), m.installRoutine(0x5000, [=, this, &m](pc::Regs& r) {
            char text[32];
            std::snprintf(text, sizeof text, "%s %04X", name.c_str(), r.ax);
            // Teletype output is part of printing; keep the journal to the program's own calls.
            if (vector != 0x10 || r.ah() != 0x0E) add(text);
            m.farCall(previous, r);
        }));
    }

    // The events without the frame counts that precede them, for order checks.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (e.rfind("frames ", 0) != 0) out.push_back(e);
        return out;
    }
    int framesBefore(const std::string& event) const {
        for (std::size_t i = 1; i < events.size(); ++i)
            if (events[i] == event) return std::stoi(events[i - 1].substr(7));
        return -1;
    }
};

TEST(Shell, WithoutACardTheShowStartsRunsItsSequenceAndEndsInOrder) {
    pc::Machine m; // no card, no ULTRASND
    Journal j(m);
    native::Show show(m);
    int code = show.run();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(show.program().shell.data().soundEnabled, 0);

    std::vector<std::string> calls = j.calls();
    auto at = [&](const std::string& e) { return std::find(calls.begin(), calls.end(), e) - calls.begin(); };
    ASSERT_EQ(calls.front(), "int21 4A00") << "the trim comes first";
    EXPECT_LT(at("mask 1"), at("int10 0012")) << "the keyboard is masked before the mode set";
    EXPECT_EQ(j.framesBefore("mask 1"), 1) << "one retrace before the mask";
    EXPECT_EQ(j.framesBefore("runTitleScreens") - j.framesBefore("int10 0012"), 60);
    EXPECT_EQ(j.framesBefore("runTitleScreens"), 61);

    std::vector<std::string> effects, sequence;
    for (const std::string& c : calls)
        if (c.rfind("run", 0) == 0) effects.push_back(c);
    for (const shell::Effect& e : shell::kSequence) sequence.emplace_back(e.entry);
    EXPECT_EQ(effects, sequence);

    std::vector<std::string> tail(calls.end() - 4, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"int10 0003", "int21 0900", "mask 0", "int21 4C00"}));
    EXPECT_EQ(m.vga().textRow(0), "Thanks for checking out a velquist production...");
    EXPECT_FALSE(m.pic().masked(1));
}

TEST(Shell, TheTrimKeepsTheProgramUpToTheTopOfItsStack) {
    pc::Machine m;
    native::Show show(m);
    show.run();
    const pc::LoadedProgram& p = show.loaded();
    for (const pc::Dos::MemoryBlock& b : m.dos().memoryBlocks()) {
        if (b.segment == p.psp) {
            EXPECT_EQ(b.segment + b.paragraphs, p.ss + p.sp / 16 + 1);
            return;
        }
    }
    ADD_FAILURE() << "the program's block is gone";
}

TEST(Shell, WhenDosCannotGiveTheShowItsMemoryItSaysSoBeforeTheFirstEffect) {
    pc::Machine m;
    Journal j(m);
    // A DOS whose resize always fails, as when the arena is short.
    pc::FarPtr dos = m.memory().readFar(0, 0x21 * 4);
    m.memory().writeFar(0, 0x21 * 4, m.installRoutine(0x5100, [&, dos](pc::Regs& r) {
        if (r.ah() == 0x4A) {
            r.carry = true;
            r.ax = pc::Dos::kInsufficientMemory;
            return;
        }
        m.farCall(dos, r);
    }));
    native::Show show(m);
    EXPECT_NE(show.run(), 0);
    for (const std::string& c : j.calls()) EXPECT_NE(c.rfind("run", 0), 0u) << c;
    EXPECT_EQ(m.vga().textRow(0), "Not enough memory to run the show.");
    EXPECT_FALSE(m.pic().masked(1));
}

} // namespace
