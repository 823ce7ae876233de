#pragma once
// VQPLAY, the module player as a DOS program: it reads its command line from the program segment
// prefix, finds the card (ULTRASND, or probing), loads the module file through the player's file
// reader, and plays it with a text screen of its own until the song ends or a key stops it.
// Whatever way it ends, the timer's rate and vector, the interrupt masks and the text screen are
// as it found them; a failure is one line on standard output and exit code 1 (2 for a command
// line it does not take).
#include "platform/platform.h"
#include "player/player.h"
#include "vqplay/options.h"
#include "vqplay/screen.h"
#include "vqplay/songs.h"

#include <cstdint>
#include <string_view>

namespace vqplay {

class Program {
  public:
    Program(platform::Platform& platform, player::Player& player) : p_(platform), player_(player) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // `psp`: the program segment prefix; `keepParagraphs`: the program's block from the PSP to
    // the top of its stack, which it keeps; the rest of conventional memory is DOS's to give.
    [[noreturn]] void main(std::uint16_t psp, std::uint16_t keepParagraphs);

  private:
    // Standard output through DOS, by way of the PSP's command-line area (free once it is read).
    void print(std::string_view text);
    [[noreturn]] void fail(std::string_view why, std::uint8_t code = 1);
    [[noreturn]] void exit(std::uint8_t code);

    bool checkFile(Text& why);
    bool load(Text& why);
    void describeLoadFailure(std::uint8_t error, Text& why);
    static bool reload(void* self);

    void takeScreen();
    void giveScreenBack();
    void play();
    void setPaused(bool paused);
    // A key from the BIOS, or 0 when none is waiting.
    std::uint16_t nextKey();
    bool waitRetrace();
    std::uint32_t biosTicks();

    platform::Platform& p_;
    player::Player& player_;
    std::uint16_t psp_ = 0;
    Options options_;
    std::uint32_t fileBytes_ = 0;
    std::uint16_t cardPort_ = 0;
    std::uint16_t cardMemoryKb_ = 0;
    Songs songs_;
    std::uint8_t song_ = 0; // index into songs_

    Screen screen_;
    bool screenTaken_ = false;
    bool modeChanged_ = false;
    std::uint8_t videoMode_ = 3;
    std::uint8_t videoRows_ = 25;
    std::uint16_t cursorShape_ = 0;
    std::uint16_t cursorPosition_ = 0;
    std::uint16_t savedText_[kColumns * kRows] = {};

    bool playing_ = false;
    bool paused_ = false;
    std::uint32_t clockVector_ = 0;  // vector 08h before replay started
    std::uint32_t playerVector_ = 0; // the player's, while a pause hands the clock back
    std::uint8_t voiceControl_[32] = {};
};

} // namespace vqplay
