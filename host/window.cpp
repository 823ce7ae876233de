#include "host/window.h"

#include "host/audio_output.h"
#include "host/png_writer.h"
#include "host/signals.h"
#include "host/window_gl.h"
#include "native/show.h"

#include <SDL.h>
#if defined(VELQUIST_HAVE_X11)
#include <X11/Xlib.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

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

// Keys the window keeps for itself: they never reach the virtual PC.
enum class HostKey { none, fullscreen, quit, pause, mute, saveFrame };

HostKey hostKeyOf(const SDL_KeyboardEvent& k) {
    switch (k.keysym.scancode) {
    case SDL_SCANCODE_F11: return HostKey::fullscreen;
    case SDL_SCANCODE_RETURN: return (k.keysym.mod & KMOD_ALT) ? HostKey::fullscreen : HostKey::none;
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_Q: return HostKey::quit;
    case SDL_SCANCODE_SPACE:
    case SDL_SCANCODE_P:
    case SDL_SCANCODE_PAUSE: return HostKey::pause;
    case SDL_SCANCODE_M: return HostKey::mute;
    case SDL_SCANCODE_F12: return HostKey::saveFrame;
    default: return HostKey::none;
    }
}

constexpr const char* kKeys = "Esc quits, Space pauses, M mutes, F11 fullscreen, F12 saves the frame";

// An X server that offers no direct rendering (DRI2, DRI3, or NVIDIA's own GLX) draws OpenGL on
// the CPU, as a virtual frame buffer or a remote display does. There SDL's OpenGL renderer takes
// most of a tenth of a second to start, and longer to draw each frame, than its software renderer,
// which puts the picture straight into the window.
bool drawsOpenGlOnTheCpu() {
#if defined(VELQUIST_HAVE_X11)
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool direct = false;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
        int opcode = 0, event = 0, error = 0;
        direct = direct || XQueryExtension(display, extension, &opcode, &event, &error);
    }
    XCloseDisplay(display);
    return !direct;
#else
    return false;
#endif
}

// Standard error sent to /dev/null while it lives.
class QuietStderr {
  public:
    QuietStderr() : saved_(::dup(2)) {
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_;
};

// SDL's drivers that show nothing: it falls back to them where no display is reachable.
bool drawsNowhere(const char* driver) { return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0; }

// The window's size in screen pixels: `scale` times 640x480, or the largest whole multiple that
// fits the display's usable area (less the window's frame), or the largest 4:3 size that does.
SDL_Rect fittedSize(int scale, SDL_Rect usable, int frameWidth, int frameHeight) {
    int w = usable.w - frameWidth, h = usable.h - frameHeight;
    for (int k = scale; k >= 1; --k)
        if (640 * k <= w && 480 * k <= h) return {0, 0, 640 * k, 480 * k};
    Rect r = fourByThreeIn(std::max(w, 4), std::max(h, 3));
    return {0, 0, r.width, r.height};
}

class Window {
  public:
    Window(pc::Machine& machine, const WindowOptions& options) : session_(), m_(machine), options_(options) {}
    ~Window();
    void open();
    WindowResult run(native::Show& show, ShowObserver& observer);

  private:
    void onFrame(const pc::Frame& frame);
    void onAudio(std::span<const std::int16_t> samples, std::uint32_t rate);
    void pace();
    bool pumpEvents(); // false when the window was closed or the viewer quit
    void onHostKey(HostKey key);
    void setPaused(bool paused);
    void saveFrame();
    void updateTitle();
    void present(const pc::Frame& frame);
    void drawOnCpu(const pc::Frame& frame);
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
    Look look_ = Look::sharp;
    std::unique_ptr<GlPicture> gl_; // the GPU path; without it an SDL renderer shows what the CPU draws
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    PictureRenderer picture_;
    pc::Frame shown_; // the frame on the screen, drawn again when the window needs it
    bool haveShown_ = false;

    AudioOutput audio_;
    pc::Time audioOrigin_ = -1; // virtual time of the first frame the device was given

