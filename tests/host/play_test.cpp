// velquist-play: modules of every channel count play through their orders at their card rate,
// from a file offset, the same on every run and on every timing source; a pass ends where the
// song repeats; --info. Malformed files: bad_input_test.cpp.
#include "host/module_player.h"
#include "run_process.h"
#include "tests/player/module_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <set>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using testing_support::buildPath;
using testing_support::ModuleBuilder;
using testing_support::runProcess;
using testing_support::scratchDir;

namespace {

namespace fs = std::filesystem;

std::string velquistPlay() { return buildPath("host/velquist-play").string(); }

const fs::path kBugsquish = "/usr/share/games/bugsquish/music";

fs::path sourceDir() { return VELQUIST_SOURCE_DIR; }

// One looping sample, struck in `channel` at row 0 of pattern 0.
ModuleBuilder tone(std::string tag = "M.K.", int channels = 4, int channel = 0) {
    ModuleBuilder m(std::move(tag), channels);
    m.sample(1, {512, 64, 0, 512}).cell(0, 0, channel, 1, 428);
    return m;
}

fs::path write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::vector<std::uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t wavRate(const std::vector<std::uint8_t>& wav) {
    return wav.size() < 44 ? 0 : std::uint32_t(wav[24] | wav[25] << 8 | wav[26] << 16 | wav[27] << 24);
}

bool silent(const std::vector<std::uint8_t>& wav) {
    return std::all_of(wav.begin() + std::min<std::ptrdiff_t>(44, std::ptrdiff_t(wav.size())), wav.end(),
                       [](std::uint8_t b) { return b == 0; });
}

struct Played {
    host::PlayResult result;
    std::vector<host::PlayStatus> rows;
};

Played play(host::PlayOptions o) {
    Played run;
    host::PlayHooks hooks;
    hooks.onStatus = [&](const host::PlayStatus& s) { run.rows.push_back(s); };
    run.result = host::playModule(o, hooks);
    return run;
}

host::PlayOptions toWav(const fs::path& file, const fs::path& wav, std::optional<double> seconds) {
    host::PlayOptions o;
    o.file = file;
    o.wav = wav;
    o.seconds = seconds;
    return o;
}

double seconds(pc::Time t) { return double(t) / double(pc::kSecond); }

// Non-terminal status: one line per order entry, "order N  pattern P  row R ...".
std::vector<std::pair<int, int>> ordersShown(const std::string& err) {
    std::vector<std::pair<int, int>> shown;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        int order, pattern;
        if (std::sscanf(line.c_str(), "order %d pattern %d", &order, &pattern) == 2) shown.push_back({order, pattern});
    }
    return shown;
}

// A run on a pseudo-terminal of its own, which is the program's controlling terminal (so Ctrl-C
// typed on it is SIGINT to the program): what it wrote there, and the terminal's settings before,
// while it played (just before the first keys were typed) and after it ended.
struct TerminalRun {
    int exitCode = -1; // 128 + n when killed by signal n
    std::string screen;
    termios before{}, during{}, after{};
};

// Keys typed once the screen shows `after`.
struct Typed {
    std::string after;
    std::string keys;
};

TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                          std::vector<Typed> typing) {
    TerminalRun run;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
    ::tcgetattr(slave, &run.before);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& e : environment) {
        std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&](const std::string& x) { return x.rfind(name, 0) == 0; });
        env.push_back(e);
    }
    std::vector<std::string> argsCopy = args;
    std::vector<char*> argv, envp;
    for (std::string& a : argsCopy) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0), ::dup2(slave, 1), ::dup2(slave, 2);
        ::close(master), ::close(slave);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    bool exited = false;
    auto drain = [&](int timeoutMs) {
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN)) {
            char buffer[4096];
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            run.screen.append(buffer, std::size_t(n));
            timeoutMs = 0;
        }
    };
    std::size_t next = 0;
    while (!exited && std::chrono::steady_clock::now() < deadline) {
        drain(20);
        if (next < typing.size() && run.screen.find(typing[next].after) != std::string::npos) {
            if (next == 0) ::tcgetattr(slave, &run.during);
            ::write(master, typing[next].keys.data(), typing[next].keys.size());
            ++next;
        }
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    drain(0);
    ::tcgetattr(slave, &run.after);
    ::close(master), ::close(slave);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

bool sameTerminal(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] && a.c_cc[VINTR] == b.c_cc[VINTR];
}

