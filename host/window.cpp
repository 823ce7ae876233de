#include "host/window.h"

#include "host/audio_output.h"
#include "host/png_writer.h"
#include "host/signals.h"
#include "host/window_caption.h"
#include "host/window_clock.h"
#include "host/window_display.h"
#include "host/window_gl.h"
#include "host/window_keys.h"
#include "native/show.h"
#include "shell/sequence.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>

namespace host {

namespace {

// How far the emulation may run ahead of what is heard (or, without sound, of the wall clock).
constexpr pc::Time kLead = 80 * pc::kMillisecond;

// How long a caption stays over the picture.
constexpr pc::Time kCaptionTime = 1500 * pc::kMillisecond;

// The looks in the order L steps through them, as the web page has them.
constexpr Look kLookCycle[] = {Look::crt, Look::sharp, Look::smooth};

const char* captionOf(Look look) {
    switch (look) {
    case Look::crt: return "CRT look";
    case Look::sharp: return "Sharp look";
    case Look::smooth: return "Smooth look";
    }
    return "";
}

class Window {
  public:
    explicit Window(const WindowOptions& options) : session_(), options_(options) {}
    ~Window();
    // Opens the display, the window, what draws in it and, for a card of `audioRate`, the sound.
    void open(std::optional<std::uint32_t> audioRate);
    // Runs the show on `machine`, shown from `start`. When the viewer asks for another run (a
    // chapter, a restart), the run stops and nextRun() says where the next one begins.
    WindowResult run(pc::Machine& machine, const WindowStart& start);
    std::optional<WindowStart> nextRun() const { return nextRun_; }

  private:
    void openDisplay();
    void openWindow(bool opengl);
    void openRenderer(bool tryGpu, bool onCpu);
    void onFrame(const pc::Frame& frame);
    void onAudio(std::span<const std::int16_t> samples, std::uint32_t rate);
    void pace();
    bool pumpEvents(); // false when the window was closed, the viewer quit or asked for another run
    void onHostKey(HostKeyPress key);
    void setPaused(bool paused);
    void toggleFullscreen();
    void nextLook();
    void changeVolume(int tenths);
    void jumpTo(WindowStart start, const std::string& caption);
    int chapterShowing() const;
    void saveFrame();
    void updateTitle();
    void showCaption(std::string text);
    void present(const pc::Frame& frame);
    void drawOnCpu(const pc::Frame& frame);
    void presentDue();
    std::optional<ViewerClock::Sound> sound() const;
    pc::Time clock();
    pc::Time wallTime() const;
    void startClock();

    // Declared first so that it ends last: SDL shuts down after the audio device and the window.
    struct SdlSession {
        ~SdlSession() { SDL_Quit(); }
    } session_;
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
    pc::Frame captioned_; // shown_ with the caption over it
    std::string caption_;
    pc::Time captionUntil_ = 0; // on the wall clock
    bool driverAsked_ = false;

    AudioOutput audio_;
    int volumeTenths_ = 10;
    ViewerClock clock_;
    std::FILE* syncLog_ = nullptr;