    bool realTime_ = false; // from the first frame at or past --start-at
    pc::Time anchorVirtual_ = 0; // without sound: the virtual time at anchorWall_
    pc::Time anchorWall_ = 0;
    pc::Time lastHeard_ = -1;    // with sound: the last step of what the device has taken
    pc::Time lastHeardWall_ = 0;
    bool paused_ = false;
    pc::Time pausedClock_ = 0, pausedWall_ = 0;
    std::deque<pc::Frame> pending_;
    std::FILE* syncLog_ = nullptr;
    bool closed_ = false;
    bool lingering_ = false; // the program has ended; frames are only collected
};

Window::~Window() {
    if (syncLog_) std::fclose(syncLog_);
    gl_.reset();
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
    const std::string noDisplay = "no display is available";
    auto given = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value && *value;
    };
    bool asked = given("SDL_VIDEODRIVER");
    {
        // With no display named, the display libraries that SDL tries in turn say so on standard
        // error, each in its own words, before the one line below.
        std::optional<QuietStderr> quiet;
        if (!asked && !given("DISPLAY") && !given("WAYLAND_DISPLAY")) quiet.emplace();
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            throw NoDisplay(noDisplay + " (" + SDL_GetError() + "); use --headless to render to files");
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (drawsNowhere(driver) && !asked)
        throw NoDisplay(noDisplay + " (SDL found only its " + driver + " driver, which shows nothing); use --headless to render to files");

    // The GPU draws the picture where the display renders OpenGL directly, or where SDL_RENDER_DRIVER
    // asks for it; the CPU does where it asks for another renderer, or OpenGL would be drawn in
    // software anyway (a virtual frame buffer, a remote display).
    const char* renderer = std::getenv("SDL_RENDER_DRIVER");
    bool onCpu = drawsOpenGlOnTheCpu();
    bool tryGpu = renderer && *renderer ? std::strcmp(renderer, "opengl") == 0 : !onCpu && !drawsNowhere(driver);

    SDL_Rect usable{0, 0, 640 * options_.scale, 480 * options_.scale};
    SDL_GetDisplayUsableBounds(0, &usable);
    SDL_Rect size = fittedSize(options_.scale, usable, 0, 0);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (tryGpu ? SDL_WINDOW_OPENGL : 0);
    if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("velquist", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h, flags);
    if (!window_) throw NoDisplay(std::string("cannot open a window (") + SDL_GetError() + "); use --headless");
    // The frame around the window is known once it is open: the whole must fit too.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!options_.fullscreen && SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0) {
        SDL_Rect framed = fittedSize(options_.scale, usable, left + right, top + bottom);
        if (framed.w != size.w) {
            SDL_SetWindowSize(window_, framed.w, framed.h);
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
    }
    SDL_ShowCursor(options_.fullscreen ? SDL_DISABLE : SDL_ENABLE);

    if (tryGpu) {
        std::string why;
        gl_ = GlPicture::create(window_, why);
        if (!gl_) std::fprintf(stderr, "velquist: no OpenGL picture (%s); the CPU draws it\n", why.c_str());
    }
    if (!gl_) {
        if (onCpu && !(renderer && *renderer)) {
            SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0"); // or SDL would draw its surface through OpenGL
        }
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) throw NoDisplay(std::string("cannot draw in the window (") + SDL_GetError() + "); use --headless");
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
    }
    // The CRT look where the GPU draws it at any size in time; the sharp one where the CPU draws.
    look_ = options_.look.value_or(gl_ ? Look::crt : Look::sharp);
    updateTitle();

    if (pc::Gf1* card = m_.card(); card && !audio_.open(card->outputRateHz()))
        std::fprintf(stderr, "velquist: no audio device (%s); the show runs without sound\n", audio_.error().c_str());
}

void Window::updateTitle() {
    std::string title = "velquist";
    if (paused_) title += " (paused)";
    if (audio_.muted()) title += " (muted)";
    title += std::string(" - ") + nameOf(look_) + (gl_ ? " on the GPU" : " on the CPU") + " - " + kKeys;
    SDL_SetWindowTitle(window_, title.c_str());
}

void Window::startClock() {
    realTime_ = true;
    anchorVirtual_ = m_.now();
    anchorWall_ = wallTime();
    if (paused_) { // paused while it fast-forwarded: held here until resumed
        pausedClock_ = anchorVirtual_;
        pausedWall_ = anchorWall_;
    }
}

