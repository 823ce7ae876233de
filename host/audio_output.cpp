#include "host/audio_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef VELQUIST_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace host {

namespace {

#ifdef VELQUIST_HAVE_ALSA
extern "C" void ignoreSoundLibraryMessage(const char*, int, const char*, int, const char*, ...) {}
#endif

// SDL loads ALSA, whose library prints its own lines on standard error when there is no card
// (eight of them for a missing default device); the program says the one line that matters.
void quietSoundLibrary() {
#ifdef VELQUIST_HAVE_ALSA
    snd_lib_error_set_handler(ignoreSoundLibraryMessage);
#endif
}

} // namespace

AudioOutput::~AudioOutput() {
    if (stream_) SDL_FreeAudioStream(stream_);
    if (device_) SDL_CloseAudioDevice(device_);
}

bool AudioOutput::open(std::uint32_t rateHz) {
    quietSoundLibrary();
    if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error_ = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = int(rateHz);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device_) error_ = SDL_GetError();
    return device_ != 0;
}

void AudioOutput::play(std::span<const std::int16_t> samples, std::uint32_t rateHz) {
    if (!device_ || samples.empty()) return;
    if (!stream_ || rateHz != streamRate_) {
        if (stream_) SDL_FreeAudioStream(stream_);
        stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, int(rateHz), have_.format, have_.channels, have_.freq);
        streamRate_ = rateHz;
    }
    SDL_AudioStreamPut(stream_, samples.data(), int(samples.size_bytes()));
    framesQueued_ += samples.size() / 2;
    std::uint8_t buffer[16384];
    for (int got; (got = SDL_AudioStreamGet(stream_, buffer, sizeof buffer)) > 0;) {
        if (muted_) {
            std::memset(buffer, have_.silence, std::size_t(got));
        } else if (volume_ < 1) { // the device's format is the card's, 16-bit
            auto* sample = reinterpret_cast<std::int16_t*>(buffer);
            for (int i = 0; i < got / 2; ++i) sample[i] = std::int16_t(std::lround(sample[i] * volume_));
        }
        SDL_QueueAudio(device_, buffer, Uint32(got));
    }
    if (!started_) {
        if (!paused_) SDL_PauseAudioDevice(device_, 0);
        started_ = true;
    }
}

void AudioOutput::pause(bool paused) {
    paused_ = paused;
    if (device_ && started_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void AudioOutput::setMuted(bool muted) {
    if (muted_ == muted) return;
    muted_ = muted;
    if (!device_ || !muted) return;
    SDL_LockAudioDevice(device_); // the device takes nothing meanwhile
    std::vector<std::uint8_t> silence(SDL_GetQueuedAudioSize(device_), have_.silence);
    SDL_ClearQueuedAudio(device_);
    SDL_QueueAudio(device_, silence.data(), Uint32(silence.size()));
    SDL_UnlockAudioDevice(device_);
}

void AudioOutput::setVolume(double volume) { volume_ = std::clamp(volume, 0.0, 1.0); }

void AudioOutput::restart() {
    if (!device_) return;
    SDL_PauseAudioDevice(device_, 1);
    SDL_ClearQueuedAudio(device_);
    if (stream_) SDL_FreeAudioStream(stream_);
    stream_ = nullptr;
    streamRate_ = 0;
    framesQueued_ = 0;
    started_ = false;
    starved_ = false;
}

double AudioOutput::queuedSeconds() const {
    if (!device_ || !have_.freq) return 0;
    double bytesPerFrame = double(have_.channels) * SDL_AUDIO_BITSIZE(have_.format) / 8;
    double frames = SDL_GetQueuedAudioSize(device_) / bytesPerFrame;
    if (stream_) frames += SDL_AudioStreamAvailable(stream_) / bytesPerFrame;
    return frames / have_.freq;
}

void AudioOutput::checkUnderrun() {
    if (!device_ || !started_) return;
    bool empty = SDL_GetQueuedAudioSize(device_) == 0;
    if (empty && !starved_) ++underruns_;
    starved_ = empty;
}

void AudioOutput::drain(int limitMs) {
    for (int waited = 0; device_ && started_ && SDL_GetQueuedAudioSize(device_) > 0 && waited < limitMs; waited += 5)
        SDL_Delay(5);
}

} // namespace host