    // The run in progress.
    pc::Machine* m_ = nullptr;
    ShowObserver* observer_ = nullptr;
    WindowStart start_;
    std::optional<WindowStart> nextRun_;
    pc::Time audioOrigin_ = -1; // virtual time of the first frame the device was given
    bool realTime_ = false;     // from the first frame shown
    std::deque<pc::Frame> pending_;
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

void Window::open(std::optional<std::uint32_t> audioRate) {
    if (options_.syncLog) {
        syncLog_ = std::fopen(options_.syncLog->c_str(), "w");
        if (!syncLog_) throw std::runtime_error("cannot write " + options_.syncLog->string());
        // A line as each frame is shown, so that whoever follows the show by it sees where it is.
        std::setvbuf(syncLog_, nullptr, _IOLBF, BUFSIZ);
    }
    openDisplay();
    // The GPU draws the picture where the display renders OpenGL directly, or where SDL_RENDER_DRIVER
    // asks for it; the CPU does where it asks for another renderer, or OpenGL would be drawn in
    // software anyway (a virtual frame buffer, a remote display), where SDL's OpenGL renderer takes
    // most of a tenth of a second to start, and longer to draw each frame, than its software one.
    const char* renderer = std::getenv("SDL_RENDER_DRIVER");
    bool onCpu = drawsOpenGlOnTheCpu();
    bool tryGpu = renderer && *renderer ? std::strcmp(renderer, "opengl") == 0
                                        : !onCpu && !drawsNowhere(SDL_GetCurrentVideoDriver());
    openWindow(tryGpu);
    openRenderer(tryGpu, onCpu);
    // The CRT look where the GPU draws it at any size in time; the sharp one where the CPU draws.
    look_ = options_.look.value_or(gl_ ? Look::crt : Look::sharp);
    updateTitle();
    if (options_.fullscreen && !hasWindowManager())
        std::fprintf(stderr,
                     "velquist: no fullscreen: no window manager runs on this display to make a window fullscreen\n");
    if (audioRate && !audio_.open(*audioRate))
        std::fprintf(stderr, "velquist: no audio device (%s); the show runs without sound\n", audio_.error().c_str());
}

void Window::openDisplay() {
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
    driverAsked_ = given("SDL_VIDEODRIVER");
    {
        // The display libraries that SDL tries in turn say why each failed on standard error, in
        // their own words, before the one line below: with no display named, and with a display
        // named that has no server (Wayland's library then complains of XDG_RUNTIME_DIR).
        QuietStderr quiet;
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            throw NoDisplay(noDisplay + " (" + SDL_GetError() + "); use --headless to render to files");
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (drawsNowhere(driver) && !driverAsked_) {
        if (given("DISPLAY") && !given("WAYLAND_DISPLAY"))
            throw NoDisplay(noDisplay + " (no X server answers at DISPLAY=" + std::getenv("DISPLAY") +
                            "); use --headless to render to files");
        throw NoDisplay(noDisplay + " (SDL found only its " + driver +
                        " driver, which shows nothing); use --headless to render to files");
    }
}

void Window::openWindow(bool opengl) {
    int scale = options_.scale > 0 ? options_.scale : kLargestScale;
    SDL_Rect usable{0, 0, 640 * std::max(options_.scale, 1), 480 * std::max(options_.scale, 1)};
    SDL_GetDisplayUsableBounds(0, &usable);
    SDL_Rect size = fittedSize(scale, usable, 0, 0);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (opengl ? SDL_WINDOW_OPENGL : 0);
    if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("velquist", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h, flags);
    if (!window_) throw NoDisplay(std::string("cannot open a window (") + SDL_GetError() + "); use --headless");
    // The frame around the window is known once it is open: the whole must fit too.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!options_.fullscreen && SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0) {
        SDL_Rect framed = fittedSize(scale, usable, left + right, top + bottom);
        if (framed.w != size.w) {
            SDL_SetWindowSize(window_, framed.w, framed.h);
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
    }
    SDL_ShowCursor(options_.fullscreen ? SDL_DISABLE : SDL_ENABLE);
}

void Window::openRenderer(bool tryGpu, bool onCpu) {
    if (tryGpu) {
        std::string why;
        gl_ = GlPicture::create(window_, why);
        if (!gl_) std::fprintf(stderr, "velquist: no OpenGL picture (%s); the CPU draws it\n", why.c_str());
    }
    if (gl_) return;
    const char* asked = std::getenv("SDL_RENDER_DRIVER");
    if (onCpu && !(asked && *asked)) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0"); // or SDL would draw its surface through OpenGL
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) throw NoDisplay(std::string("cannot draw in the window (") + SDL_GetError() + "); use --headless");
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
}

// Short enough for a 640-pixel window's title bar; the keys are in --help.
void Window::updateTitle() {
    std::string title = std::string("velquist - ") + nameOf(look_) + (gl_ ? " on the GPU" : " on the CPU");
    if (clock_.paused()) title += ", paused";
    if (audio_.muted()) title += ", muted";
    SDL_SetWindowTitle(window_, title.c_str());
}

void Window::showCaption(std::string text) {
    caption_ = std::move(text);
    captionUntil_ = wallTime() + kCaptionTime;
    if (haveShown_) present(shown_);
}

void Window::startClock() {
    realTime_ = true;
    clock_.start(m_->now(), wallTime());
}

std::optional<ViewerClock::Sound> Window::sound() const {
    if (!audio_.isOpen() || audioOrigin_ < 0) return std::nullopt;
    return ViewerClock::Sound{audioOrigin_, pc::cyclesToTime(audio_.framesQueued(), audio_.rateHz()),
                              pc::Time(audio_.queuedSeconds() * double(pc::kSecond)),
                              pc::Time(audio_.bufferSeconds() * double(pc::kSecond))};
}

pc::Time Window::clock() { return clock_.at(wallTime(), sound()); }

pc::Time Window::wallTime() const {
    std::uint64_t ticks = SDL_GetPerformanceCounter();
    return pc::Time(double(ticks) / double(SDL_GetPerformanceFrequency()) * double(pc::kSecond));
}

void Window::onAudio(std::span<const std::int16_t> samples, std::uint32_t rate) {
    if (!audio_.isOpen() || !realTime_ || lingering_ || samples.empty()) return;
    if (audioOrigin_ < 0) audioOrigin_ = m_->now() - pc::cyclesToTime(samples.size() / 2, rate);
    audio_.play(samples, rate);
}

bool Window::pumpEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: closed_ = true; return false;
        case SDL_WINDOWEVENT:
            if (haveShown_ &&
                (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
                present(shown_);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (HostKeyPress key = hostKeyOf(e.key); key.key != HostKey::none) {
                if (e.type == SDL_KEYDOWN && !e.key.repeat) onHostKey(key);
                if (closed_ || nextRun_) return false;
            } else if (std::uint8_t code = scanCodeOf(e.key.keysym.scancode)) {
                m_->keyboard().press(e.type == SDL_KEYDOWN ? code : std::uint8_t(code | 0x80));
            }
            break;
        default: break;
        }
    }
    if (!caption_.empty() && wallTime() >= captionUntil_) {
        caption_.clear();
        if (haveShown_) present(shown_);
    }
    return true;
}

void Window::onHostKey(HostKeyPress key) {
    switch (key.key) {
    case HostKey::fullscreen: toggleFullscreen(); break;
    case HostKey::quit: closed_ = true; break;
    case HostKey::pause: setPaused(!clock_.paused()); break;
    case HostKey::mute:
        audio_.setMuted(!audio_.muted());
        updateTitle();
        showCaption(audio_.muted() ? "Muted" : "Sound on");
        break;
    case HostKey::saveFrame: saveFrame(); break;
    case HostKey::look: nextLook(); break;
    case HostKey::volumeUp: changeVolume(+1); break;
    case HostKey::volumeDown: changeVolume(-1); break;
    case HostKey::restart: jumpTo({}, "From the start"); break;
    case HostKey::chapter:
        jumpTo({0, key.chapter}, std::to_string(key.chapter + 1) + " " +
                                     std::string(shell::kSequence[std::size_t(key.chapter)].displayName));
        break;
    case HostKey::nextChapter:
    case HostKey::previousChapter: {
        int chapter = chapterShowing() + (key.key == HostKey::nextChapter ? 1 : -1);
        if (chapter < 0) {
            jumpTo({}, "From the start");
        } else if (chapter < int(shell::kSequence.size())) {
            onHostKey({HostKey::chapter, chapter});
        } else {
            showCaption("The last chapter");
        }
        break;
    }
    case HostKey::none: break;
    }
}

void Window::toggleFullscreen() {
    if (!hasWindowManager()) {
        std::fprintf(stderr,
                     "velquist: no fullscreen: no window manager runs on this display to make a window fullscreen\n");
        showCaption("No fullscreen without a window manager");
        return;
    }
    bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

void Window::nextLook() {
    const Look* at = std::find(std::begin(kLookCycle), std::end(kLookCycle), look_);
    look_ = at + 1 < std::end(kLookCycle) ? at[1] : kLookCycle[0];
    updateTitle();
    showCaption(captionOf(look_));
}

void Window::changeVolume(int tenths) {
    volumeTenths_ = std::clamp(volumeTenths_ + tenths, 0, 10);
    audio_.setVolume(volumeTenths_ / 10.0);
    showCaption("Volume " + std::to_string(volumeTenths_ * 10) + "%");
}

// The chapter on the screen: the effect running, or the one a run is skipping to; -1 before the
// first effect and the sequence's length after the last.
int Window::chapterShowing() const {
    if (!realTime_ && start_.chapter >= 0) return start_.chapter;
    const std::string& part = observer_->currentPart();
    if (part == "startup") return -1;
    for (std::size_t i = 0; i < shell::kSequence.size(); ++i)
        if (shell::kSequence[i].entry == part) return int(i);
    return int(shell::kSequence.size());
}

// Another run from the start of the show or of a chapter: this one stops at once.
void Window::jumpTo(WindowStart start, const std::string& caption) {
    nextRun_ = start;
    setPaused(false);
    showCaption(caption);
    m_->requestHalt();
}

// Pausing stops the sound where it is and holds the viewer's clock; resuming carries both on from
// there, as though the pause had not been.
void Window::setPaused(bool paused) {
    if (paused == clock_.paused()) return;
    if (paused)
        clock_.pause(wallTime(), sound());
    else
        clock_.resume(wallTime());
    audio_.pause(paused);
    updateTitle();
    showCaption(paused ? "Paused" : "Playing");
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
        std::fprintf(stderr, "velquist: frame %llu saved as %s\n", static_cast<unsigned long long>(shown_.index),
                     path.c_str());
    } catch (const std::exception& e) { std::fprintf(stderr, "velquist: %s\n", e.what()); }
}

void Window::present(const pc::Frame& frame) {
    const pc::Frame* f = &frame;
    if (!caption_.empty()) {
        captioned_ = frame;
        drawCaption(captioned_, caption_);
        f = &captioned_;
    }
    if (gl_) {
        gl_->draw(*f, look_);
        return;
    }
    drawOnCpu(*f);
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
                         static_cast<long long>(due->time / pc::kMicrosecond),
                         static_cast<long long>(now / pc::kMicrosecond));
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
            m_->requestHalt();
            return;
        }
        if (clock_.paused()) {
            SDL_Delay(5);
            continue;
        }
        audio_.checkUnderrun();
        presentDue();
        bool byAudio = audio_.isOpen() && audioOrigin_ >= 0;
        bool ahead =
            byAudio ? audio_.queuedSeconds() * double(pc::kSecond) > double(kLead) : m_->now() - clock() > kLead;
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
    // would only hold the picture back. A run shown from later in the show runs silently and as
    // fast as it can up to there.
    if (!realTime_) {
        bool before = start_.chapter >= 0
                          ? observer_->currentPart() != shell::kSequence[std::size_t(start_.chapter)].entry
                          : f.time < start_.at;
        if (before) {
            if ((f.index & 15) == 0 && (!pumpEvents() || stopSignal())) m_->requestHalt();
            return;
        }
        startClock();
    }
    pending_.push_back(f);
    while (pending_.size() > 8) pending_.pop_front();
    pace();
}

