#pragma once
// What the player's tests share: a register-level stand-in for the GF1 card that keeps what the
// player wrote, hand-made modules (module_builder.h), and a machine with a loaded program and a
// player.
#include "dosapi/dosapi.h"
#include "native/machine_platform.h"
#include "pc/machine.h"
#include "player/engine.h"
#include "player/player.h"
#include "player/state.h"
#include "tests/player/module_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace player::test {

// Keeps every register of the 32 voices and the global ones as last written, and card memory.
class FakeCard : public pc::IoDevice {
  public:
    explicit FakeCard(std::uint16_t base = 0x220, std::uint32_t memoryKb = 1024)
        : base_(base), dram_(memoryKb * 1024) {}

    // Card memory, and the voice registers as last written (the voices do not move on).
    std::uint8_t read(std::uint16_t port) override {
        if (std::uint16_t(port - base_) == 0x107) return address() < dram_.size() ? dram_[address()] : 0;
        if (std::uint16_t(port - base_) == 0x105 && selected >= 0x80 && selected <= 0x8D)
            return std::uint8_t(voices[voice][selected - 0x80]);
        return 0xFF;
    }
    std::uint16_t read16(std::uint16_t port) override {
        if (std::uint16_t(port - base_) == 0x104 && selected >= 0x80 && selected <= 0x8D)
            return voices[voice][selected - 0x80];
        return IoDevice::read16(port);
    }
    void write(std::uint16_t port, std::uint8_t value) override {
        switch (std::uint16_t(port - base_)) {
        case 0x000: mixControl.push_back(value); break;
        case 0x102: voice = value & 0x1F; break;
        case 0x103: selected = value; break;
        case 0x104: dataLowBytes.push_back({selected, value}); break;
        case 0x105: store(selected, value); break;
        case 0x107:
            ++dramWrites;
            if (address() < dram_.size()) dram_[address()] = value;
            break;
        default: portWrites.push_back({std::uint16_t(port - base_), value}); break;
        }
    }
    void write16(std::uint16_t port, std::uint16_t value) override {
        if (std::uint16_t(port - base_) == 0x104)
            store(selected, value);
        else
            IoDevice::write16(port, value);
    }

    std::uint16_t voiceRegister(int v, std::uint8_t index) const { return voices[v][index]; }
    // The card address in a voice's high/low register pair (fraction dropped).
    std::uint32_t voiceAddress(int v, std::uint8_t high) const {
        return std::uint32_t(voices[v][high] & 0x1FFF) << 7 | voices[v][high + 1] >> 9;
    }
    std::uint8_t dram(std::uint32_t a) const { return dram_[a]; }

    struct Write {
        std::uint16_t what;
        std::uint16_t value;
    };
    std::array<std::array<std::uint16_t, 32>, 32> voices{};
    std::array<std::uint16_t, 256> globals{};
    std::vector<Write> voiceControlWrites[32];
    std::vector<Write> globalWrites;
    std::vector<Write> dataLowBytes;
    std::vector<Write> portWrites;
    std::vector<std::uint8_t> mixControl;
    std::uint32_t dramWrites = 0;
    std::uint8_t voice = 0;
    std::uint8_t selected = 0;

  private:
    std::uint32_t address() const { return (std::uint32_t(globals[0x44] & 0x0F) << 16) | globals[0x43]; }
    void store(std::uint8_t index, std::uint16_t value) {
        if (index <= 0x0D) {
            voices[voice][index] = value;
            if (index == 0x00) voiceControlWrites[voice].push_back({index, value});
        } else {
            globals[index] = value;
            globalWrites.push_back({index, value});
        }
    }

    std::uint16_t base_;
    std::vector<std::uint8_t> dram_;
};

using testing_support::ModuleBuilder;
using testing_support::SampleDefinition;

using Env = std::vector<std::string>;

// A machine with the program loaded and trimmed, a fake card at 220h (unless told otherwise),
// and a player.
struct Rig {
    explicit Rig(std::vector<std::string> environment = {"ULTRASND=220,1,1,5,7"}, std::uint32_t memoryKb = 1024,
                 bool withCard = true)
        : m(pc::MachineConfig{std::nullopt, std::move(environment)}), card(0x220, memoryKb),
          program(m.dos().loadTrimmed()), platform(m, program.imageSegment), player(platform) {
        if (withCard) {
            m.bus().map(0x220, 0x22F, card);
            m.bus().map(0x320, 0x32F, card);
        }
    }
    Engine& engine() { return PlayerInternals::engine(player); }
    const PlayerState& s() { return PlayerInternals::state(player); }
    const DemoState& demo() { return PlayerInternals::demo(player); }

    // Detection and sizing write test bytes; dramWrites counts from here on.
    bool init() {
        bool ok = player.playerInit(7, 0, program.psp).ok;
        card.dramWrites = 0;
        return ok;
    }
    // A DOS block holding `bytes`; its segment.
    std::uint16_t place(const std::vector<std::uint8_t>& bytes, std::uint16_t extraParagraphs = 0) {
        pc::Regs r;
        r.ax = 0x4800;
        r.bx = std::uint16_t((bytes.size() + 15) / 16 + extraParagraphs);
        m.intr(0x21, r);
        EXPECT_FALSE(r.carry);
        m.memory().copyIn(r.ax, 0, bytes);
        return r.ax;
    }
    // Init, load from memory, full volume. Returns the load result.
    LoadResult loadMemory(const ModuleBuilder& b) {
        EXPECT_TRUE(init());
        std::uint16_t segment = place(b.bytes());
        LoadResult result = player.playerLoad(kLoadMemory, {0, segment}, 0);
        player.playerSetVolume(64);
        for (auto& w : card.voiceControlWrites) w.clear();
        return result;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) engine().replayTick();
    }
    const ChannelState& channel(int c) { return demo().channelTable[c]; }

    pc::Machine m;
    FakeCard card;
    pc::LoadedProgram program;
    native::MachinePlatform platform;
    Player player;
};

// A machine with the program loaded and trimmed, the machine's own GF1 model at 220h, and a
// player; for what only a card that mixes can show.
struct ModelRig {
    ModelRig()
        : m(pc::MachineConfig{pc::Gf1Config{}, {"ULTRASND=220,1,1,5,7"}}), program(m.dos().loadTrimmed()),
          platform(m, program.imageSegment), player(platform) {
        EXPECT_TRUE(player.playerInit(7, 0, program.psp).ok);
    }
    // Loads the module from a DOS block of its own, at full volume.
    LoadResult load(const ModuleBuilder& b) {
        std::vector<std::uint8_t> bytes = b.bytes();
        pc::Regs r;
        r.ax = 0x4800;
        r.bx = std::uint16_t(bytes.size() / 16 + 1);
        m.intr(0x21, r);
        EXPECT_FALSE(r.carry);
        m.memory().copyIn(r.ax, 0, bytes);
        LoadResult result = player.playerLoad(kLoadMemory, {0, r.ax}, 0);
        player.playerSetVolume(64);
        return result;
    }
    const pc::Gf1& card() { return *m.card(); }

    pc::Machine m;
    pc::LoadedProgram program;
    native::MachinePlatform platform;
    Player player;
};

} // namespace player::test
