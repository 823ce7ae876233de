#include "host/window_keys.h"

#include "shell/sequence.h"

namespace host {

HostKeyPress hostKeyOf(const SDL_KeyboardEvent& k) {
    SDL_Scancode s = k.keysym.scancode;
    if (s >= SDL_SCANCODE_1 && s < SDL_SCANCODE_1 + int(shell::kSequence.size()))
        return {HostKey::chapter, int(s - SDL_SCANCODE_1)};
    switch (s) {
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_Q: return {HostKey::quit};
    case SDL_SCANCODE_SPACE:
    case SDL_SCANCODE_P:
    case SDL_SCANCODE_PAUSE: return {HostKey::pause};
    case SDL_SCANCODE_M: return {HostKey::mute};
    case SDL_SCANCODE_F11: return {HostKey::fullscreen};
    case SDL_SCANCODE_RETURN: return {(k.keysym.mod & KMOD_ALT) ? HostKey::fullscreen : HostKey::none};
    case SDL_SCANCODE_F12: return {HostKey::saveFrame};
    case SDL_SCANCODE_L: return {HostKey::look};
    case SDL_SCANCODE_PAGEDOWN: return {HostKey::nextChapter};
    case SDL_SCANCODE_PAGEUP: return {HostKey::previousChapter};
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_R: return {HostKey::restart};
    case SDL_SCANCODE_EQUALS: // + with shift, and where the key says both
    case SDL_SCANCODE_KP_PLUS: return {HostKey::volumeUp};
    case SDL_SCANCODE_MINUS:
    case SDL_SCANCODE_KP_MINUS: return {HostKey::volumeDown};
    default: return {};
    }
}

std::uint8_t scanCodeOf(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return std::uint8_t(0x02 + (s - SDL_SCANCODE_1));
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return std::uint8_t(0x3B + (s - SDL_SCANCODE_F1));
    static const struct {
        SDL_Scancode sdl;
        std::uint8_t pc;
    } kTable[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_0, 0x0B},         {SDL_SCANCODE_MINUS, 0x0C},
        {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
        {SDL_SCANCODE_Q, 0x10},      {SDL_SCANCODE_W, 0x11},         {SDL_SCANCODE_E, 0x12},
        {SDL_SCANCODE_R, 0x13},      {SDL_SCANCODE_T, 0x14},         {SDL_SCANCODE_Y, 0x15},
        {SDL_SCANCODE_U, 0x16},      {SDL_SCANCODE_I, 0x17},         {SDL_SCANCODE_O, 0x18},
        {SDL_SCANCODE_P, 0x19},      {SDL_SCANCODE_RETURN, 0x1C},    {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_A, 0x1E},      {SDL_SCANCODE_S, 0x1F},         {SDL_SCANCODE_D, 0x20},
        {SDL_SCANCODE_F, 0x21},      {SDL_SCANCODE_G, 0x22},         {SDL_SCANCODE_H, 0x23},
        {SDL_SCANCODE_J, 0x24},      {SDL_SCANCODE_K, 0x25},         {SDL_SCANCODE_L, 0x26},
        {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_Z, 0x2C},         {SDL_SCANCODE_X, 0x2D},
        {SDL_SCANCODE_C, 0x2E},      {SDL_SCANCODE_V, 0x2F},         {SDL_SCANCODE_B, 0x30},
        {SDL_SCANCODE_N, 0x31},      {SDL_SCANCODE_M, 0x32},         {SDL_SCANCODE_RSHIFT, 0x36},
        {SDL_SCANCODE_LALT, 0x38},   {SDL_SCANCODE_SPACE, 0x39},     {SDL_SCANCODE_UP, 0x48},
        {SDL_SCANCODE_LEFT, 0x4B},   {SDL_SCANCODE_RIGHT, 0x4D},     {SDL_SCANCODE_DOWN, 0x50},
    };
    for (const auto& k : kTable)
        if (k.sdl == s) return k.pc;
    return 0;
}

} // namespace host
