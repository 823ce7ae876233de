#include "host/progress.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace host {

namespace {

constexpr int kBarWidth = 30;

std::string minutesAndSeconds(double seconds) {
    auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace

Progress::Progress(std::FILE* out, std::uint64_t totalFrames, int columns)
    : out_(out), terminal_(columns > 0 || ::isatty(::fileno(out))), columns_(columns), total_(totalFrames) {}

Progress::~Progress() { interrupt(); }

// The terminal's width now (it may have been resized), 80 where it does not say.
int Progress::columns() const {
    if (columns_ > 0) return columns_;
    winsize size{};
    if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The line is cut to one column less than the terminal's width, as a line that filled it would
// wrap and the carriage return would then redraw only its last row; the rest of the row is
// erased, so a shorter line leaves nothing of a longer one behind.
void Progress::draw(std::uint64_t frames, const std::string& part) {
    std::uint64_t shown = std::min(frames, total_);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string times = minutesAndSeconds(elapsed);
    if (shown > 0 && elapsed >= 1)
        times += ", " + minutesAndSeconds(elapsed * double(total_ - shown) / double(shown)) + " left";
    std::string tail = " " + std::to_string(frames) + "/" + std::to_string(total_) + " frames " + times + "  " + part;

    int width = columns() - 1;
    int barWidth = std::clamp(width - 2 - int(tail.size()), 0, kBarWidth);
    std::string line;
    if (barWidth >= 10) {
        int filled = total_ ? int(shown * std::uint64_t(barWidth) / total_) : barWidth;
        line =
            "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(barWidth - filled), '.') + "]" + tail;
    } else {
        line = tail.substr(1);
    }
    if (int(line.size()) > width) line.resize(std::size_t(std::max(width, 0)));
    std::fprintf(out_, "\r%s\x1b[K", line.c_str());
    std::fflush(out_);
    drawn_ = true;
}

void Progress::interrupt() {
    if (drawn_) std::fputc('\n', out_);
    drawn_ = false;
}

void Progress::update(std::uint64_t frames, const std::string& part) {
    if (!terminal_) {
        if (part != part_) {
            std::fprintf(out_, "frame %llu: %s\n", static_cast<unsigned long long>(frames), part.c_str());
            part_ = part;
        }
        return;
    }
    auto now = std::chrono::steady_clock::now();
    // A new part is drawn at once; the same part waits 100 ms between drawings.
    if (part == part_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    part_ = part;
    lastDraw_ = now;
    draw(frames, part);
}

void Progress::finish(std::uint64_t frames) {
    if (terminal_) {
        draw(frames, "done");
        std::fputc('\n', out_);
        drawn_ = false;
    } else {
        std::fprintf(out_, "frame %llu: done\n", static_cast<unsigned long long>(frames));
    }
}

} // namespace host
