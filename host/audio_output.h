#pragma once
// Sound to the host's audio device through SDL: the card's frames are converted to the device's
// rate by an SDL audio stream and queued. The queue's fill is what paces the emulation.
#include <SDL.h>

#include <cstdint>
#include <span>
#include <string>

namespace host {

class AudioOutput {
  public:
    AudioOutput() = default;
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the default device for stereo at about `rateHz`; false (with error()) when there is none.
    bool open(std::uint32_t rateHz);
    bool isOpen() const { return device_ != 0; }
    const std::string& error() const { return error_; }

    // Queues card frames; the device starts playing with the first of them.
    void play(std::span<const std::int16_t> interleaved, std::uint32_t rateHz);
    // Seconds of sound queued but not yet heard.
    double queuedSeconds() const;
    // Card frames handed over so far, at the rate of the last play().
    std::uint64_t framesQueued() const { return framesQueued_; }
    std::uint32_t rateHz() const { return streamRate_; }
    // The device's buffer: it takes what is queued in steps of this many seconds.
    double bufferSeconds() const { return have_.freq ? double(have_.samples) / have_.freq : 0; }
    // Notes whether the device has run dry since the last call; counts each time it does.
    void checkUnderrun();
    std::uint64_t underruns() const { return underruns_; }
    // Stops and restarts the device where it is: what is queued waits.
    void pause(bool paused);
    // Silences what is queued and what comes, keeping its length, so the clock keeps its pace.
    void setMuted(bool muted);
    bool muted() const { return muted_; }
    // Scales what comes from now on (what is queued keeps its level): 0 to 1.
    void setVolume(double volume);
    double volume() const { return volume_; }
    // Drops what is queued and starts again with the next play(), for a new run of the show.
    void restart();
    // Waits until what was queued has been heard (at most `limitMs`).
    void drain(int limitMs);

  private:
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioStream* stream_ = nullptr;
    SDL_AudioSpec have_{};
    std::uint32_t streamRate_ = 0;
    std::uint64_t framesQueued_ = 0;
    bool started_ = false;
    bool starved_ = false;
    bool paused_ = false;
    bool muted_ = false;
    double volume_ = 1;
    std::uint64_t underruns_ = 0;
    std::string error_;
};

} // namespace host
