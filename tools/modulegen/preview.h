#pragma once
// A composer's preview of how the show's replayer plays a 4-channel module on the card: the row and
// tick rules, the commands, the pattern loop, the interval timer's 500.08 interrupts a second with the
// tempo accumulator, the master volume table at full volume, and the card's mix (44,100 frames a
// second, linear interpolation, pseudo-logarithmic volume, the pans 6, 9, 9, 6, the sum halved and
// clipped to 16 bits). It is an off-line model for listening and for checking a score; the show
// itself plays through the player library on the virtual PC.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tools::modulegen {

struct SongPosition {
    int order = 0;
    int pattern = 0;
    int row = 0;
    bool operator==(const SongPosition&) const = default;
};

class Preview {
  public:
    explicit Preview(std::span<const std::uint8_t> module);

    // One replay tick.
    void tick();
    // Advances to the next row tick and returns the row it read.
    SongPosition nextRow();
    // Renders up to `seconds` of interleaved stereo, running ticks at the interval timer's times.
    std::vector<std::int16_t> render(double seconds);
    // The same, each voice alone, mono, before the pan: for measuring one voice's pitch.
    std::vector<std::int16_t> renderVoice(double seconds, int voice);

    // Every row that rendering has read, with the output frame at which it was read.
    struct RowStart {
        SongPosition position;
        std::size_t frame = 0;
    };
    const std::vector<RowStart>& rowStarts() const { return rowStarts_; }

  private:
    struct Sample {
        std::uint32_t cardStart = 0;
        std::uint32_t length = 0;
        std::uint8_t volume = 0;
    };
    struct Channel {
        int sample = -1;
        std::uint16_t period = 0;
        int volume = 0;
        enum class Effect {
            none,
            slideUp,
            slideDown,
            tonePortamento,
            volumeSlide,
            noteCut
        } effect = Effect::none;
        std::int16_t slideUpStep = 0;
        std::uint16_t slideDownStep = 0;
        std::uint16_t toneSpeed = 0;
        std::uint16_t toneTarget = 0;
        std::int16_t volumeSlide = 0;
        std::uint8_t loopCounter = 0;
        std::uint8_t loopPosition = 0;
        std::uint16_t loopRowOffset = 0;
        std::uint8_t cutCountdown = 0;
    };
    struct Voice {
        bool running = false;
        std::uint32_t position = 0; // in 1/1024 of a byte
        std::uint32_t end = 0;
        std::uint16_t frequency = 0;
        std::uint16_t volume = 0;
    };

    void rowPass();
    void processCell(int c, const std::uint8_t* cell);
    void patternLoop(Channel& ch, int y);
    void tickEffect(int c);
    void writeFrequency(int c);
    void writeVolume(int c);
    void restart(int c, std::uint32_t start);
    bool timerInterrupt();
    std::vector<std::int16_t> run(double seconds, int onlyVoice);
    std::array<double, 2> mixFrame(int onlyVoice);

    std::vector<std::int8_t> card_;
    std::array<Sample, 31> samples_{};
    std::array<std::uint8_t, 128> orders_{};
    int songLength_ = 0;
    std::vector<std::uint8_t> patterns_;
    std::array<std::uint16_t, 65> volumeTable_{};
    std::array<Channel, 4> channels_{};
    std::array<Voice, 4> voices_{};

    std::uint8_t orderPosition_ = 0xFF;
    std::uint16_t currentPattern_ = 0;
    std::uint16_t rowOffset_ = 1024 - 16;
    std::uint16_t speed_ = 6;
    std::uint16_t tickCounter_ = 6;
    std::uint16_t tempoStep_ = 0x1900;
    std::uint16_t tempoAccumulator_ = 0xFA09;
    bool rowRead_ = false;
    SongPosition lastRow_{};
    std::vector<RowStart> rowStarts_;
};

} // namespace tools::modulegen
