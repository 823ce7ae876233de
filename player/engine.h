#pragma once
// The player's code behind the public header: one object holding the shared data block, the
// machine it runs on, the GF1 driver, and the two replays, of which a load chooses one. What both
// replays stand on lives here, each group in the file named for its subject: the settings, the
// loader, the file reader, the timing sources, the master volume and the song's course. Which
// replay plays is decided in replays.cpp and nowhere else.
#include "gus/driver.h"
#include "platform/platform.h"
#include "player/demo_replay.h"
#include "player/player.h"
#include "player/standard_replay.h"
#include "player/state.h"

#include <cstdint>
#include <optional>

namespace player {

// One cell of a pattern, decoded. In the module it is 4 bytes: sample number bits 7-4 and period
// bits 11-8; period bits 7-0; sample number bits 3-0 and the command; the parameter.
struct Cell {
    std::uint8_t sample = 0;
    std::uint16_t period = 0;
    std::uint8_t command = 0;
    std::uint8_t parameter = 0;
};
inline Cell decodeCell(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return {std::uint8_t((b0 & 0xF0) | (b2 >> 4)), std::uint16_t((b0 & 0x0F) << 8 | b1), std::uint8_t(b2 & 0x0F), b3};
}

// A linear address of the PC's memory as a far pointer with an offset below 16.
inline platform::FarPtr normalized(std::uint32_t linear) { return platform::FarPtr::normalized(linear); }
inline bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The volume register value for a linear level (32640 for 64 at master volume 64).
std::uint16_t volumeForLevel(std::uint32_t level);
// The tempo rule: tempoStep for tempo T with the given reload.
std::uint16_t tempoStepFor(std::uint16_t tempoReload, std::uint8_t tempo);

class Engine {
  public:
    explicit Engine(platform::Platform& platform);

    // settings.cpp
    InitResult playerInit(std::uint16_t flags, std::uint16_t port, std::uint16_t pspSegment);
    bool readUltrasnd(std::uint16_t pspSegment);
    // volume.cpp
    void playerSetVolume(std::uint8_t volume);
    // loader.cpp
    LoadResult playerLoad(std::uint16_t flags, platform::FarPtr source, std::uint32_t fileOffset);
    // Stops replay and drops the module, as every load does before it starts.
    void forgetModule();
    // timing.cpp
    std::uint32_t playerStart(std::uint16_t flags);
    void playerStop();
    void playerTick();
    void pitHandler(platform::Regs& regs);
    void cardTimerHandler(platform::Regs& regs);
    void setTempo(std::uint8_t tempo);
    // replays.cpp: the replay the load chose.
    void replayTick();
    void resetReplay();
    void startReplay();
    void seekReplay(std::uint8_t order);
    std::uint16_t replaySpeed() const;
    ChannelView replayChannel(std::uint8_t channel) const;
    // song.cpp
    void noteRow(std::uint8_t order, std::uint8_t pattern, std::uint8_t row, bool repeat, bool wrapped);
    void seekOrder(std::uint8_t order);
    void addTickTime();

    void configure(const PlayerSettings& settings) { settings_ = settings; }

    PlayerState& state() { return s_; }
    const PlayerState& state() const { return s_; }
    DemoReplay& demo() { return demo_; }
    StandardReplay& standard() { return standard_; }
    gus::Gf1Driver& driver() { return driver_; }
    platform::Platform& platform() { return m_; }
    // Bytes at a linear address, as a huge pointer reaches them.
    std::uint8_t readLinear(std::uint32_t linear) {
        platform::FarPtr at = normalized(linear);
        return m_.read8(at.segment, at.offset);
    }
    void writeLinear(std::uint32_t linear, std::uint8_t value) {
        platform::FarPtr at = normalized(linear);
        m_.write8(at.segment, at.offset, value);
    }
    Cell readCell(std::uint32_t linear) {
        return decodeCell(readLinear(linear), readLinear(linear + 1), readLinear(linear + 2), readLinear(linear + 3));
    }

    // filereader.cpp: DOS file services. Failures are empty results.
    std::optional<std::uint16_t> fileOpen(platform::FarPtr name);
    std::optional<std::uint32_t> fileRead(std::uint16_t handle, platform::FarPtr destination, std::uint32_t count);
    std::optional<std::uint32_t> fileSeek(std::uint16_t handle, std::uint32_t position);
    // The file's size; the position is then its end.
    std::optional<std::uint32_t> fileSize(std::uint16_t handle);
    bool fileClose(std::uint16_t handle);

  private:
    struct Source;
    bool accumulate();
    std::uint32_t startExternal(std::uint8_t rate);
    platform::FarPtr startIntervalTimer(bool chainClock);
    platform::FarPtr startCardTimer();
    void stopCardTimer();
    bool readModuleHeader(const Source& source, bool withRecords);
    void describeHeader(const std::uint8_t* header);
    void readSampleHeaders(const Source& source, const std::uint8_t* header);
    std::uint8_t patternsInFile(const std::uint8_t* header, const ModuleInfo& info, std::uint8_t largest);
    void fitSamplesToFile();
    std::uint8_t loadSamples(const Source& source, std::optional<std::uint16_t> handle);
    std::uint8_t placePatterns(const Source& source, std::optional<std::uint16_t> handle, std::uint16_t& paragraphs);
    void resetPlayback();
    void setActiveVoices(std::uint8_t voices);
    void setPans();

    platform::Platform& m_;
    gus::Gf1Driver driver_;
    PlayerState s_;
    PlayerSettings settings_;
    DemoReplay demo_;
    StandardReplay standard_;
    platform::FarPtr pitHandlerAddress_;
    platform::FarPtr cardTimerAddress_;
    platform::FarPtr tickAddress_;
};

// The tests' way to the data blocks and to single replay ticks.
struct PlayerInternals {
    static Engine& engine(Player& player) { return *player.engine_; }
    static const Engine& engine(const Player& player) { return *player.engine_; }
    static const PlayerState& state(const Player& player) { return player.engine_->state(); }
    static const DemoState& demo(Player& player) { return player.engine_->demo().state(); }
    static const StandardState& standard(Player& player) { return player.engine_->standard().state(); }
};

} // namespace player
