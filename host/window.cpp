#include "host/window.h"

#include "host/audio_output.h"
#include "host/signals.h"
#include "shell/show.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>

namespace host {

namespace {

// How far the emulation may run ahead of what is heard (or, without sound, of the wall clock).
constexpr pc::Time kLead = 80 * pc::kMillisecond;

// Set 1 scan codes of the keys a PC keyboard has, by SDL scancode.
std::uint8_t scanCodeOf(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return std::uint8_t(0x02 + (s - SDL_SCANCODE_1));
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return std::uint8_t(0x3B + (s - SDL_SCANCODE_F1));
    static const struct {
        SDL_Scancode sdl;
        std::uint8_t pc;
    } kTable[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
        {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
        {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
        {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
        {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
        {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
        {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D},
        {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31},
        {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_LALT, 0x38}, {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_UP, 0x48}, {SDL_SCANCODE_LEFT, 0x4B}, {SDL_SCANCODE_RIGHT, 0x4D}, {SDL_SCANCODE_DOWN, 0x50},
    };
    for (const auto& k : kTable)
        if (k.sdl == s) return k.pc;
    return 0;
}

bool isHotKey(const SDL_KeyboardEvent& k) {
    return k.keysym.scancode == SDL_SCANCODE_F11 ||
           (k.keysym.scancode == SDL_SCANCODE_RETURN && (k.keysym.mod & KMOD_ALT));
}

// An X server that offers no direct rendering (DRI2, DRI3, or NVIDIA's own GLX) draws OpenGL on
// the CPU, as a virtual frame buffer or a remote display does. There SDL's OpenGL renderer takes
// most of a tenth of a second to start, and longer to draw each frame, than its software renderer,
// which puts the picture straight into the window.
bool drawsOpenGlOnTheCpu([[maybe_unused]] SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(VELQUIST_HAVE_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
        int opcode = 0, event = 0, error = 0;
        if (XQueryExtension(info.info.x11.display, extension, &opcode, &event, &error)) return false;
    }
    return true;
#else
    return false;
#endif
}

class Window {
  public:
    Window(pc::Machine& machine, const WindowOptions& options) : session_(), m_(machine), options_(options) {}
    ~Window();
    void open();
    WindowResult run(shell::Show& show, ShowObserver& observer);

  private:
    void onFrame(const pc::Frame& frame);
    void onAudio(std::span<const std::int16_t> samples, std::uint32_t rate);
    void pace();
    bool pumpEvents(); // false when the window was closed
    void present(const pc::Frame& frame);
    void presentDue();
    pc::Time clock();
    pc::Time wallTime() const;
    void startClock();

    // Declared first so that it ends last: SDL shuts down after the audio device and the window.
    struct SdlSession {
        ~SdlSession() { SDL_Quit(); }
    } session_;
    pc::Machine& m_;
    WindowOptions options_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;

    AudioOutput audio_;
    pc::Time audioOrigin_ = -1; // virtual time of the first frame the device was given

    bool realTime_ = false; // from the first frame at or past --start-at
    pc::Time anchorVirtual_ = 0; // without sound: the virtual time at anchorWall_
    pc::Time anchorWall_ = 0;
    pc::Time lastHeard_ = -1;    // with sound: the last step of what the device has taken
    pc::Time lastHeardWall_ = 0;
    std::deque<pc::Frame> pending_;
    std::FILE* syncLog_ = nullptr;
    bool closed_ = false;
    bool lingering_ = false; // the program has ended; frames are only collected
};

Window::~Window() {
    if (syncLog_) std::fclose(syncLog_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
}

void Window::open() {
    if (options_.syncLog) {
        syncLog_ = std::fopen(options_.syncLog->c_str(), "w");
        if (!syncLog_) throw std::runtime_error("cannot write " + options_.syncLog->string());
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    // The window takes keys, never text: an empty compose table spares libX11 reading the
    // locale's thousands of compose sequences when SDL opens its input method.
    setenv("XCOMPOSEFILE", "/dev/null", 0);
#endif
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw NoDisplay(std::string("no display is available (") + SDL_GetError() + "); use --headless to render to files");
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("velquist", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * options_.scale,
                               480 * options_.scale, flags);
    if (!window_) throw NoDisplay(std::string("cannot open a window (") + SDL_GetError() + "); use --headless");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    if (drawsOpenGlOnTheCpu(window_)) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0"); // or SDL would draw its surface through OpenGL
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) throw NoDisplay(std::string("cannot draw in the window (") + SDL_GetError() + "); use --headless");
    SDL_RenderSetLogicalSize(renderer_, 640, 480); // 4:3, letterboxed in any window shape
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);

    if (pc::Gf1* card = m_.card(); card && !audio_.open(card->outputRateHz()))
        std::fprintf(stderr, "velquist: no audio device (%s); the show runs without sound\n", audio_.error().c_str());
}

void Window::startClock() {
    realTime_ = true;
    anchorVirtual_ = m_.now();
    anchorWall_ = wallTime();
}

// The virtual time the viewer is at: the moment whose sound is being heard, or the wall clock.
// The device takes its sound a buffer at a time: when the queue shrinks by a buffer, that buffer
// starts to play. So the moment being heard is a buffer behind what the queue has given up, and
// the wall clock carries it on from there until the next step.
pc::Time Window::clock() {
    pc::Time wall = wallTime();
    if (!audio_.isOpen() || audioOrigin_ < 0) return anchorVirtual_ + (wall - anchorWall_);
    pc::Time queued = pc::Time(audio_.queuedSeconds() * double(pc::kSecond));
    pc::Time heard = audioOrigin_ + pc::cyclesToTime(audio_.framesQueued(), audio_.rateHz()) - queued;
    if (heard != lastHeard_) {
        lastHeard_ = heard;
        lastHeardWall_ = wall;
    }
    pc::Time step = pc::Time(audio_.bufferSeconds() * double(pc::kSecond));
    return lastHeard_ - step + std::min(wall - lastHeardWall_, step);
}

pc::Time Window::wallTime() const {
    std::uint64_t ticks = SDL_GetPerformanceCounter();
    return pc::Time(double(ticks) / double(SDL_GetPerformanceFrequency()) * double(pc::kSecond));
}

void Window::onAudio(std::span<const std::int16_t> samples, std::uint32_t rate) {
    if (!audio_.isOpen() || !realTime_ || lingering_ || samples.empty()) return;
    if (audioOrigin_ < 0) audioOrigin_ = m_.now() - pc::cyclesToTime(samples.size() / 2, rate);
    audio_.play(samples, rate);
}

bool Window::pumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            closed_ = true;
            return false;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (isHotKey(e.key)) {
                if (e.type == SDL_KEYDOWN && !e.key.repeat) {
                    bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                }
            } else if (std::uint8_t code = scanCodeOf(e.key.keysym.scancode)) {
                m_.keyboard().press(e.type == SDL_KEYDOWN ? code : std::uint8_t(code | 0x80));
            }
            break;
        default:
            break;
        }
    }
    return true;
}

void Window::present(const pc::Frame& f) {
    if (!texture_ || f.width != textureWidth_ || f.height != textureHeight_) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
        textureWidth_ = f.width;
        textureHeight_ = f.height;
    }
    SDL_UpdateTexture(texture_, nullptr, f.rgb.data(), f.width * 3);
    SDL_RenderClear(renderer_);
    SDL_Rect whole{0, 0, 640, 480}; // 400-line modes stretched to 4:3, as a monitor shows them
    SDL_RenderCopy(renderer_, texture_, nullptr, &whole);
    SDL_RenderPresent(renderer_);
}

void Window::presentDue() {
    pc::Time now = clock();
    const pc::Frame* due = nullptr;
    while (!pending_.empty() && pending_.front().time <= now) {
        if (due) pending_.pop_front();
        due = &pending_.front();
        if (pending_.size() == 1 || pending_[1].time > now) break;
    }
    if (due) {
        if (syncLog_)
            std::fprintf(syncLog_, "%llu %lld %lld\n", static_cast<unsigned long long>(due->index),
                         static_cast<long long>(due->time / pc::kMicrosecond), static_cast<long long>(now / pc::kMicrosecond));
        present(*due);
        pending_.pop_front();
    }
}

// Waits until the emulation is no more than kLead ahead of the viewer, presenting frames as they
// fall due and counting the times the sound ran dry.
void Window::pace() {
    for (;;) {
        if (!pumpEvents() || stopSignal()) {
            m_.requestHalt();
            return;
        }
        audio_.checkUnderrun();
        presentDue();
        bool byAudio = audio_.isOpen() && audioOrigin_ >= 0;
        bool ahead = byAudio ? audio_.queuedSeconds() * double(pc::kSecond) > double(kLead) : m_.now() - clock() > kLead;
        if (!ahead) return;
        SDL_Delay(1);
    }
}

void Window::onFrame(const pc::Frame& f) {
    if (lingering_) {
        pending_.push_back(f);
        return;
    }
    // Real time starts with the first frame shown, and so does the sound: before its first picture
    // the machine is still starting DOS and the card is silent, and that silence, played first,
    // would only hold the picture back.
    if (!realTime_) {
        if (f.time < options_.startAt) {
            if ((f.index & 15) == 0 && (!pumpEvents() || stopSignal())) m_.requestHalt();
            return;
        }
        startClock();
    }
    pending_.push_back(f);
    while (pending_.size() > 8) pending_.pop_front();
    pace();
}

WindowResult Window::run(shell::Show& show, ShowObserver& observer) {
    observer.onFrame = [this](const pc::Frame& f) { onFrame(f); };
    observer.onAudio = [this](std::span<const std::int16_t> s, std::uint32_t r) { onAudio(s, r); };
    int code = show.run();

    WindowResult result;
    result.closed = closed_;
    result.signal = stopSignal();
    if (code >= 0) {
        // The program has ended on the text screen: keep the machine's clock going in real time so
        // the screen (and its cursor) is shown for the linger time, or until the window is closed.
        result.exitCode = code;
        result.closingLine = closingLineOf(m_);
        lingering_ = true;
        pc::Time end = m_.now() + pc::Time(options_.lingerSeconds * double(pc::kSecond));
        if (!realTime_) startClock();
        anchorVirtual_ = m_.now();
        anchorWall_ = wallTime();
        audioOrigin_ = -1;
        while (m_.now() < end && pumpEvents() && !stopSignal()) {
            m_.advanceTo(std::min(end, m_.now() + 10 * pc::kMillisecond));
            while (m_.now() > clock()) {
                presentDue();
                SDL_Delay(1);
            }
            presentDue();
        }
    }
    result.underruns = audio_.underruns();
    return result;
}

} // namespace

WindowResult runWindow(const MachineSettings& settings, const WindowOptions& options) {
    pc::Machine machine(makeMachineConfig(settings));
    ShowObserver observer(machine, false);
    std::unique_ptr<TraceWriter> trace;
    if (options.trace) {
        trace = std::make_unique<TraceWriter>(*options.trace);
        trace->attach(machine);
    }
    Window window(machine, options);
    window.open();
    shell::Show show(machine);
    WindowResult result = window.run(show, observer);
    if (trace && !result.signal) trace->commit(); // a window closed ends the show as its end does
    return result;
}

} // namespace host
