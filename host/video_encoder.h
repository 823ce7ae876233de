#pragma once
// Picture and sound encoded together through an ffmpeg process: H.264 and AAC in MP4 by default.
// The show's modes refresh at 59.94, 59.71 and 70.09 Hz; the video is sampled at a constant 60
// frames a second, each output frame showing the VGA frame on the screen at that moment, so that
// picture and sound stay in step in any player. (The exact frames are what --frames writes.)
#include "pc/vga.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace host {

class VideoEncoder {
  public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kFps = 60;

    // Starts ffmpeg; `audioRateHz` 0 means no sound track; the video's first frame is the screen at
    // virtual time `origin`. Throws std::runtime_error.
    VideoEncoder(std::filesystem::path path, std::uint32_t audioRateHz, pc::Time origin = 0);
    ~VideoEncoder(); // an unfinished encode is killed and its partial file removed

    void addFrame(const pc::Frame& frame);
    void addAudio(std::span<const std::int16_t> interleaved);
    // Writes the frames up to `endTime`, closes the streams, waits for ffmpeg, renames the file.
    void finish(pc::Time endTime);

  private:
    // ffmpeg reads its two inputs as its encoder and muxer need them, not as they arrive, so each
    // stream has a queue here and is written whenever its pipe takes more.
    struct Stream {
        int fd = -1;
        std::deque<std::vector<std::uint8_t>> queue;
        std::size_t offset = 0; // into queue.front()
    };
    void emitUntil(pc::Time time);
    void enqueue(Stream& s, const void* data, std::size_t size);
    void pump(int timeoutMs);
    void closeStreams();
    [[noreturn]] void failed();
    void abort();

    std::filesystem::path path_;
    std::filesystem::path temporary_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
    Stream video_;
    Stream audio_;
    pc::Time origin_ = 0;
    std::uint64_t emitted_ = 0;
    std::vector<std::uint8_t> current_; // the picture on the screen now, 640x480 RGB
    bool finished_ = false;
};

// Scales a frame to 640x480 as a 4:3 monitor shows it (400-line modes stretched, 720 dots narrowed).
void scaleTo4By3(const pc::Frame& frame, std::vector<std::uint8_t>& out);

} // namespace host
