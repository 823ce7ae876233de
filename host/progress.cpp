/*
 * Reports progress in one of two ways, chosen once by whether the output is a terminal: a bar
 * redrawn in place, or a line whenever the part changes. Callers repeat update() and close with
 * finish(); drawn_ tells interrupt() whether a bar needs its line ended.
 */
#include "host/progress.h"

#include <algorithm>
#include <unistd.h>

namespace host {

Progress::Progress(std::FILE* out, std::uint64_t totalFrames)
    : out_(out), terminal_(::isatty(::fileno(out))), total_(totalFrames) {}

void Progress::draw(std::uint64_t frames, const std::string& part) {
    constexpr int kWidth = 30;
    std::uint64_t shown = std::min(frames, total_);
    // 450 of 900 frames fill 450 * 30 / 900 = 15 places. The clamp above keeps the bar within its
    // width, and a total of 0 shows it full.
    int filled = total_ ? int(shown * kWidth / total_) : kWidth;
    std::string bar(std::size_t(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(out_, "\r[%s] %5llu/%llu frames  %-18s", bar.c_str(), static_cast<unsigned long long>(frames),
                 static_cast<unsigned long long>(total_), part.c_str());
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