TEST(PlayModules, BugsquishModulesPlayThroughTheirOrdersToTheirEnd) {
    if (!fs::exists(kBugsquish)) GTEST_SKIP() << "the bugsquish package is not installed: its modules were not played";
    fs::path dir = scratchDir("play-bugsquish");
    // corpses: one pass ends where order 0 row 0 comes back; adventures: at the row of its last
    // order that stops it (F00).
    const std::map<std::string, std::string> endings = {
        {"corpses.mod", "one pass through the song"},
        {"adventures.mod", "to the row where the song stops"},
    };
    for (const auto& [name, ending] : endings) {
        // A copy: the player opens its module for writing too, which the package's files refuse
        // to anyone but root.
        std::vector<std::uint8_t> bytes = readAll(kBugsquish / name);
        fs::path file = write(dir / name, bytes);
        ASSERT_GT(bytes.size(), 1084u);
        auto r = runProcess({velquistPlay(), file.string(), "--wav", (dir / "out.wav").string()});
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
        EXPECT_NE(r.err.find(ending), std::string::npos) << name << ": " << r.err;
        // Every order entry of the song, in turn, with the pattern its order table names.
        std::vector<std::pair<int, int>> expected;
        for (int i = 0; i < bytes[950]; ++i) expected.push_back({i, bytes[952 + std::size_t(i)]});
        EXPECT_EQ(ordersShown(r.err), expected) << name << ": " << r.err;
        std::vector<std::uint8_t> wav = readAll(dir / "out.wav");
        EXPECT_EQ(wavRate(wav), 44100u) << name;
        EXPECT_FALSE(silent(wav)) << name;
    }
    fs::remove_all(dir);
}

// More than 14 channels slow the card's output to 617,400 Hz / channels; 14 and fewer keep the
// 44,100 Hz of its 14 voices after reset. The note sits in the last channel, so it is heard only
// when every channel is played.
TEST(PlayModules, EachChannelCountPlaysAtTheRateOfItsActiveVoices) {
    fs::path dir = scratchDir("play-channels");
    const std::vector<std::tuple<std::string, int, std::uint32_t>> cases = {
        {"M.K.", 4, 44100},  {"6CHN", 6, 44100},  {"8CHN", 8, 44100},  {"FLT8", 8, 44100},
        {"14CH", 14, 44100}, {"15CH", 15, 41160}, {"20CH", 20, 30870}, {"32CH", 32, 19293},
    };
    for (const auto& [tag, channels, rate] : cases) {
        fs::path file = write(dir / "m.mod", tone(tag, channels, channels - 1).bytes());
        Played run = play(toWav(file, dir / "m.wav", 0.5));
        ASSERT_EQ(run.result.exitCode, 0) << tag << ": " << run.result.error;
        EXPECT_EQ(run.result.rateHz, rate) << tag;
        std::vector<std::uint8_t> wav = readAll(dir / "m.wav");
        EXPECT_EQ(wavRate(wav), rate) << tag;
        EXPECT_NEAR(double(wav.size() - 44) / 4, rate * 0.5, rate * 0.01) << tag;
        EXPECT_FALSE(silent(wav)) << tag;
    }
    fs::remove_all(dir);
}

