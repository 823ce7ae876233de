#include "host/video_encoder.h"

#include "host/output_file.h"
#include "host/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace host {

namespace {

// The full path of `program` on PATH, if any: looked up before anything is started, so that a
// missing encoder is named at once.
std::optional<std::filesystem::path> findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string dirs(path);
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

void scaleTo4By3(const pc::Frame& f, std::vector<std::uint8_t>& out) {
    constexpr int kWidth = 640, kHeight = 480;
    out.resize(std::size_t(kWidth) * kHeight * 3);
    if (f.width <= 0 || f.height <= 0) {
        std::fill(out.begin(), out.end(), 0);
        return;
    }
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* src = f.rgb.data() + std::size_t(y * f.height / kHeight) * f.width * 3;
        std::uint8_t* dst = out.data() + std::size_t(y) * kWidth * 3;
        if (f.width == kWidth) {
            std::memcpy(dst, src, std::size_t(kWidth) * 3);
            continue;
        }
        for (int x = 0; x < kWidth; ++x) std::memcpy(dst + x * 3, src + std::size_t(x * f.width / kWidth) * 3, 3);
    }
}

namespace {

// A pipe whose ends lie above 9 and close on exec, so that the child's dup2 onto 3 and 4 cannot
// collide with one of them and the child keeps nothing else. Ends not taken close with it.
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        for (int fd : ends)
            if (fd >= 0) ::close(fd);
    }
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        for (int i = 0; i < 2; ++i) {
            ends[i] = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 10);
            ::close(fds[i]);
        }
        return ends[0] >= 0 && ends[1] >= 0;
    }
    int take(int i) { return std::exchange(ends[i], -1); }
};

