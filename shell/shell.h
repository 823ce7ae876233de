#pragma once
// The program's entry: start-up, the fixed sequence of effects, shutdown and the closing line.
#include "pc/machine.h"
#include "player/player.h"
#include "shell/image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace shell {

struct Effect {
    std::string_view name; // the entry's name, as reports show it
    std::function<void()> run;
};

inline constexpr std::size_t kEffectCount = 7;
using Sequence = std::array<Effect, kEffectCount>;

class Shell {
  public:
    static constexpr char kClosingLine[] = "Thanks for checking out a velquist production...";

    Shell(pc::Machine& machine, ImageBuilder& image, player::Player& player,
          std::function<bool()> prepareTitlePicture, Sequence sequence);
    void main(pc::Regs& entry);

    // The shell's data block.
    struct Data {
        pc::FarPtr closingLine;       // the line, CR LF and "$", in the image
        pc::FarPtr memoryMessage;     // printed when DOS cannot give the show its memory
        pc::FarPtr packedModule;      // the music module, packed
        std::uint16_t pspSegment = 0;
        std::uint8_t soundEnabled = 0;
        std::uint16_t moduleBuffer = 0;
    };
    const Data& data() const { return d_; }

  private:
    void startMusic();
    [[noreturn]] void failForMemory();

    pc::Machine& m_;
    player::Player& player_;
    std::function<bool()> prepareTitlePicture_;
    Sequence sequence_;
    Data d_;
};

} // namespace shell