// The virtual time the viewer is at: the moment whose sound is being heard, or the wall clock.
// The device takes its sound a buffer at a time: when the queue shrinks by a buffer, that buffer
// starts to play. So the moment being heard is a buffer behind what the queue has given up, and
// the wall clock carries it on from there until the next step.
pc::Time Window::clock() {
    if (paused_) return pausedClock_;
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
        case SDL_WINDOWEVENT:
            if (haveShown_ && (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
                present(shown_);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (HostKey key = hostKeyOf(e.key); key != HostKey::none) {
                if (e.type == SDL_KEYDOWN && !e.key.repeat) onHostKey(key);
                if (closed_) return false;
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

void Window::onHostKey(HostKey key) {
    switch (key) {
    case HostKey::fullscreen: {
        bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
        break;
    }
    case HostKey::quit: closed_ = true; break;
    case HostKey::pause: setPaused(!paused_); break;
    case HostKey::mute:
        audio_.setMuted(!audio_.muted());
        updateTitle();
        break;
    case HostKey::saveFrame: saveFrame(); break;
    case HostKey::none: break;
    }
}

// Pausing stops the sound where it is and holds the viewer's clock; resuming carries both on from
// there, as though the pause had not been.
void Window::setPaused(bool paused) {
    if (paused == paused_) return;
    if (paused) {
        pausedClock_ = clock();
        pausedWall_ = wallTime();
    } else {
        pc::Time away = wallTime() - pausedWall_;
        anchorWall_ += away;
        lastHeardWall_ += away;
    }
    paused_ = paused;
    audio_.pause(paused);
    updateTitle();
}

// The frame on the screen, as the VGA scanned it out, into the working directory under a name
// that no earlier picture has.
void Window::saveFrame() {
    if (!haveShown_) return;
    char name[48];
    std::filesystem::path path;
    for (int n = 0;; ++n) {
        std::snprintf(name, sizeof name, n ? "velquist-%06llu-%d.png" : "velquist-%06llu.png",
                      static_cast<unsigned long long>(shown_.index), n);
        path = std::filesystem::current_path() / name;
        if (!std::filesystem::exists(path)) break;
    }
    try {
        writePng(path, shown_);
        std::fprintf(stderr, "velquist: frame %llu saved as %s\n", static_cast<unsigned long long>(shown_.index), path.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velquist: %s\n", e.what());
    }
}

void Window::present(const pc::Frame& f) {
    if (gl_) {
        gl_->draw(f, look_);
        return;
    }
    drawOnCpu(f);
}

// The look drawn into a texture of the 4:3 rectangle's size, which the renderer copies as it is.
void Window::drawOnCpu(const pc::Frame& f) {
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    Rect r = fourByThreeIn(width, height);
    if (r.width <= 0 || r.height <= 0) return;
    if (!texture_ || r.width != textureWidth_ || r.height != textureHeight_) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, r.width, r.height);
        textureWidth_ = r.width;
        textureHeight_ = r.height;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (!texture_ || SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
    picture_.render(f, look_, r.width, r.height, static_cast<std::uint8_t*>(pixels), std::size_t(pitch));
    SDL_UnlockTexture(texture_);
    SDL_RenderClear(renderer_);
    SDL_Rect where{r.x, r.y, r.width, r.height};
    SDL_RenderCopy(renderer_, texture_, nullptr, &where);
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
        // Kept, to be drawn again when the window needs it.
        shown_ = std::move(pending_.front());
        haveShown_ = true;
        pending_.pop_front();
        present(shown_);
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
        if (paused_) {
            SDL_Delay(5);
            continue;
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

WindowResult Window::run(native::Show& show, ShowObserver& observer) {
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
            if (paused_) {
                SDL_Delay(5);
                continue;
            }
            m_.advanceTo(std::min(end, m_.now() + 10 * pc::kMillisecond));
            while (m_.now() > clock() && !paused_) {
                pumpEvents();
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
    native::Show show(machine);
    WindowResult result = window.run(show, observer);
    if (trace && !result.signal) trace->commit(); // a window closed ends the show as its end does
    return result;
}

} // namespace host
