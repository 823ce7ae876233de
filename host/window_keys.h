#pragma once
// The window's keyboard: the keys it keeps for the viewer, and the PC scan codes of the rest,
// which go to the virtual PC's keyboard.
#include <SDL.h>

#include <cstdint>

namespace host {

enum class HostKey {
    none,
    quit,
    pause,
    mute,
    fullscreen,
    saveFrame,
    look,    // the next look
    chapter, // the chapter of HostKeyPress::chapter
    nextChapter,
    previousChapter,
    restart,
    volumeUp,
    volumeDown,
};

struct HostKeyPress {
    HostKey key = HostKey::none;
    int chapter = 0; // for HostKey::chapter: the effect's index in the show's sequence
};

// What a key does in the window: none for the keys that go to the virtual PC.
HostKeyPress hostKeyOf(const SDL_KeyboardEvent& key);

// The set 1 scan code of a key a PC keyboard has, or 0.
std::uint8_t scanCodeOf(SDL_Scancode scancode);

// The viewer's keys in a few words, for --help.
inline constexpr const char* kWindowKeys =
    "Esc quits, Space pauses, M mutes, + and - the volume, L the look, 1-7 or PageUp/PageDown the chapters, "
    "Home or R restarts, F11 fullscreen, F12 saves the frame";

} // namespace host