TEST(PlayModules, AModuleInsideALargerFileSoundsAsTheBareFileEveryTime) {
    fs::path dir = scratchDir("play-offset");
    ModuleBuilder m = tone();
    m.sample(2, {300, 40}).cell(0, 8, 2, 2, 214);
    std::vector<std::uint8_t> bare = m.bytes();
    std::vector<std::uint8_t> embedded(777, 0xA5);
    embedded.insert(embedded.end(), bare.begin(), bare.end());
    embedded.insert(embedded.end(), 5000, 0x5A);
    write(dir / "bare.mod", bare);
    write(dir / "embedded.bin", embedded);

    auto render = [&](const std::string& file, const std::string& wav, std::vector<std::string> extra) {
        std::vector<std::string> argv{velquistPlay(), (dir / file).string(), "--seconds", "3",
                                      "--wav",        (dir / wav).string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto r = runProcess(argv);
        EXPECT_EQ(r.exitCode, 0) << file << ": " << r.err;
        return readAll(dir / wav);
    };
    std::vector<std::uint8_t> first = render("bare.mod", "a.wav", {});
    ASSERT_GT(first.size(), 44u + 4 * 44100 * 2);
    EXPECT_FALSE(silent(first));
    EXPECT_EQ(render("bare.mod", "b.wav", {}), first);
    EXPECT_EQ(render("embedded.bin", "c.wav", {"--offset", "777"}), first);
    // The same bytes without the offset are not a module.
    auto r = runProcess({velquistPlay(), (dir / "embedded.bin").string(), "--info"});
    EXPECT_EQ(r.exitCode, 1);
    fs::remove_all(dir);
}

// The interval timer (about 500 interrupts a second), the card's timer and 70 calls a second
// reach the same rows at the same times, within one tick, tempo changes included.
TEST(PlayModules, EveryTimingSourceReadsTheSameRowsAtTheSameTimes) {
    fs::path dir = scratchDir("play-timing");
    ModuleBuilder m = tone();
    m.orders({0, 1});
    m.cell(0, 0, 1, 0, 0, 0xF, 0x03); // speed 3
    m.cell(1, 0, 1, 0, 0, 0xF, 150);  // tempo 150
    m.cell(1, 40, 1, 0, 0, 0xF, 90);  // tempo 90
    write(dir / "m.mod", m.bytes());

    auto timeline = [&](host::TimingSource source) {
        host::PlayOptions o = toWav(dir / "m.mod", dir / "m.wav", 12.0);
        o.timing = source;
        o.externalRate = 70;
        Played run = play(o);
        EXPECT_EQ(run.result.exitCode, 0) << run.result.error;
        return run.rows;
    };
    std::vector<host::PlayStatus> pit = timeline(host::TimingSource::Pit);
    ASSERT_GT(pit.size(), 150u);
    EXPECT_EQ(pit.back().order, 0) << "the song wrapped"; // 64 + 64 + 64 rows take longer than 12 s
    for (host::TimingSource other : {host::TimingSource::External, host::TimingSource::Card}) {
        std::vector<host::PlayStatus> rows = timeline(other);
        ASSERT_NEAR(double(rows.size()), double(pit.size()), 1.0);
        for (std::size_t i = 0; i < std::min(rows.size(), pit.size()); ++i) {
            ASSERT_EQ(std::tie(rows[i].order, rows[i].row, rows[i].tempo),
                      std::tie(pit[i].order, pit[i].row, pit[i].tempo))
                << "row " << i;
            ASSERT_NEAR(seconds(rows[i].elapsed), seconds(pit[i].elapsed), 2.5 / pit[i].tempo)
                << "order " << pit[i].order << " row " << pit[i].row;
        }
    }
    fs::remove_all(dir);
}

TEST(PlayModules, ExternalCallsTooSlowForTheTempoAreSaidSo) {
    fs::path dir = scratchDir("play-slow-calls");
    write(dir / "m.mod", tone().bytes());
    // Until the song's first tempo command, the show's replay in external mode asks for about
    // 3500 / rate ticks a second.
    for (auto [rate, wanted] : {std::pair{20, 175}, std::pair{50, 70}, std::pair{70, 0}, std::pair{100, 0}}) {
        auto r = runProcess({velquistPlay(), (dir / "m.mod").string(), "--replay", "demo", "--seconds", "1", "--timing",
                             "external:" + std::to_string(rate), "--wav", (dir / "m.wav").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string warning = "velquist-play: external:" + std::to_string(rate) + " gives at most " +
                              std::to_string(rate) + " ticks a second, and tempo 125 asks for " +
                              std::to_string(wanted) + "; the music plays slower\n";
        EXPECT_EQ(r.err.find(warning) != std::string::npos, wanted != 0) << rate << ": " << r.err;
        EXPECT_EQ(r.err.find("ticks a second") != std::string::npos, wanted != 0) << rate << ": " << r.err;
    }
    fs::remove_all(dir);
}

TEST(PlayModules, TheMasterVolumeScalesTheSound) {
    fs::path dir = scratchDir("play-volume");
    write(dir / "m.mod", tone().bytes());
    auto peak = [&](int volume) {
        host::PlayOptions o = toWav(dir / "m.mod", dir / "m.wav", 1.0);
        o.volume = volume;
        EXPECT_EQ(play(o).result.exitCode, 0);
        std::vector<std::uint8_t> wav = readAll(dir / "m.wav");
        int largest = 0;
        for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
            largest = std::max(largest, std::abs(int(std::int16_t(wav[i] | wav[i + 1] << 8))));
        return largest;
    };
    int full = peak(64), half = peak(32), none = peak(0);
    EXPECT_GT(full, 1000);
    EXPECT_LT(half, full * 3 / 4);
    EXPECT_GT(half, 0);
    EXPECT_EQ(none, 0);
    fs::remove_all(dir);
}

// Without --seconds a pass ends at the first row read again in the same song state; pattern loops
// repeat rows within it.
TEST(PlayModules, OnePassEndsWhereTheSongRepeatsNotInAPatternLoop) {
    fs::path dir = scratchDir("play-pass");
    struct Case {
        const char* what;
        ModuleBuilder module;
        int rows; // rows of the pass
        bool halted;
    };
    ModuleBuilder looped = tone(); // one order; rows 0-3 four times, then the rest, then back to row 0
    looped.cell(0, 0, 1, 0, 0, 0xE, 0x60).cell(0, 3, 1, 0, 0, 0xE, 0x63);
    ModuleBuilder jumped = tone(); // orders 0 1 2; row 10 of the last jumps back to order 1
    jumped.orders({0, 1, 2}).cell(2, 10, 3, 0, 0, 0xB, 0x01);
    ModuleBuilder halted = tone(); // speed 0 at row 5
    halted.cell(0, 5, 2, 0, 0, 0xF, 0x00);
    ModuleBuilder nested = tone(); // a loop across a pattern break
    nested.orders({0, 1});
    nested.cell(0, 60, 1, 0, 0, 0xE, 0x60).cell(0, 62, 1, 0, 0, 0xE, 0x61).cell(1, 1, 1, 0, 0, 0xD, 0x00);
    const Case cases[] = {
        {"a pattern loop in the only order", looped, 4 * 4 + 60, false},
        {"a jump back", jumped, 64 + 64 + 11, false},
        {"speed 0", halted, 6, true},
        {"a loop and a break", nested, 60 + 3 * 2 + 1 + 2, false},
    };
    // The show's replay reads its first row on the sixth tick, the standard one on the first.
    for (auto [replay, firstRow] :
         {std::pair{player::Replay::demo, 0.12}, std::pair{player::Replay::standard, 0.002}}) {
        for (const Case& c : cases) {
            if (replay == player::Replay::standard && c.halted) continue; // F00 stops it: a case below
            write(dir / "m.mod", c.module.bytes());
            host::PlayOptions o = toWav(dir / "m.mod", dir / "m.wav", std::nullopt);
            o.replay = replay;
            Played run = play(o);
            ASSERT_EQ(run.result.exitCode, 0) << c.what << ": " << run.result.error;
            EXPECT_TRUE(run.result.passComplete) << c.what;
            EXPECT_EQ(run.result.songHalted, c.halted) << c.what;
            EXPECT_EQ(int(run.rows.size()), c.rows) << c.what;
            // Speed 6 at tempo 125: a row every 120 ms; the pass ends as the repeated row is read,
            // a halt at the row that halts.
            EXPECT_NEAR(seconds(run.result.played), firstRow + 0.12 * (c.rows - (c.halted ? 1 : 0)), 0.025)
                << c.what << (replay == player::Replay::demo ? " (demo)" : " (standard)");
        }
    }
    fs::remove_all(dir);
}

// --repeat plays further passes; the standard replay stops at F00.
TEST(PlayModules, RepeatsPlayFurtherPassesAndF00Stops) {
    fs::path dir = scratchDir("play-repeat");
    ModuleBuilder jumped = tone(); // row 10 of order 2 jumps back to order 1
    jumped.orders({0, 1, 2}).cell(2, 10, 3, 0, 0, 0xB, 0x01);
    write(dir / "m.mod", jumped.bytes());
    host::PlayOptions o = toWav(dir / "m.mod", dir / "m.wav", std::nullopt);
    o.repeat = 2;
    Played run = play(o);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.error;
    EXPECT_TRUE(run.result.passComplete);
    // The first pass from order 0, then two from the jump's target, order 1.
    EXPECT_EQ(int(run.rows.size()), (64 + 64 + 11) + 2 * (64 + 11));
    // The length shown is all three passes, and the rows' times run on through them.
    host::PlayHooks hooks;
    pc::Time total = 0, last = 0;
    bool forward = true;
    hooks.onStart = [&](const host::ModuleSummary& s) { total = s.total; };
    hooks.onStatus = [&](const host::PlayStatus& s) {
        forward &= s.position > last || last == 0;
        last = s.position;
    };
    EXPECT_EQ(host::playModule(o, hooks).exitCode, 0);
    EXPECT_NEAR(seconds(total), 0.12 * ((64 + 64 + 11) + 2 * (64 + 11)), 0.03);
    EXPECT_NEAR(seconds(last), seconds(total) - 0.12, 0.03);
    EXPECT_TRUE(forward);

    ModuleBuilder stopped = tone();
    stopped.cell(0, 5, 2, 0, 0, 0xF, 0x00);
    write(dir / "m.mod", stopped.bytes());
    run = play(toWav(dir / "m.mod", dir / "m.wav", std::nullopt));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.error;
    EXPECT_TRUE(run.result.songHalted);
    EXPECT_EQ(int(run.rows.size()), 6);
    EXPECT_NEAR(seconds(run.result.played), 0.002 + 0.12 * 5, 0.025);
    fs::remove_all(dir);
}

// A module whose first song jumps back before its last order entries holds a second song there;
// --subsong and --start-order start where they say.
TEST(PlayModules, SongsPastAJumpAreFoundAndPlayedOnRequest) {
    fs::path dir = scratchDir("play-songs");
    ModuleBuilder two = tone(); // orders 0 1 | 2: order 1 jumps back to 0; order 2 stops at row 20
    two.orders({0, 1, 2}).cell(1, 63, 3, 0, 0, 0xB, 0x00).cell(2, 0, 0, 1, 214).cell(2, 20, 3, 0, 0, 0xF, 0x00);
    write(dir / "m.mod", two.bytes());
    auto info = runProcess({velquistPlay(), (dir / "m.mod").string(), "--info"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // 128 rows of 120 ms; 21 rows, the last stopping the song.
    EXPECT_NE(info.out.find("song 1:   from order 0, 0:15.3\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("song 2:   from order 2, 0:02.4 (it stops)\n"), std::string::npos) << info.out;
    for (auto [flag, value] : {std::pair{"--subsong", "2"}, std::pair{"--start-order", "2"}}) {
        auto r = runProcess({velquistPlay(), (dir / "m.mod").string(), flag, value, "--wav", (dir / "m.wav").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ordersShown(r.err), (std::vector<std::pair<int, int>>{{2, 2}})) << r.err;
        EXPECT_NE(r.err.find("played 0:02.4, to the row where the song stops"), std::string::npos) << r.err;
    }
    auto bad =
        runProcess({velquistPlay(), (dir / "m.mod").string(), "--subsong", "3", "--wav", (dir / "m.wav").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("has 2 songs, not a song 3"), std::string::npos) << bad.err;
    fs::remove_all(dir);
}

// A listener's requests: the next order entry at row 2, back again from there (a new pass, so the
// song's row 0 does not end it), a pause that stops the music's time, and quit.
TEST(PlayModules, TheListenerStepsThroughTheOrdersPausesAndQuits) {
    fs::path dir = scratchDir("play-requests");
    ModuleBuilder m = tone();
    m.orders({0, 1, 2});
    write(dir / "m.mod", m.bytes());
    std::vector<host::PlayStatus> rows;
    std::vector<host::PlayRequest> script;
    int pausedPolls = 0;
    host::PlayHooks hooks;
    hooks.onStatus = [&](const host::PlayStatus& s) {
        rows.push_back(s);
        if (rows.size() == 3) script = {host::PlayRequest::nextOrder};
        if (rows.size() == 5) script = {host::PlayRequest::previousOrder};
        if (rows.size() == 7) script = {host::PlayRequest::pause};
    };
    hooks.poll = [&] {
        if (script.empty()) return host::PlayRequest::none;
        host::PlayRequest r = script.front();
        script.erase(script.begin());
        return r;
    };
    hooks.onPause = [&](bool paused) {
        if (paused)
            script = {host::PlayRequest::none, host::PlayRequest::none, host::PlayRequest::pause};
        else
            script = {host::PlayRequest::none, host::PlayRequest::quit};
        pausedPolls += paused;
    };
    host::PlayResult r = host::playModule(toWav(dir / "m.mod", dir / "m.wav", std::nullopt), hooks);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    EXPECT_TRUE(r.quit);
    EXPECT_FALSE(r.passComplete);
    EXPECT_EQ(pausedPolls, 1);
    std::vector<std::pair<int, int>> shown;
    for (const host::PlayStatus& s : rows) shown.push_back({s.order, s.row});
    EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}));
    // The status shows where in the song each row stands: order 1 begins 64 rows of 120 ms in.
    // A step comes in the middle of a row, and the next row one tick after it.
    const double where[] = {0, 0.12, 0.24, 7.68, 7.80, 0, 0.12};
    for (std::size_t i = 0; i < std::min(rows.size(), std::size(where)); ++i)
        EXPECT_NEAR(seconds(rows[i].position), where[i], 0.03) << i;
    // Rows 0,0 0,1 1,0 0,0 played out (the steps cut rows 0,2 and 1,1 short, and their next row
    // comes at the next tick), then the pause and quit: no further row is read.
    EXPECT_GT(seconds(r.played), 0.002 + 0.12 * 4);
    EXPECT_LT(seconds(r.played), 0.002 + 0.12 * 4 + 0.06);
    fs::remove_all(dir);
}

TEST(PlayModules, TheShowsModulePlaysItsLoopsAndEndsAfterItsLastOrder) {
    fs::path file = sourceDir() / "data/module.mod";
    ASSERT_TRUE(fs::exists(file)) << file;
    fs::path dir = scratchDir("play-show-module");
    Played run = play(toWav(file, dir / "m.wav", std::nullopt));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.error;
    EXPECT_TRUE(run.result.passComplete);
    std::set<std::pair<int, int>> seen;
    bool repeatedInPass = false;
    for (const host::PlayStatus& s : run.rows) repeatedInPass |= !seen.insert({s.order, s.row}).second;
    EXPECT_TRUE(repeatedInPass) << "its pattern loops play rows again within the pass";
    // Orders 0, 1, 2 in turn, and the pass ends as order 0 row 0 comes back.
    std::vector<int> orders;
    for (const host::PlayStatus& s : run.rows)
        if (orders.empty() || orders.back() != s.order) orders.push_back(s.order);
    EXPECT_EQ(orders, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(run.rows.back().row, 63);
    EXPECT_GT(run.result.played, run.rows.back().elapsed);
    fs::remove_all(dir);
}

TEST(PlayModules, InfoListsTheModuleAndItsSamples) {
    fs::path dir = scratchDir("play-info");
    ModuleBuilder m = tone("6CHN", 6);
    m.title("six of them").orders({0, 2, 1});
    m.sample(1, {1000, 70, 10, 1000}); // loop end held to the length; volume to 64
    m.sample(3, {150, 20, 0, 1, 0x0D}).sampleName(3, "snare");
    write(dir / "m.mod", m.bytes());
    auto r = runProcess({velquistPlay(), (dir / "m.mod").string(), "--info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "title:    six of them\n"
                     "tag:      6CHN\n"
                     "channels: 6\n"
                     "patterns: 3\n"
                     "orders:   3\n"
                     "length:   0:23.0\n" // 3 x 64 rows of 120 ms
                     "samples:\n"
                     "   1    2000 bytes  volume 64  finetune +0  loop 20-2000\n"
                     "   3     300 bytes  volume 20  finetune -3  one-shot  \"snare\"\n");
    EXPECT_TRUE(r.err.empty()) << r.err;
    fs::remove_all(dir);
}

// Hours of music keep their time: frames times picoseconds do not fit 64 bits past 418 s.
TEST(PlayModules, LongMusicKeepsItsTime) {
    fs::path dir = scratchDir("play-long");
    write(dir / "m.mod", tone().bytes());
    Played run = play(toWav(dir / "m.mod", "/dev/null", 430.0));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.error;
    EXPECT_NEAR(seconds(run.result.played), 430.0, 0.001);
    ASSERT_FALSE(run.rows.empty());
    EXPECT_NEAR(seconds(run.rows.back().elapsed), 430.0, 0.12);
    EXPECT_NEAR(seconds(run.rows.back().position), 430.0, 0.12);
    auto r = runProcess({velquistPlay(), (dir / "m.mod").string(), "--seconds", "430", "--wav", "/dev/null"});
    EXPECT_NE(r.err.find("velquist-play: played 7:10.0\n"), std::string::npos) << r.err;
    fs::remove_all(dir);
}

// Files play one after the other with the same options; one that does not load is said and the
// others play, and the exit code tells that one failed.
TEST(PlayModules, SeveralFilesPlayOneAfterTheOther) {
    fs::path dir = scratchDir("play-several");
    ModuleBuilder first = tone(), second = tone();
    first.title("first");
    second.title("second").orders({0, 1});
    write(dir / "a.mod", first.bytes());
    write(dir / "b.mod", second.bytes());
    write(dir / "bad.mod", std::vector<std::uint8_t>(2000, 'a'));
    auto r = runProcess({velquistPlay(), (dir / "a.mod").string(), (dir / "bad.mod").string(), (dir / "b.mod").string(),
                         "--seconds", "0.3"},
                        {{"SDL_AUDIODRIVER=dummy"}});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::size_t a = r.err.find("first  0:00.3\n"), bad = r.err.find("bad.mod: not a module this player knows"),
                b = r.err.find("second  0:00.3\n");
    ASSERT_NE(a, std::string::npos) << r.err;
    ASSERT_NE(bad, std::string::npos) << r.err;
    ASSERT_NE(b, std::string::npos) << r.err;
    EXPECT_LT(a, bad);
    EXPECT_LT(bad, b);
    std::size_t played = 0;
    for (std::size_t at = r.err.find("played 0:00.3\n"); at != std::string::npos;
         at = r.err.find("played 0:00.3\n", at + 1))
        ++played;
    EXPECT_EQ(played, 2u) << r.err;

    auto info = runProcess({velquistPlay(), (dir / "a.mod").string(), (dir / "b.mod").string(), "--info"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out.rfind("file:     " + (dir / "a.mod").string() + "\ntitle:    first\n", 0), 0u) << info.out;
    EXPECT_NE(info.out.find("\n\nfile:     " + (dir / "b.mod").string() + "\ntitle:    second\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("orders:   2\n"), std::string::npos) << info.out;
    fs::remove_all(dir);
}

// On a terminal the status line is redrawn in place at every row.
TEST(PlayModules, OnATerminalTheStatusLineIsRedrawnInPlace) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to give it a terminal";
    fs::path dir = scratchDir("play-terminal");
    write(dir / "m.mod", tone().bytes());
    std::string command =
        velquistPlay() + " " + (dir / "m.mod").string() + " --seconds 1.5 --wav " + (dir / "m.wav").string() + " 2>&1";
    auto r = runProcess({"script", "-qefc", command, (dir / "typescript").string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // 1.5 s at 120 ms a row, the first at once: rows 0 to 12, each drawn over the last, after the
    // title and the length of the music asked for.
    EXPECT_EQ(r.out.rfind("(no title)  0:01.5\r\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\rorder   0  pattern   0  row  0  speed  6  tempo 125  0:00.0 / 0:01.5"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\rorder   0  pattern   0  row 12  speed  6  tempo 125  0:01.4 / 0:01.5"), std::string::npos)
        << r.out;
    std::size_t draws = 0;
    for (std::size_t at = r.out.find("\rorder"); at != std::string::npos; at = r.out.find("\rorder", at + 1)) ++draws;
    EXPECT_EQ(draws, 13u) << r.out;
    EXPECT_EQ(r.out.find("\norder"), std::string::npos) << r.out;
    fs::remove_all(dir);
}

// On a terminal the keys reach the player, Ctrl-C stops it with 130, and on every way out, the
// failures before any music included, the terminal is left as it was found: while the music plays
// it reads keys one at a time without echo, and Ctrl-C still sends its signal.
TEST(PlayModules, OnATerminalTheKeysStopThePlayerAndTheTerminalIsLeftAsFound) {
    fs::path dir = scratchDir("play-keys");
    write(dir / "m.mod", tone().bytes()); // 64 rows: 7.7 s
    ModuleBuilder other = tone();
    other.title("the second");
    write(dir / "second.mod", other.bytes());
    write(dir / "bad.mod", std::vector<std::uint8_t>(2000, 'a'));
    const std::string m = (dir / "m.mod").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string driver;
        std::vector<Typed> typing;
        int exitCode;
        std::string said;
    };
    const Case cases[] = {
        {"Ctrl-C", {m}, "dummy", {{"row  2", "\x03"}}, 130, "velquist-play: interrupted"},
        {"q", {m}, "dummy", {{"row  2", "q"}}, 0, ", stopped by the listener"},
        {"n, then q",
         {m, (dir / "second.mod").string()},
         "dummy",
         {{"row  2", "n"}, {"the second", "q"}},
         0,
         "and on to the next file"},
        {"no audio device", {m}, "no-such-driver", {}, 1, "velquist-play: no audio device ("},
        {"not a module", {(dir / "bad.mod").string()}, "dummy", {}, 1, "not a module this player knows"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{velquistPlay()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        TerminalRun r = runOnTerminal(argv, {"SDL_AUDIODRIVER=" + c.driver}, c.typing);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.screen;
        EXPECT_NE(r.screen.find(c.said), std::string::npos) << c.what << ": " << r.screen;
        EXPECT_TRUE(sameTerminal(r.after, r.before)) << c.what;
        EXPECT_TRUE(r.before.c_lflag & ECHO) << c.what;
        if (c.typing.empty()) continue;
        EXPECT_EQ(r.during.c_lflag & (ECHO | ICANON), 0u) << c.what;
        EXPECT_TRUE(r.during.c_lflag & ISIG) << c.what;
        EXPECT_NE(r.screen.find("keys: Space pause, Left/Right order entry, n next file, q quit"), std::string::npos)
            << c.what;
        // Well before the song's end (7.7 s).
        std::size_t at = r.screen.find("velquist-play: played 0:0");
        if (c.exitCode == 0) {
            ASSERT_NE(at, std::string::npos) << c.what << ": " << r.screen;
            EXPECT_LT(r.screen[at + 25], '5') << c.what << ": " << r.screen;
        }
    }
    fs::remove_all(dir);
}

} // namespace
