// The window's clock and keyboard, apart from any display: the clock follows the sound the device
// has taken, or the wall clock, and holds through a pause; the viewer's keys stay with the window.
#include "host/window_clock.h"
#include "host/window_keys.h"

#include <gtest/gtest.h>

namespace {

using host::ViewerClock;
constexpr pc::Time kMs = pc::kMillisecond;

TEST(ViewerClock, RunsWithTheWallClockWithoutSoundAndHoldsThroughAPause) {
    ViewerClock c;
    c.start(5000 * kMs, 100 * kMs);
    EXPECT_EQ(c.at(350 * kMs, std::nullopt), 5250 * kMs);
    c.pause(400 * kMs, std::nullopt);
    EXPECT_EQ(c.at(2400 * kMs, std::nullopt), 5300 * kMs) << "the clock ran on while paused";
    c.resume(2400 * kMs);
    EXPECT_EQ(c.at(2500 * kMs, std::nullopt), 5400 * kMs) << "the pause was not taken out";
}

// The device takes its sound in buffers: what it has taken is heard from a buffer behind, and the
// wall clock carries the moment on between its steps, never past the next.
TEST(ViewerClock, FollowsWhatTheDeviceHasTakenStepByStep) {
    ViewerClock c;
    c.start(0, 0);
    ViewerClock::Sound s{.origin = 1000 * kMs, .handedOver = 300 * kMs, .queued = 100 * kMs, .step = 20 * kMs};
    EXPECT_EQ(c.at(10 * kMs, s), 1180 * kMs); // 200 ms taken, the last buffer of it playing
    EXPECT_EQ(c.at(20 * kMs, s), 1190 * kMs);
    EXPECT_EQ(c.at(60 * kMs, s), 1200 * kMs) << "ran past what the device has taken";
    s.queued = 80 * kMs; // the next buffer taken
    EXPECT_EQ(c.at(61 * kMs, s), 1200 * kMs);
    EXPECT_EQ(c.at(66 * kMs, s), 1205 * kMs);
    c.pause(66 * kMs, s);
    EXPECT_EQ(c.at(900 * kMs, s), 1205 * kMs);
    c.resume(900 * kMs);
    EXPECT_EQ(c.at(905 * kMs, s), 1210 * kMs);
}

SDL_KeyboardEvent keyOf(SDL_Scancode code, Uint16 mod = KMOD_NONE) {
    SDL_KeyboardEvent e{};
    e.keysym.scancode = code;
    e.keysym.mod = mod;
    return e;
}

TEST(WindowKeys, TheViewersKeysStayWithTheWindowAndTheRestGoToThePc) {
    struct Case {
        SDL_Scancode code;
        Uint16 mod;
        host::HostKey key;
        int chapter;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0, host::HostKey::quit, 0},
        {SDL_SCANCODE_SPACE, 0, host::HostKey::pause, 0},
        {SDL_SCANCODE_L, 0, host::HostKey::look, 0},
        {SDL_SCANCODE_1, 0, host::HostKey::chapter, 0},
        {SDL_SCANCODE_7, 0, host::HostKey::chapter, 6},
        {SDL_SCANCODE_8, 0, host::HostKey::none, 0}, // there are seven chapters
        {SDL_SCANCODE_PAGEDOWN, 0, host::HostKey::nextChapter, 0},
        {SDL_SCANCODE_PAGEUP, 0, host::HostKey::previousChapter, 0},
        {SDL_SCANCODE_HOME, 0, host::HostKey::restart, 0},
        {SDL_SCANCODE_R, 0, host::HostKey::restart, 0},
        {SDL_SCANCODE_KP_PLUS, 0, host::HostKey::volumeUp, 0},
        {SDL_SCANCODE_EQUALS, KMOD_LSHIFT, host::HostKey::volumeUp, 0},
        {SDL_SCANCODE_MINUS, 0, host::HostKey::volumeDown, 0},
        {SDL_SCANCODE_RETURN, KMOD_LALT, host::HostKey::fullscreen, 0},
        {SDL_SCANCODE_RETURN, 0, host::HostKey::none, 0},
        {SDL_SCANCODE_A, 0, host::HostKey::none, 0},
    };
    for (const Case& c : cases) {
        host::HostKeyPress press = host::hostKeyOf(keyOf(c.code, c.mod));
        EXPECT_EQ(int(press.key), int(c.key)) << SDL_GetScancodeName(c.code);
        if (c.key == host::HostKey::chapter) { EXPECT_EQ(press.chapter, c.chapter) << SDL_GetScancodeName(c.code); }
    }
    // What the window does not keep reaches the PC as its set 1 scan code.
    EXPECT_EQ(host::scanCodeOf(SDL_SCANCODE_A), 0x1E);
    EXPECT_EQ(host::scanCodeOf(SDL_SCANCODE_8), 0x09);
    EXPECT_EQ(host::scanCodeOf(SDL_SCANCODE_RETURN), 0x1C);
    EXPECT_EQ(host::scanCodeOf(SDL_SCANCODE_F13), 0);
}

} // namespace