// Starts the encoder with its picture on descriptor 3 and its sound on 4, its messages into `log`.
// The child is its own process group, so that the terminal's Ctrl-C and hang-up reach only this
// program, which ends the encode itself; and the kernel kills it should this program die
// without doing so. Only calls that are safe between fork and exec run in the child.
int spawnEncoder(const std::vector<char*>& argv, int log, int video, int audio, pid_t& pid) {
    pid_t parent = ::getpid();
    int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int report[2];
    if (nullFd < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        int error = errno;
        if (nullFd >= 0) ::close(nullFd);
        return error;
    }
    pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);
        // This program ignores SIGPIPE, and an ignored signal stays ignored across exec.
        ::signal(SIGPIPE, SIG_DFL);
        bool ok = ::dup2(nullFd, 0) >= 0 && ::dup2(nullFd, 1) >= 0 && ::dup2(log, 2) >= 0 && ::dup2(video, 3) >= 0 &&
                  (audio < 0 || ::dup2(audio, 4) >= 0);
        if (ok) ::execv(argv[0], argv.data());
        int error = errno;
        ssize_t ignored = ::write(report[1], &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    int error = pid < 0 ? errno : 0;
    ::close(report[1]);
    ::close(nullFd);
    // The report pipe closes on exec: it says nothing when the encoder started.
    if (pid > 0) {
        int childError = 0;
        ssize_t got;
        while ((got = ::read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {}
        if (got == ssize_t(sizeof childError)) {
            ::waitpid(pid, nullptr, 0);
            error = childError;
        }
    }
    ::close(report[0]);
    return error;
}

std::string lastLine(int log) {
    std::string text;
    char block[4096];
    ssize_t got;
    for (off_t at = 0; (got = ::pread(log, block, sizeof block, at)) > 0; at += got)
        text.append(block, std::size_t(got));
    std::istringstream in(text);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

} // namespace

VideoEncoder::VideoEncoder(std::filesystem::path path, std::uint32_t audioRateHz, pc::Time origin, VideoPicture picture)
    : path_(std::move(path)), target_(resolvedOutputPath(path_)), origin_(origin), picture_(picture) {
    auto ffmpeg = findOnPath("ffmpeg");
    if (!ffmpeg)
        throw std::runtime_error("--video needs ffmpeg, which is not installed (on Debian: apt-get install ffmpeg)");
    try {
        makeFiles();
        start(*ffmpeg, audioRateHz);
    } catch (...) {
        discard();
        throw;
    }
    std::vector<std::uint8_t> black(std::size_t(picture_.width) * picture_.height * 3, 0);
    current_ = &freePicture();
    if (picture_.look)
        rgbToYuv420(black.data(), picture_.width, picture_.height, current_->bytes);
    else
        current_->bytes = std::move(black);
}

// ffmpeg writes the file by its name and may open it again (to move the index to the front), so
// the name lies in a folder of this user's own, where no one else can put a link in its way. Its
// messages go to memory, not to a file anyone could guess.
void VideoEncoder::makeFiles() {
    folder_ = createTemporaryFolder(target_);
    if (folder_.empty()) throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
    temporary_ = folder_ / target_.filename();
    log_ = ::memfd_create("ffmpeg-messages", MFD_CLOEXEC);
    if (log_ < 0) throw std::runtime_error(std::string("cannot start ffmpeg: ") + std::strerror(errno));
}

std::vector<std::string> VideoEncoder::arguments(const std::filesystem::path& ffmpeg, std::uint32_t audioRateHz) const {
    std::string size = std::to_string(picture_.width) + "x" + std::to_string(picture_.height);
    // The inputs' formats are given, so ffmpeg need not read ahead to learn them: probing would
    // wait for seconds of sound the emulation makes only as the pictures are taken.
    std::vector<std::string> args{ffmpeg.string(),
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-nostdin",
                                  "-y",
                                  "-probesize",
                                  "32",
                                  "-analyzeduration",
                                  "0",
                                  "-f",
                                  "rawvideo",
                                  "-pix_fmt",
                                  picture_.look ? "yuv420p" : "rgb24",
                                  "-s",
                                  size,
                                  "-r",
                                  std::to_string(kFps),
                                  "-i",
                                  "pipe:3"};
    if (audioRateHz)
        args.insert(args.end(), {"-probesize", "32", "-analyzeduration", "0", "-f", "s16le", "-ar",
                                 std::to_string(audioRateHz), "-ac", "2", "-i", "pipe:4"});
    // A look fills up to eight times the exact picture's pixels with the fine detail of scan lines
    // and grille: x264's fastest preset keeps its encode near the exact video's time, for a file
    // about four times the size the default preset would make.
    const char* preset = picture_.look ? "ultrafast" : "veryfast";
    args.insert(args.end(), {"-c:v", "libx264", "-preset", preset, "-crf", "18", "-pix_fmt", "yuv420p"});
    // x264 makes the same file for the same pictures only at the same number of threads, which it
    // would otherwise choose by the machine's processors: a fixed count makes it the same file on
    // any machine.
    args.insert(args.end(), {"-threads", std::to_string(kEncoderThreads)});
    // A look's pictures arrive in the encoder's own colours (HD's BT.709, converted by the renderer's
    // threads, at half the bytes of RGB), and say so.
    if (picture_.look)
        args.insert(args.end(),
                    {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"});
    if (audioRateHz) args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    args.insert(args.end(), {"-movflags", "+faststart", temporary_.string()});
    return args;
}

void VideoEncoder::start(const std::filesystem::path& ffmpeg, std::uint32_t audioRateHz) {
    Pipe video, audio;
    if (!video.open() || (audioRateHz && !audio.open()))
        throw std::runtime_error(std::string("cannot start ffmpeg: ") + std::strerror(errno));
    std::vector<std::string> args = arguments(ffmpeg, audioRateHz);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int error = spawnEncoder(argv, log_, video.ends[0], audio.ends[0], pid_);
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start ffmpeg: ") + std::strerror(error));
    }
    video_.fd = video.take(1);
    audio_.fd = audio.take(1);
    // A look's picture is megabytes a frame: a pipe of the largest size an unprivileged process may
    // ask for (1 MB) takes it in a few writes instead of dozens of 64 KB ones. A refusal is harmless.
    ::fcntl(video_.fd, F_SETPIPE_SZ, 1 << 20);
    int pipeBytes = ::fcntl(video_.fd, F_GETPIPE_SZ);
    if (pipeBytes > 0) {
        pipeBytes_ = std::uint64_t(pipeBytes);
        video_.splices = true;
    }
    for (int fd : {video_.fd, audio_.fd})
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

VideoEncoder::~VideoEncoder() {
    if (!finished_) discard();
}

void VideoEncoder::closeStreams() {
    for (Stream* st : {&video_, &audio_})
        if (st->fd >= 0) {
            ::close(st->fd);
            st->fd = -1;
        }
}

void VideoEncoder::discard() {
    closeStreams();
    if (pid_ > 0) {
        // SIGKILL ends a stopped process too.
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    if (log_ >= 0) ::close(log_);
    log_ = -1;
}

void VideoEncoder::failed() {
    std::string why = lastLine(log_);
    discard();
    throw std::runtime_error("ffmpeg stopped while encoding " + path_.string() + (why.empty() ? "" : ": " + why));
}

void VideoEncoder::enqueue(Stream& st, Block block) {
    std::size_t size = block.data().size();
    if (st.fd < 0 || size == 0) return;
    st.queue.push_back(std::move(block));
    st.queuedBytes += size;
    pump(0);
    if (&st == &video_) waitForRoom();
}

void VideoEncoder::enqueuePicture(Picture& picture) {
    picture.freeAt = video_.taken + video_.queuedBytes + picture.bytes.size() + pipeBytes_;
    enqueue(video_, Block{&picture, {}});
}

// The pool holds the pictures in the queue or the pipe, and the one on the screen, which is
// drawn over when the next is drawn; the spares beyond kSparePictures go.
VideoEncoder::Picture& VideoEncoder::freePicture() {
    // The one ffmpeg read last is the likeliest to be in the processor's caches still.
    Picture* found = nullptr;
    for (auto& p : pictures_)
        if (video_.taken >= p->freeAt && (!found || p->freeAt > found->freeAt)) found = p.get();
    std::size_t spares = 0;
    std::erase_if(pictures_, [&](const std::unique_ptr<Picture>& p) {
        return p.get() != found && video_.taken >= p->freeAt && ++spares > kSparePictures;
    });
    if (found) return *found;
    return *pictures_.emplace_back(std::make_unique<Picture>());
}

// Waits while more than kMaxQueuedFrames pictures are queued. ffmpeg may hold back the pictures
// until it has the sound of their moment, which the emulation has yet to make: when it takes
// nothing for a while and no sound is waiting, the emulation goes on instead.
void VideoEncoder::waitForRoom() {
    constexpr int kRoundMs = 20, kPatienceMs = 2000;
    const std::size_t limit = kMaxQueuedFrames * current_->bytes.size();
    for (int idleMs = 0; video_.queuedBytes > limit;) {
        throwIfStopped();
        idleMs = pump(kRoundMs) > 0 ? 0 : idleMs + kRoundMs;
        if (idleMs >= kPatienceMs && audio_.queue.empty()) return;
    }
}

// One round: waits up to `timeoutMs` for a pipe with queued data to take more, and writes what
// the pipes take.
std::size_t VideoEncoder::pump(int timeoutMs) {
    pollfd fds[2];
    Stream* streams[2];
    int n = 0;
    for (Stream* st : {&video_, &audio_})
        if (st->fd >= 0 && !st->queue.empty()) {
            fds[n] = {st->fd, POLLOUT, 0};
            streams[n++] = st;
        }
    if (n == 0) return 0;
    int ready = ::poll(fds, nfds_t(n), timeoutMs);
    if (ready < 0 && errno != EINTR) failed();
    if (ready <= 0) {
        if (timeoutMs > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            failed();
        }
        return 0;
    }
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) {
        if (fds[i].revents & (POLLERR | POLLHUP)) failed();
        if (!(fds[i].revents & POLLOUT)) continue;
        Stream& st = *streams[i];
        while (!st.queue.empty()) {
            std::span<const std::uint8_t> block = st.queue.front().data();
            ssize_t written = handOver(st, block.subspan(st.offset));
            if (written < 0 && (errno == EAGAIN || errno == EINTR)) break;
            if (written < 0) failed();
            st.offset += std::size_t(written);
            st.queuedBytes -= std::size_t(written);
            st.taken += std::uint64_t(written);
            total += std::size_t(written);
            if (st.offset == block.size()) {
                st.queue.pop_front();
                st.offset = 0;
            }
        }
    }
    return total;
}

// The pipe keeps the pages it is given and ffmpeg copies out of them: the picture is copied once,
// not twice, and the pipe needs no pages of its own. A pipe that refuses them (a system call
// filter) takes copies from then on.
ssize_t VideoEncoder::handOver(Stream& st, std::span<const std::uint8_t> data) {
    if (st.splices) {
        iovec part{const_cast<std::uint8_t*>(data.data()), data.size()};
        ssize_t taken = ::vmsplice(st.fd, &part, 1, SPLICE_F_NONBLOCK);
        if (taken >= 0 || errno == EAGAIN || errno == EINTR || errno == EPIPE) return taken;
        st.splices = false;
    }
    return ::write(st.fd, data.data(), data.size());
}

// Output frame k stands for the moment k / 60 s: it shows what the screen showed then.
void VideoEncoder::emitUntil(pc::Time time) {
    while (origin_ + pc::cyclesToTime(emitted_, kFps) < time) {
        if (!drawn_) {
            // A frame that shows what the last one drawn showed (a still picture, a held title)
            // keeps its picture.
            bool same =
                shown_.width == drawnFrom_.width && shown_.height == drawnFrom_.height && shown_.rgb == drawnFrom_.rgb;
            if (!same) {
                current_ = &freePicture();
                if (picture_.look) {
                    renderer_.renderFittedYuv420(shown_, *picture_.look, picture_.width, picture_.height,
                                                 current_->bytes);
                } else
                    scaleTo4By3(shown_, current_->bytes);
                std::swap(drawnFrom_, shown_);
            }
            drawn_ = true;
        }
        enqueuePicture(*current_);
        ++emitted_;
    }
}

void VideoEncoder::addFrame(const pc::Frame& frame) {
    emitUntil(frame.time);
    shown_ = frame;
    drawn_ = false;
}

void VideoEncoder::addAudio(std::span<const std::int16_t> interleaved) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(interleaved.data());
    enqueue(audio_, Block{nullptr, {bytes, bytes + interleaved.size_bytes()}});
}

void VideoEncoder::finish(pc::Time endTime) {
    emitUntil(endTime);
    // A stream whose queue has drained ends at once: ffmpeg may need its end before it reads
    // the rest of the other.
    for (;;) {
        for (Stream* st : {&video_, &audio_})
            if (st->fd >= 0 && st->queue.empty()) {
                ::close(st->fd);
                st->fd = -1;
            }
        if (video_.fd < 0 && audio_.fd < 0) break;
        throwIfStopped();
        pump(50);
    }
    int status = 0;
    waitForEncoder(status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string why = lastLine(log_);
        discard();
        throw std::runtime_error("ffmpeg could not encode " + path_.string() + (why.empty() ? "" : ": " + why));
    }
    std::error_code error;
    std::filesystem::rename(temporary_, target_, error);
    if (error) {
        discard();
        throw std::runtime_error("cannot write " + path_.string() + ": " + error.message());
    }
    discard(); // the folder, now empty, and the messages
    finished_ = true;
}

// ffmpeg ends once it has written the file; a stop signal ends the wait at once.
void VideoEncoder::waitForEncoder(int& status) {
    for (;;) {
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) break;
        throwIfStopped();
        ::usleep(10000);
    }
    pid_ = -1;
}

} // namespace host
