// Recording the show headless: the video file, an interrupted render, and a render that starts late.
#include "host/video_encoder.h"
#include "run_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testing_support::buildPath;
using testing_support::runProcess;

namespace {

std::string velquist() { return buildPath("host/velquist").string(); }

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<char> slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The exact pixels, and the CRT look at a size of its own (small, to keep the encode short).
TEST(Recording, TheVideoHoldsOneVideoAndOneAudioStreamOfTheShowsLength) {
    if (!have("ffmpeg") || !have("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        std::vector<std::string> options;
        std::string size;
    } cases[] = {
        {{}, "640,480"},
        {{"--picture", "crt", "--video-size", "320x240"}, "320,240"},
    };
    for (const Case& c : cases) {
        auto dir = testing_support::scratchDir("video");
        std::vector<std::string> args{
            velquist(), "--headless", "--video", (dir / "show.mp4").string(), "--report", (dir / "run.json").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto r = runProcess(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The progress says the video is being encoded until the file is complete.
        std::size_t encoding = r.err.find("frame 4112: encoding the video\n");
        EXPECT_NE(encoding, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("frame 4112: done\n"), r.err.size() - 17) << r.err;
        auto probe = runProcess({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,duration,width,height",
                                 "-of", "csv=p=0", (dir / "show.mp4").string()});
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
        std::string report(slurp(dir / "run.json").data(), slurp(dir / "run.json").size());
        double length = std::stod(report.substr(report.find("\"duration_seconds\":") + 19));

        int video = 0, audio = 0;
        std::istringstream lines(probe.out);
        for (std::string line; std::getline(lines, line);) {
            std::string kind = line.substr(0, line.find(','));
            double duration = std::stod(line.substr(line.rfind(',') + 1));
            if (kind == "video") {
                ++video;
                EXPECT_EQ(line.substr(6, c.size.size()), c.size) << line;
            }
            if (kind == "audio") ++audio;
            EXPECT_NEAR(duration, length, 1.0 / 60 + 0.025) << kind << " stream"; // one frame, one AAC block
        }
        EXPECT_EQ(video, 1);
        EXPECT_EQ(audio, 1);
        std::filesystem::remove_all(dir);
    }
}

// The same command makes the same video on any machine: encoded on one processor and on all of
// them (the encoder would choose its threads by their number), it is the same file, bit for bit.
// The look's video as well as the exact one; the last seconds of the show keep the encodes short.
TEST(Recording, TheSameVideoOnOneProcessorAndOnMany) {
    if (!have("ffmpeg") || !have("taskset")) GTEST_SKIP() << "ffmpeg or taskset is not installed";
    auto dir = testing_support::scratchDir("video-machines");
    const std::string all = "0-" + std::to_string(std::max(1u, std::thread::hardware_concurrency()) - 1);
    for (std::vector<std::string> look :
         {std::vector<std::string>{}, {"--picture", "crt", "--video-size", "640x480"}}) {
        std::vector<char> videos[2];
        for (int i = 0; i < 2; ++i) {
            std::filesystem::path file = dir / ("show" + std::to_string(i) + ".mp4");
            std::vector<std::string> args{
                "taskset",    "-c", i == 0 ? "0" : all, velquist(),   "--headless", "--no-progress",
                "--start-at", "65", "--video",          file.string()};
            args.insert(args.end(), look.begin(), look.end());
            auto r = runProcess(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            videos[i] = slurp(file);
        }
        EXPECT_GT(videos[0].size(), 10000u);
        EXPECT_TRUE(videos[0] == videos[1]) << (look.empty() ? "exact" : "look") << " video: " << videos[0].size()
                                            << " bytes on one processor, " << videos[1].size() << " on " << all;
    }
    std::filesystem::remove_all(dir);
}

// Frames of 640x480, each unlike the one before: a bar that moves over a pattern that shifts.
std::vector<pc::Frame> movingFrames(int count) {
    std::vector<pc::Frame> frames(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        pc::Frame& f = frames[std::size_t(i)];
        f.index = std::uint64_t(i);
        f.time = pc::cyclesToTime(std::uint64_t(i), host::VideoEncoder::kFps);
        f.width = 640;
        f.height = 480;
        f.refreshHz = 60;
        f.rgb.resize(640 * 480 * 3);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                std::uint8_t* p = f.rgb.data() + (std::size_t(y) * 640 + std::size_t(x)) * 3;
                bool bar = (x - i * 7) % 640 >= 0 && (x - i * 7) % 640 < 40;
                p[0] = bar ? 255 : std::uint8_t((x + i) ^ y);
                p[1] = std::uint8_t(y * 2 + i * 3);
                p[2] = bar ? 255 : std::uint8_t(x * y / 64 + i);
            }
    }
    return frames;
}

// Makes the system refuse vmsplice to this process and its children, as a system call filter
// may; false where no filter can be set.
bool refuseVmsplice() {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vmsplice, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{sizeof program / sizeof program[0], program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Encodes `frames` into `file` in a child process; its exit code: 0 done, 1 the encode failed, 2
// no filter could be set.
int encodeApart(const std::vector<pc::Frame>& frames, const std::filesystem::path& file, host::VideoPicture picture,
                bool refusing) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (refusing && !refuseVmsplice()) ::_exit(2);
        try {
            host::VideoEncoder encoder(file, 0, 0, picture);
            for (const pc::Frame& f : frames) encoder.addFrame(f);
            encoder.finish(pc::cyclesToTime(frames.size(), host::VideoEncoder::kFps));
        } catch (...) { ::_exit(1); }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The pipe to ffmpeg is handed the pictures' own pages, and a picture is drawn over only once
// ffmpeg has read it: pictures made far faster than ffmpeg takes them (the pipe full, the queue
// full) make the same file as where the pipe refuses pages and takes copies. Small pictures lie
// in the pipe several at a time; the exact pictures fill it with one.
TEST(Recording, TheSameVideoWhetherThePipeTakesThePicturesPagesOrCopies) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    auto dir = testing_support::scratchDir("video-pages");
    const std::vector<pc::Frame> frames = movingFrames(300);
    const host::VideoPicture pictures[] = {{host::Look::crt, 320, 240}, {}};
    for (const host::VideoPicture& picture : pictures) {
        const char* name = picture.look ? "crt 320x240" : "exact";
        int given = encodeApart(frames, dir / "pages.mp4", picture, false);
        int copied = encodeApart(frames, dir / "copies.mp4", picture, true);
        if (copied == 2) GTEST_SKIP() << "no system call filter can be set here";
        ASSERT_EQ(given, 0) << name;
        ASSERT_EQ(copied, 0) << name;
        auto a = slurp(dir / "pages.mp4"), b = slurp(dir / "copies.mp4");
        EXPECT_GT(a.size(), 10000u) << name;
        EXPECT_TRUE(a == b) << name << ": " << a.size() << " bytes from the pages, " << b.size() << " from copies";
    }
    std::filesystem::remove_all(dir);
}

TEST(Recording, AnInterruptedRenderLeavesNoFileBehind) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    for (int sig : {SIGINT, SIGTERM}) {
        auto dir = testing_support::scratchDir("interrupted");
        auto r = runProcess({velquist(), "--headless", "--no-progress", "--video", (dir / "show.mp4").string(), "--wav",
                             (dir / "show.wav").string(), "--report", (dir / "run.json").string(), "--trace",
                             (dir / "ports.txt").string()},
                            {{}, std::chrono::milliseconds(1500), sig});
        EXPECT_EQ(r.exitCode, 128 + sig) << r.err;
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << "something was left in " << dir;
        std::filesystem::remove_all(dir);
    }
}

TEST(Recording, StartingLateGivesTheFullRendersFramesOfTheSameNumbers) {
    auto dir = testing_support::scratchDir("startat");
    auto full = runProcess({velquist(), "--headless", "--no-card", "--no-progress", "--frames", (dir / "full").string(),
                            "--frame", "100", "--frame", "2400-2402"});
    auto late = runProcess({velquist(), "--headless", "--no-card", "--no-progress", "--start-at", "30", "--frames",
                            (dir / "late").string(), "--frame", "100", "--frame", "2400-2402"});
    ASSERT_EQ(full.exitCode, 0) << full.err;
    ASSERT_EQ(late.exitCode, 0) << late.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "late" / "000100.png")) << "a frame before 30 s was written";
    for (const char* name : {"002400.png", "002401.png", "002402.png"}) {
        auto a = slurp(dir / "full" / name), b = slurp(dir / "late" / name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, b) << name;
    }
    std::filesystem::remove_all(dir);
}

// The set appears under its name only when complete; in a folder that holds other files, they stay.
TEST(Recording, TheFrameSetJoinsAFolderWholeAndLeavesNoTemporaryFolder) {
    auto dir = testing_support::scratchDir("frameset");
    std::filesystem::create_directories(dir / "frames");
    std::ofstream(dir / "frames" / "notes.txt") << "mine";
    std::ofstream(dir / "frames" / "000005.png") << "old";
    auto r = runProcess({velquist(), "--headless", "--no-card", "--no-progress", "--frames", (dir / "frames").string(),
                         "--frame", "5-6", "--frames", (dir / "new").string()});
    ASSERT_EQ(r.exitCode, 2) << "--frames twice: " << r.err;
    for (const char* folder : {"frames", "new"}) {
        r = runProcess({velquist(), "--headless", "--no-card", "--no-progress", "--frames", (dir / folder).string(),
                        "--frame", "5-6"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frames", "frames/000005.png", "frames/000006.png", "frames/notes.txt",
                                               "new", "new/000005.png", "new/000006.png"}));
    EXPECT_EQ(slurp(dir / "frames" / "000005.png"), slurp(dir / "new" / "000005.png"));
    std::filesystem::remove_all(dir);
}

} // namespace
