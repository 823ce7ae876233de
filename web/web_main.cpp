// The show in a web page. The machine and the program are built as the native front-ends build
// them; frames and sound go to the page's script, and the program is held back (the browser gets
// its turn) whenever it has run further ahead of what the viewer hears than the page allows.
// A run may begin later in the show: it then runs from the start without pictures, sound or
// waits up to that moment, as the native --start-at does, and the page may stop a run at any frame.
#include "graphics/display.h"
#include "host/machine_setup.h"
#include "native/show.h"
#include "shell/sequence.h"

#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The page's side, in index.html: Module.page.
EM_JS(void, pageFrame, (const std::uint8_t* rgb, int width, int height, double index, double seconds, double busyMs),
      { Module.page.frame(rgb, width, height, index, seconds, busyMs); });
EM_JS(void, pageAudio, (const float* samples, int frames, int rate, double startSeconds),
      { Module.page.audio(samples, frames, rate, startSeconds); });
EM_JS(void, pagePart, (const char* label, double seconds), { Module.page.part(UTF8ToString(label), seconds); });
EM_JS(int, pageMustWait, (double seconds, int skipping), { return Module.page.mustWait(seconds, !!skipping) ? 1 : 0; });
// Returns 1 when the page wants the run to stop.
EM_ASYNC_JS(int, pageWait, (double seconds, int skipping),
            { return (await Module.page.wait(seconds, !!skipping)) ? 1 : 0; });
EM_JS(void, pageEnded, (int exitCode, const char* closingLine),
      { Module.page.ended(exitCode, UTF8ToString(closingLine)); });

namespace {

double seconds(pc::Time t) { return double(t) / double(pc::kSecond); }

// Where a run begins to be shown: at a moment of the show, or where an effect begins.
struct Start {
    pc::Time at = 0;
    int chapter = -1; // index in the show's sequence, or none
};

class PageHost {
  public:
    PageHost(pc::Machine& machine, Start start) : m_(machine), start_(start) {
        skipping_ = start.at > 0 || start.chapter >= 0;
        m_.vga().setFrameSink([this](const pc::Frame& f) { onFrame(f); });
        m_.setMarkerSink([this](std::string_view label, pc::Time t) { onMarker(label, t); });
        if (pc::Gf1* card = m_.card())
            card->setAudioSink([this](std::span<const std::int16_t> s, std::uint32_t rate) { onAudio(s, rate); });
    }

    int run(native::Show& show) {
        resumed_ = emscripten_get_now();
        int code = show.run();
        if (code < 0) return code; // stopped by the page
        flushAudio();
        // The screen the program left, shown once its moment's sound has played.
        pc::Frame last;
        last.time = m_.now();
        m_.vga().drawCurrentPicture(last);
        pageFrame(last.rgb.data(), last.width, last.height, -1, seconds(last.time), 0);
        pageEnded(code, host::closingLineOf(m_).c_str());
        return code;
    }

  private:
    void onMarker(std::string_view label, pc::Time t) {
        if (label == graphics::kRetraceNote) return;
        if (skipping_ && start_.chapter >= 0 && label == shell::kSequence[std::size_t(start_.chapter)].entry)
            skipping_ = false;
        pagePart(std::string(label).c_str(), seconds(t));
    }

    void onFrame(const pc::Frame& f) {
        if (skipping_ && start_.chapter < 0 && f.time >= start_.at) skipping_ = false;
        double busy = emscripten_get_now() - resumed_;
        if (!skipping_) {
            flushAudio();
            pageFrame(f.rgb.data(), f.width, f.height, double(f.index), seconds(f.time), busy);
        }
        if (pageMustWait(seconds(f.time), skipping_) && pageWait(seconds(f.time), skipping_)) m_.requestHalt();
        resumed_ = emscripten_get_now();
    }

    // Sound goes to the page a frame's worth at a time, each block stamped with the virtual time of
    // its first sample so that the page knows which moment it is playing. What plays while the
    // run skips is not heard.
    void onAudio(std::span<const std::int16_t> samples, std::uint32_t rate) {
        if (skipping_) return;
        if (rate != rate_) flushAudio();
        if (audio_.empty()) audioStart_ = m_.now() - pc::cyclesToTime(samples.size() / 2, rate);
        rate_ = rate;
        for (std::int16_t s : samples) audio_.push_back(float(s) / 32768.0f);
    }

    void flushAudio() {
        if (audio_.empty()) return;
        pageAudio(audio_.data(), int(audio_.size() / 2), int(rate_), seconds(audioStart_));
        audio_.clear();
    }

    pc::Machine& m_;
    Start start_;
    bool skipping_ = false;
    std::vector<float> audio_;
    pc::Time audioStart_ = 0;
    std::uint32_t rate_ = 0;
    double resumed_ = 0; // when the program last got the processor back, in milliseconds
};

} // namespace

// The effects as the page lists them: one line each, the marker's label, a tab, the name to show.
extern "C" EMSCRIPTEN_KEEPALIVE const char* velquist_chapters() {
    static const std::string list = [] {
        std::string s;
        for (const shell::Effect& e : shell::kSequence)
            s.append(e.entry).append("\t").append(e.displayName).append("\n");
        return s;
    }();
    return list.c_str();
}

// The show's length in seconds, for the page's time and seek bar.
extern "C" EMSCRIPTEN_KEEPALIVE double velquist_length() { return double(shell::showMilliseconds()) / 1000; }

// Runs the whole show once, shown from `startSeconds` into it or from the start of effect
// `startChapter` (-1: none); returns the exit code, or -1 when the page stopped it.
extern "C" EMSCRIPTEN_KEEPALIVE int velquist_run(double startSeconds, int startChapter) {
    Start start;
    start.at = pc::Time(std::max(0.0, startSeconds) * double(pc::kSecond));
    if (startChapter >= 0 && startChapter < int(shell::kSequence.size())) start.chapter = startChapter;
    // The card at 220h, as the native show has it; on the heap, as the machine is 1.85 MB.
    auto machine = std::make_unique<pc::Machine>(host::makeMachineConfig({}));
    PageHost host(*machine, start);
    native::Show show(*machine);
    return host.run(show);
}
