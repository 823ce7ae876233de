#pragma once
// The program's entry: start-up, the fixed sequence of effects (shell/sequence.h), shutdown and
// the closing line.
#include "platform/platform.h"
#include "player/player.h"

#include <cstdint>

namespace shell {

class Program;

class Shell {
  public:
    // The shell's blocks in the image.
    struct Blocks {
        platform::FarPtr closingLine;   // the line, CR LF and "$"
        platform::FarPtr memoryMessage; // printed when DOS cannot give the show its memory
        platform::FarPtr packedModule;  // the music module, packed
    };

    Shell(platform::Platform& platform, player::Player& player, Program& program, const Blocks& blocks);
    void main(platform::Regs& entry);

    // The shell's data block.
    struct Data {
        platform::FarPtr closingLine;
        platform::FarPtr memoryMessage;
        platform::FarPtr packedModule;
        std::uint16_t pspSegment = 0;
        std::uint8_t soundEnabled = 0;
        std::uint16_t moduleBuffer = 0;
    };
    const Data& data() const { return d_; }

  private:
    void startMusic();
    [[noreturn]] void failForMemory();

    platform::Platform& p_;
    player::Player& player_;
    Program& program_;
    Data d_;
};

} // namespace shell
