#pragma once
// The player's code behind the public header: one object holding the data block, the machine it
// runs on and the GF1 driver. Each group of operations lives in the file named for its subject.
#include "gus/driver.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/state.h"

#include <cstdint>
#include <optional>

namespace player {

// One cell of a pattern, decoded.
struct Cell {
    std::uint8_t sample = 0;
    std::uint16_t period = 0;
    std::uint8_t command = 0;
    std::uint8_t parameter = 0;
};
Cell decodeCell(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);

// A linear address of the PC's memory as a far pointer with an offset below 16.
inline platform::FarPtr normalized(std::uint32_t linear) { return platform::FarPtr::normalized(linear); }
inline bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The volume table for master volume M (entries 0..64), as the tick reads it.
std::uint16_t volumeEntry(std::uint8_t master, std::uint8_t channelVolume);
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
    void startOnFirstCall();
    // rows.cpp
    void replayTick();
    void tickPass();
    void rowPass();
    void processCell(std::uint8_t channel, const Cell& cell);
    std::uint16_t frequencyValue(const SampleRecord& r, std::uint16_t period) const;
    // commands.cpp
    bool rowAction(std::uint8_t channel, const Cell& cell);
    bool extendedAction(std::uint8_t channel, const Cell& cell);
    void runTickEffect(std::uint8_t channel);
    // standard.cpp
    void resetStandard();
    void standardTick();
    std::uint16_t standardFrequency(std::uint16_t period) const;
    std::uint16_t standardVolume(std::uint8_t volume) const;
    std::uint8_t standardPan(std::uint8_t pan) const;
    // song.cpp
    void noteRow(bool looping, bool wrapped = false);
    void seekOrder(std::uint8_t order);
    void addTickTime();

    void configure(const PlayerSettings& settings) { settings_ = settings; }

    PlayerState& state() { return s_; }
    const PlayerState& state() const { return s_; }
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

    // filereader.cpp: DOS file services. Failures are empty results.
    std::optional<std::uint16_t> fileOpen(platform::FarPtr name);
    std::optional<std::uint32_t> fileRead(std::uint16_t handle, platform::FarPtr destination, std::uint32_t count);
    std::optional<std::uint32_t> fileSeek(std::uint16_t handle, std::uint32_t position);
    // The file's size; the position is then its end.
    std::optional<std::uint32_t> fileSize(std::uint16_t handle);
    bool fileClose(std::uint16_t handle);
    std::optional<std::uint16_t> dosAllocate(std::uint16_t paragraphs);
    void dosRelease(std::uint16_t segment);

  private:
    struct Source;
    bool accumulate();
    bool readModuleHeader(const Source& source, bool withRecords);
    void describeHeader(const std::uint8_t* header);
    void readSampleHeaders(const Source& source, const std::uint8_t* header);
    std::uint8_t patternsInFile(const std::uint8_t* header, const ModuleInfo& info, std::uint8_t largest);
    void fitSamplesToFile();
    std::uint8_t loadSamples(const Source& source, std::optional<std::uint16_t> handle);
    std::uint8_t placePatterns(const Source& source, std::optional<std::uint16_t> handle,
                               std::uint16_t& paragraphs);
    void resetPlayback();
    void standardReadRow();
    void standardCell(std::uint8_t channel, const Cell& cell);
    void standardNote(std::uint8_t channel, std::uint8_t sample, std::uint16_t period, bool portamento,
                      std::uint8_t offset);
    void standardRestart(std::uint8_t channel, std::uint8_t offset);
    void standardTickEffect(std::uint8_t channel);
    void standardPortamento(StandardChannel& ch);
    void standardVibrato(StandardChannel& ch);
    void standardShow(std::uint8_t channel);
    void setActiveVoices(std::uint8_t voices);
    void setPans();
    void patternLoop(std::uint8_t channel, std::uint8_t y);
    const SampleRecord& record(const ChannelState& c) const;

    platform::Platform& m_;
    gus::Gf1Driver driver_;
    PlayerState s_;
    PlayerSettings settings_;
    platform::FarPtr pitHandlerAddress_;
    platform::FarPtr cardTimerAddress_;
    platform::FarPtr tickAddress_;
};

// The tests' way to the data block and to single replay ticks.
struct PlayerInternals {
    static Engine& engine(Player& player) { return *player.engine_; }
    static const Engine& engine(const Player& player) { return *player.engine_; }
    static const PlayerState& state(const Player& player) { return player.engine_->state(); }
};

} // namespace player
