// The show in a web page. The machine and the program are built as the native front-ends build
// them; frames and sound go to the page's script, and the program is held back (the browser gets
// its turn) whenever it has run further ahead of what the viewer hears than the page allows.
#include "host/machine_setup.h"
#include "native/show.h"

#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

// The page's side, in index.html: Module.page.
EM_JS(void, pageFrame,
      (const std::uint8_t* rgba, const std::uint8_t* rgb, int width, int height, double index, double seconds,
       double busyMs),
      { Module.page.frame(rgba, rgb, width, height, index, seconds, busyMs); });
EM_JS(void, pageAudio, (const float* samples, int frames, int rate, double startSeconds),
      { Module.page.audio(samples, frames, rate, startSeconds); });
EM_JS(void, pagePart, (const char* label), { Module.page.part(UTF8ToString(label)); });
EM_JS(int, pageMustWait, (double seconds), { return Module.page.mustWait(seconds) ? 1 : 0; });
EM_ASYNC_JS(void, pageWait, (double seconds), { await Module.page.wait(seconds); });
EM_JS(void, pageEnded, (int exitCode, const char* closingLine),
      { Module.page.ended(exitCode, UTF8ToString(closingLine)); });

namespace {

double seconds(pc::Time t) { return double(t) / double(pc::kSecond); }

class PageHost {
  public:
    explicit PageHost(pc::Machine& machine) : m_(machine) {
        m_.vga().setFrameSink([this](const pc::Frame& f) { onFrame(f); });
        m_.setMarkerSink([](std::string_view label, pc::Time) { pagePart(std::string(label).c_str()); });
        if (pc::Gf1* card = m_.card())
            card->setAudioSink([this](std::span<const std::int16_t> s, std::uint32_t rate) { onAudio(s, rate); });
    }

    int run(native::Show& show) {
        resumed_ = emscripten_get_now();
        int code = show.run();
        flushAudio();
        // The screen the program left, shown once its moment's sound has played.
        pc::Frame last;
        last.time = m_.now();
        m_.vga().drawCurrentPicture(last);
        handOver(last, -1, 0);
        pageEnded(code, host::closingLineOf(m_).c_str());
        return code;
    }

  private:
    void onFrame(const pc::Frame& f) {
        double busy = emscripten_get_now() - resumed_;
        flushAudio();
        handOver(f, double(f.index), busy);
        if (pageMustWait(seconds(f.time))) pageWait(seconds(f.time));
        resumed_ = emscripten_get_now();
    }

    void handOver(const pc::Frame& f, double index, double busyMs) {
        std::size_t pixels = std::size_t(f.width) * std::size_t(f.height);
        rgba_.resize(pixels * 4);
        for (std::size_t i = 0; i < pixels; ++i) {
            rgba_[4 * i + 0] = f.rgb[3 * i + 0];
            rgba_[4 * i + 1] = f.rgb[3 * i + 1];
            rgba_[4 * i + 2] = f.rgb[3 * i + 2];
            rgba_[4 * i + 3] = 0xFF;
        }
        pageFrame(rgba_.data(), f.rgb.data(), f.width, f.height, index, seconds(f.time), busyMs);
    }

    // Sound goes to the page a frame's worth at a time, each block stamped with the virtual time of
    // its first sample so that the page knows which moment it is playing.
    void onAudio(std::span<const std::int16_t> samples, std::uint32_t rate) {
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
    std::vector<std::uint8_t> rgba_;
    std::vector<float> audio_;
    pc::Time audioStart_ = 0;
    std::uint32_t rate_ = 0;
    double resumed_ = 0; // when the program last got the processor back, in milliseconds
};

} // namespace

// Runs the whole show once; the page calls it after the start button's click.
extern "C" EMSCRIPTEN_KEEPALIVE int velquist_run() {
    pc::Machine machine(host::makeMachineConfig({})); // the card at 220h, as the native show has it
    PageHost host(machine);
    native::Show show(machine);
    return host.run(show);
}
