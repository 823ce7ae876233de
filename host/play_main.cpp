// velquist-play: plays a tracker module with the show's player library, on the virtual PC.
#include "host/module_player.h"
#include "host/play_options.h"
#include "host/signals.h"

#include <cstdio>
#include <unistd.h>

namespace {

std::string formatTime(pc::Time t) {
    long long tenths = t / (pc::kSecond / 10);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

// The status line: redrawn in place at every row on a terminal, one line per order entry elsewhere.
class StatusLine {
  public:
    StatusLine() : terminal_(::isatty(STDERR_FILENO)) {}
    void show(const host::PlayStatus& s) {
        char text[128];
        std::snprintf(text, sizeof text, "order %3d  pattern %3d  row %2d  speed %2d  tempo %3d  %s", s.order,
                      s.pattern, s.row, s.speed, s.tempo, formatTime(s.elapsed).c_str());
        if (terminal_) {
            std::fprintf(stderr, "\r%s", text);
            drawn_ = true;
        } else if (s.order != lastOrder_) {
            std::fprintf(stderr, "%s\n", text);
        }
        lastOrder_ = s.order;
    }
    void end() {
        if (drawn_) std::fputc('\n', stderr);
    }

  private:
    bool terminal_;
    bool drawn_ = false;
    int lastOrder_ = -1;
};

} // namespace

int main(int argc, char** argv) {
    host::PlayCommandLine command = host::parsePlayOptions(argc, argv, VELQUIST_VERSION);
    if (!command.run) {
        std::fputs(command.out.c_str(), stdout);
        std::fputs(command.err.c_str(), stderr);
        return command.exitCode;
    }
    const host::PlayOptions& o = command.options;

    host::installStopSignals();
    StatusLine status;
    host::PlayResult r;
    try {
        r = host::playModule(o, [&](const host::PlayStatus& s) { status.show(s); });
    } catch (const std::exception& e) {
        status.end();
        std::fprintf(stderr, "velquist-play: %s\n", e.what());
        return 1;
    }
    status.end();
    if (r.exitCode) {
        std::fprintf(stderr, "velquist-play: %s\n", r.error.c_str());
        return r.exitCode;
    }
    if (o.info) {
        std::fputs(r.info.c_str(), stdout);
        return 0;
    }
    if (!r.warning.empty()) std::fprintf(stderr, "velquist-play: %s\n", r.warning.c_str());
    std::fprintf(stderr, "velquist-play: played %s%s\n", formatTime(r.played).c_str(),
                 r.songHalted     ? ", to the row where the song sets speed 0"
                 : r.passComplete ? ", one pass through the song"
                                  : "");
    if (r.underruns)
        std::fprintf(stderr, "velquist-play: the sound ran dry %llu times\n",
                     static_cast<unsigned long long>(r.underruns));
    return 0;
}
