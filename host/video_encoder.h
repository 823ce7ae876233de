#pragma once
// Picture and sound encoded together through an ffmpeg process: H.264 and AAC in MP4 by default.
// The show's modes refresh at 59.94, 59.71 and 70.09 Hz; the video is sampled at a constant 60
// frames a second, each output frame showing the VGA frame on the screen at that moment, so that
// picture and sound stay in step in any player. (The exact frames are what --frames writes.)
#include "host/picture/picture.h"
#include "pc/vga.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace host {

// The video's picture: the frames' own pixels at 640x480, or a look at a size of its own.
struct VideoPicture {
    std::optional<Look> look;
    int width = 640, height = 480;
};

class VideoEncoder {
  public:
    static constexpr int kFps = 60;
    static constexpr int kEncoderThreads = 8;

    // Starts ffmpeg; `audioRateHz` 0 means no sound track; the video's first frame is the screen at
    // virtual time `origin`. Throws std::runtime_error. A stop signal ends any wait for ffmpeg with
    // Interrupted, whatever ffmpeg does (even stopped), and the encode is then discarded.
    VideoEncoder(std::filesystem::path path, std::uint32_t audioRateHz, pc::Time origin = 0, VideoPicture picture = {});
    ~VideoEncoder(); // an unfinished encode is killed and its partial file removed

    void addFrame(const pc::Frame& frame);
    void addAudio(std::span<const std::int16_t> interleaved);
    // Writes the frames up to `endTime`, closes the streams, waits for ffmpeg, renames the file.
    void finish(pc::Time endTime);

  private:
    // A picture drawn once and handed to ffmpeg as often as the screen shows it. Its pages go to
    // the pipe as they are, not copied, and ffmpeg reads them there: the picture is not drawn
    // over until it has, which is certain once the pipe has taken a pipe's worth of bytes after
    // its last one.
    struct Picture {
        std::vector<std::uint8_t> bytes; // RGB, or a look's in Y'CbCr 4:2:0
        std::uint64_t freeAt = 0;        // the count of bytes the pipe has taken when it may be drawn over
    };
    // A block of a stream: a picture of the pool, or bytes of its own (sound, copied).
    struct Block {
        const Picture* picture = nullptr;
        std::vector<std::uint8_t> bytes;
        std::span<const std::uint8_t> data() const { return picture ? std::span(picture->bytes) : std::span(bytes); }
    };
    // ffmpeg reads its two inputs as its encoder and muxer need them, not as they arrive, so each
    // stream has a queue here and is written whenever its pipe takes more. The pictures' queue is
    // bounded: when ffmpeg is behind, the emulation waits for it.
    struct Stream {
        int fd = -1;
        std::deque<Block> queue;
        std::size_t offset = 0; // into queue.front()
        std::size_t queuedBytes = 0;
        std::uint64_t taken = 0; // by the pipe, since the start
        bool splices = false;    // hands the pipe its blocks' pages (vmsplice) rather than copies
    };
    static constexpr std::size_t kMaxQueuedFrames = 8;
    // Pictures kept for drawing beyond those in use: the queue's, the pipe's and the one shown.
    static constexpr std::size_t kSparePictures = 2;
    void emitUntil(pc::Time time);
    void enqueue(Stream& s, Block block);
    void enqueuePicture(Picture& picture);
    // A picture the pipe no longer holds, to draw the next one into.
    Picture& freePicture();
    // Hands the pipe what it takes of `data` now, as write() does.
    ssize_t handOver(Stream& s, std::span<const std::uint8_t> data);
    void waitForRoom();
    // Returns the bytes the pipes took.
    std::size_t pump(int timeoutMs);
    void closeStreams();
    void makeFiles();
    std::vector<std::string> arguments(const std::filesystem::path& ffmpeg, std::uint32_t audioRateHz) const;
    void start(const std::filesystem::path& ffmpeg, std::uint32_t audioRateHz);
    void waitForEncoder(int& status);
    [[noreturn]] void failed();
    // Kills an unfinished encode and removes its files.
    void discard();

    std::filesystem::path path_;
    std::filesystem::path target_;    // the path with its links followed
    std::filesystem::path folder_;    // beside the target, this user's alone: what ffmpeg writes
    std::filesystem::path temporary_; // the encode in it, under the target's name
    int log_ = -1;                    // ffmpeg's messages, in memory
    pid_t pid_ = -1;
    Stream video_;
    Stream audio_;
    pc::Time origin_ = 0;
    std::uint64_t emitted_ = 0;
    VideoPicture picture_;
    PictureRenderer renderer_;
    pc::Frame shown_;     // the frame on the screen now
    pc::Frame drawnFrom_; // the frame current_ was drawn from
    bool drawn_ = true;   // current_ shows it: drawn when first emitted, as the 70 Hz mode's frames
                          // are not all
    std::vector<std::unique_ptr<Picture>> pictures_;
    Picture* current_ = nullptr;  // the picture on the screen now at the video's size
    std::uint64_t pipeBytes_ = 0; // the most the picture pipe holds
    bool finished_ = false;
};

// Scales a frame to 640x480 by whole pixels as a 4:3 monitor shows it (400-line modes stretched,
// 720 dots narrowed).
void scaleTo4By3(const pc::Frame& frame, std::vector<std::uint8_t>& out);

} // namespace host