WindowResult Window::run(pc::Machine& machine, const WindowStart& start) {
    m_ = &machine;
    start_ = start;
    nextRun_.reset();
    realTime_ = lingering_ = false;
    audioOrigin_ = -1;
    pending_.clear();
    audio_.restart();
    ShowObserver observer(machine, false);
    observer_ = &observer;
    observer.onFrame = [this](const pc::Frame& f) { onFrame(f); };
    observer.onAudio = [this](std::span<const std::int16_t> s, std::uint32_t r) { onAudio(s, r); };
    native::Show show(machine);
    int code = show.run();

    WindowResult result;
    result.closed = closed_;
    result.signal = stopSignal();
    if (code >= 0) {
        // The program has ended on the text screen: keep the machine's clock going in real time so
        // the screen (and its cursor) is shown for the linger time, or until the window is closed.
        result.exitCode = code;
        result.closingLine = closingLineOf(machine);
        lingering_ = true;
        pc::Time end = machine.now() + pc::Time(options_.lingerSeconds * double(pc::kSecond));
        audioOrigin_ = -1;
        startClock();
        while (machine.now() < end && pumpEvents() && !stopSignal()) {
            if (clock_.paused()) {
                SDL_Delay(5);
                continue;
            }
            machine.advanceTo(std::min(end, machine.now() + 10 * pc::kMillisecond));
            while (machine.now() > clock() && !clock_.paused() && !nextRun_ && !closed_) {
                pumpEvents();
                presentDue();
                SDL_Delay(1);
            }
            presentDue();
        }
        result.closed = closed_;
    }
    result.underruns = audio_.underruns();
    observer_ = nullptr;
    return result;
}

} // namespace

WindowResult runWindow(const MachineSettings& settings, const WindowOptions& options) {
    // The machine is large (video memory, the card's memory): on the heap, one for each run.
    auto machine = std::make_unique<pc::Machine>(makeMachineConfig(settings));
    std::unique_ptr<TraceWriter> trace;
    if (options.trace) { // of the first run
        trace = std::make_unique<TraceWriter>(*options.trace);
        trace->attach(*machine);
    }
    Window window(options);
    std::optional<std::uint32_t> audioRate;
    if (pc::Gf1* card = machine->card()) audioRate = card->outputRateHz();
    window.open(audioRate);
    WindowResult result = window.run(*machine, {options.startAt, -1});
    if (trace && !result.signal) trace->commit(); // a window closed ends the show as its end does
    while (std::optional<WindowStart> next = window.nextRun()) {
        if (trace) trace->detach(*machine);
        trace.reset();
        machine = std::make_unique<pc::Machine>(makeMachineConfig(settings));
        result = window.run(*machine, *next);
    }
    return result;
}

} // namespace host
