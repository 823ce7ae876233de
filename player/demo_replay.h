#pragma once
// The show's replay, rule for rule as the show's module was written for: periods turned into the
// card's frequency through each sample's rateFactor, no finetune, the effect commands with their
// row actions and the few tick effects they leave running, and the pattern loop's own counter.
//
// Its song position and channels are its own; what it shares with the standard replay (the
// module as loaded, the volume table, the timing, the song's course) it reaches through Engine.
#include "player/state.h"

#include <array>
#include <cstdint>

namespace player {

class Engine;
struct Cell;

enum class TickEffect : std::uint8_t { none, slideUp, slideDown, tonePortamento, volumeSlide, noteCut };

// The pattern loop's state in a channel's loop counter; 1 to 15 count the passes still to play.
enum LoopCounter : std::uint8_t { kLoopIdle = 0x00, kLoopDone = 0xFE, kLoopMarked = 0xFF };

// What a cell makes processCell write to the voice.
enum UpdateFlags : std::uint8_t { kUpdateRestart = 0x01, kUpdateVolume = 0x02, kUpdateFrequency = 0x04 };

// One module channel; channel n plays on GF1 voice n.
struct ChannelState {
    std::uint8_t sampleIndex = 0xFF; // into sampleTable; FFh none yet
    std::uint16_t period = 0;
    std::uint8_t volume = 0; // 0..64
    TickEffect tickEffect = TickEffect::none;
    std::int16_t slideUpStep = 0; // the negated parameter of 1xx
    std::uint16_t slideDownStep = 0;
    std::uint16_t toneSpeed = 0;
    std::uint16_t toneTarget = 0;
    std::int16_t volumeSlide = 0;
    std::uint8_t loopCounter = kLoopIdle;
    std::uint8_t loopPosition = 0;
    std::uint16_t loopRowOffset = 0;
    std::uint8_t cutCountdown = 0;
};

// The song position and the channels.
struct DemoState {
    std::uint8_t orderPosition = 0xFF; // FFh before the first row
    std::uint32_t currentPattern = 0;  // linear address
    std::uint16_t rowOffset = 0;       // of the current row in the pattern
    std::uint16_t speed = 6;           // ticks a row
    std::uint16_t tickCounter = 6;     // ticks left before the next row
    std::array<ChannelState, kChannelRecords> channelTable{};
    std::uint8_t updateFlags = 0;      // of the cell being handled
    std::uint32_t restartPosition = 0; // the current position of this cell's restart (9xx)
};

class DemoReplay {
  public:
    explicit DemoReplay(Engine& engine) : e_(engine) {}

    // The playback state a load leaves: the last row of a pattern before order entry 0.
    void reset();
    // One tick: every channel's tick effect, and every `speed` ticks the next row.
    void tick();
    // The next row tick reads row 0 of `order`.
    void seekOrder(std::uint8_t order);

    DemoState& state() { return s_; }
    const DemoState& state() const { return s_; }

  private:
    // demo_rows.cpp
    void advanceRow();
    void tickPass();
    void rowPass();
    bool rowIsRepeat() const;
    void processCell(std::uint8_t channel, const Cell& cell);
    std::uint16_t frequencyValue(const SampleRecord& r, std::uint16_t period) const;
    const SampleRecord& record(const ChannelState& c) const;
    std::uint32_t patternOf(std::uint8_t order) const;
    // demo_commands.cpp
    bool rowAction(std::uint8_t channel, const Cell& cell);
    bool extendedAction(std::uint8_t channel, const Cell& cell);
    void patternLoop(std::uint8_t channel, std::uint8_t y);
    void runTickEffect(std::uint8_t channel);
    void slideUp(ChannelState& ch);
    void slideDown(ChannelState& ch);
    void tonePortamento(ChannelState& ch);
    void volumeSlide(ChannelState& ch);
    void noteCut(ChannelState& ch, const SampleRecord& r);
    void writeFrequency(const ChannelState& ch);

    Engine& e_;
    DemoState s_;
};

} // namespace player
