// velquist-play: plays a tracker module with the show's player library, on the virtual PC.
#include "host/module_player.h"
#include "host/signals.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <unistd.h>

namespace {

std::string formatTime(pc::Time t) {
    long long tenths = t / (pc::kSecond / 10);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

// The status line: redrawn in place on a terminal, one line per order entry elsewhere.
class StatusLine {
  public:
    StatusLine() : terminal_(::isatty(STDERR_FILENO)) {}
    void show(const host::PlayStatus& s) {
        char text[128];
        std::snprintf(text, sizeof text, "order %3d  pattern %3d  row %2d  speed %2d  tempo %3d  %s", s.order, s.pattern,
                      s.row, s.speed, s.tempo, formatTime(s.elapsed).c_str());
        if (terminal_) {
            if (s.row == lastRow_ && s.order == lastOrder_) return;
            std::fprintf(stderr, "\r%s", text);
            drawn_ = true;
        } else if (s.order != lastOrder_) {
            std::fprintf(stderr, "%s\n", text);
        }
        lastRow_ = s.row;
        lastOrder_ = s.order;
    }
    void end() {
        if (drawn_) std::fputc('\n', stderr);
    }

  private:
    bool terminal_;
    bool drawn_ = false;
    int lastRow_ = -1, lastOrder_ = -1;
};

} // namespace

int main(int argc, char** argv) {
    host::PlayOptions o;
    CLI::App app{"velquist-play: plays a tracker module (.mod) through the player library, on a virtual PC with a "
                 "GF1 card.",
                 "velquist-play"};
    app.set_version_flag("--version", std::string("velquist-play ") + VELQUIST_VERSION);
    std::string file, timing = "pit", wav;
    app.add_option("FILE", file, "The module file")->required();
    app.add_option("--offset", o.offset, "The module starts N bytes into FILE (default 0)")->option_text("N");
    app.add_option("--timing", timing, "Timing source: pit, card or external:RATE (RATE 2-255 calls a second; default pit)");
    app.add_option("--volume", o.volume, "Master volume 0-64 (default 64)")->check(CLI::Range(0, 64));
    double seconds = 0;
    app.add_option("--seconds", seconds, "Stop after S seconds (default: one pass through the song, at most 20 minutes)")
        ->option_text("S")
        ->check(CLI::Range(0.0, 24 * 3600.0));
    app.add_option("--card-memory-kb", o.cardMemoryKb, "Card memory: 256, 512, 768 or 1024 (default 1024)")
        ->check(CLI::IsMember({256u, 512u, 768u, 1024u}));
    app.add_option("--wav", wav, "Render to FILE as fast as possible instead of playing")->option_text("FILE");
    app.add_flag("--info", o.info, "Print the module's title, tag, channels, patterns, length and samples, and exit");
    try {
        app.parse(argc, argv);
        if (timing == "pit") {
            o.timing = host::TimingSource::Pit;
        } else if (timing == "card") {
            o.timing = host::TimingSource::Card;
        } else if (timing.rfind("external:", 0) == 0) {
            std::string rate = timing.substr(9);
            if (rate.empty() || rate.find_first_not_of("0123456789") != std::string::npos || rate.size() > 3 ||
                std::stoi(rate) < 2 || std::stoi(rate) > 255)
                throw CLI::ValidationError("--timing", "external:RATE needs a RATE from 2 to 255");
            o.timing = host::TimingSource::External;
            o.externalRate = std::stoi(rate);
        } else {
            throw CLI::ValidationError("--timing", "must be pit, card or external:RATE");
        }
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::printf("velquist-play %s\n", VELQUIST_VERSION);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velquist-play: %s (see --help)\n", e.what());
        return 2;
    }
    o.file = file;
    if (app.count("--seconds")) o.seconds = seconds;
    if (!wav.empty()) o.wav = wav;

    host::installStopSignals();
    StatusLine status;
    host::PlayResult r;
    try {
        r = host::playModule(o, [&](const host::PlayStatus& s) {
            if (!o.info) status.show(s);
        });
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
    if (o.info) std::fputs(r.info.c_str(), stdout);
    if (r.underruns) std::fprintf(stderr, "velquist-play: the sound ran dry %llu times\n",
                                  static_cast<unsigned long long>(r.underruns));
    return 0;
}
