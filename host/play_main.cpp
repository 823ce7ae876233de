// velquist-play: plays tracker modules, one after the other, with the show's player library, on the virtual PC.
#include "host/module_player.h"
#include "host/option_values.h"
#include "host/output_file.h"
#include "host/play_options.h"
#include "host/signals.h"

#include <cstdio>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Counts in whole tenths and drops the rest: 75.48 s is 754 tenths, so 754 / 600 = 1 minute, 75 %
// 60 = 15 seconds and tenth 4 give "1:15.4". Minutes run on past 59, as there is no hours field.
std::string formatTime(pc::Time t) {
    long long tenths = t / (pc::kSecond / 10);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

// The status line: the title and the music's length, then redrawn in place at every row on a
// terminal; one line per order entry elsewhere.
class StatusLine {
  public:
    explicit StatusLine(bool keys) : terminal_(::isatty(STDERR_FILENO)), keys_(keys) {}
    void start(const host::ModuleSummary& summary) {
        total_ = summary.total;
        drawn_ = paused_ = false;
        lastOrder_ = -1;
        std::fprintf(stderr, "%s%s%s\n", summary.title.empty() ? "(no title)" : summary.title.c_str(),
                     total_ ? "  " : "", total_ ? formatTime(total_).c_str() : "");
        if (terminal_ && keys_) std::fputs("keys: Space pause, Left/Right order entry, n next file, q quit\n", stderr);
    }
    void show(const host::PlayStatus& s) {
        char text[160];
        std::snprintf(text, sizeof text, "order %3d  pattern %3d  row %2d  speed %2d  tempo %3d  %s / %s", s.order,
                      s.pattern, s.row, s.speed, s.tempo, formatTime(s.position).c_str(), formatTime(total_).c_str());
        if (terminal_) {
            std::fprintf(stderr, "\r%s%s", text, paused_ ? "  (paused)" : "          ");
            drawn_ = true;
        } else if (s.order != lastOrder_) {
            std::fprintf(stderr, "%s\n", text);
        }
        lastOrder_ = s.order;
        last_ = s;
    }
    void pause(bool paused) {
        paused_ = paused;
        if (terminal_ && drawn_) show(last_);
    }
    void end() {
        if (drawn_) std::fputc('\n', stderr);
        drawn_ = false;
    }

  private:
    bool terminal_;
    bool keys_;
    bool drawn_ = false;
    bool paused_ = false;
    int lastOrder_ = -1;
    pc::Time total_ = 0;
    host::PlayStatus last_;
};

// Keys on a terminal while the music plays: Space pauses, Left and Right step through the order
// entries, n goes on to the next file, q quits. The terminal is read a key at a time, without
// echo, for as long as this lives, and is left as it was found; Ctrl-C still sends its signal.
class Keys {
  public:
    Keys() {
        active_ = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved_) == 0;
        if (!active_) return;
        termios raw = saved_;
        raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    ~Keys() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;

    host::PlayRequest poll() {
        if (!active_) return host::PlayRequest::none;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return host::PlayRequest::none;
        char key[8];
        ssize_t n = ::read(STDIN_FILENO, key, sizeof key);
        if (n <= 0) return host::PlayRequest::none;
        if (key[0] == ' ') return host::PlayRequest::pause;
        if (key[0] == 'q' || key[0] == 'Q') return host::PlayRequest::quit;
        if (key[0] == 'n' || key[0] == 'N') return host::PlayRequest::nextFile;
        if (n >= 3 && key[0] == '\x1b' && key[1] == '[') {
            if (key[2] == 'D') return host::PlayRequest::previousOrder;
            if (key[2] == 'C') return host::PlayRequest::nextOrder;
        }
        return host::PlayRequest::none;
    }

  private:
    termios saved_{};
    bool active_ = false;
};

// The last line of a file played.
void sayPlayed(const host::PlayOptions& o, const host::PlayResult& r) {
    if (!r.warning.empty()) std::fprintf(stderr, "velquist-play: %s\n", r.warning.c_str());
    std::fprintf(stderr, "velquist-play: played %s%s\n", formatTime(r.played).c_str(),
                 r.quit           ? ", stopped by the listener"
                 : r.skipped      ? ", and on to the next file"
                 : r.songHalted   ? ", to the row where the song stops"
                 : r.passComplete ? (o.repeat ? ", the song and its repeats" : ", one pass through the song")
                                  : "");
    if (r.underruns)
        std::fprintf(stderr, "velquist-play: the sound ran dry %llu times\n",
                     static_cast<unsigned long long>(r.underruns));
}

} // namespace

int main(int argc, char** argv) {
    host::reserveStandardDescriptors();
    host::PlayCommandLine command = host::parsePlayOptions(argc, argv, VELQUIST_VERSION);
    if (!command.run) {
        std::fputs(command.out.c_str(), stdout);
        std::fputs(command.err.c_str(), stderr);
        return command.exitCode;
    }
    host::PlayOptions o = command.options;

    host::installStopSignals();
    // Keys steer music that is heard; a render to a file runs by itself. They last for all the
    // files, and every return below gives the terminal back as it was.
    std::optional<Keys> keys;
    if (!o.wav && !o.info) keys.emplace();
    StatusLine status(keys.has_value());
    host::PlayHooks hooks;
    hooks.onStart = [&](const host::ModuleSummary& s) { status.start(s); };
    hooks.onStatus = [&](const host::PlayStatus& s) { status.show(s); };
    hooks.onPause = [&](bool paused) { status.pause(paused); };
    if (keys) hooks.poll = [&] { return keys->poll(); };

    int exitCode = 0;
    for (std::size_t i = 0; i < command.files.size(); ++i) {
        o.file = command.files[i];
        host::PlayResult r;
        try {
            r = host::playModule(o, hooks);
        } catch (const host::Interrupted& e) {
            status.end();
            std::fputs("velquist-play: interrupted\n", stderr);
            return 128 + e.signal;
        } catch (const std::exception& e) {
            status.end();
            std::fprintf(stderr, "velquist-play: %s\n", host::oneLine(e.what()).c_str());
            return 1;
        }
        status.end();
        if (r.exitCode) {
            std::fprintf(stderr, "velquist-play: %s\n", host::oneLine(r.error).c_str());
            // Interrupted, or no output to play to: the files after this one would fare alike.
            if (r.exitCode != 1 || r.outputFailed) return r.exitCode;
            exitCode = 1;
            continue;
        }
        if (o.info) {
            try {
                if (command.files.size() > 1)
                    host::writeStandardOutput((i ? "\nfile:     " : "file:     ") + o.file.string() + "\n");
                host::writeStandardOutput(r.info);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "velquist-play: %s\n", e.what());
                return 1;
            }
            continue;
        }
        sayPlayed(o, r);
        if (r.quit) break;
    }
    return exitCode;
}
