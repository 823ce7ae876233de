#pragma once
// The music as a musician writes it: a text score with the song's speed and tempo, its samples (how
// long, how loud, which instrument the generator synthesises, and at which note the instrument sounds
// as designed), the order list and the patterns, one row a line, one cell a channel:
//
//     16 | C-2 01 ... | A-3 02 EA1 | C-1 03 E60 | G-3 .. A20
//
// A cell is a note ("C-2", "F#1", or "---" for none), a sample number in decimal ("01" to "31", or
// ".." for none) and an effect: a command digit and two parameter digits in hex ("E63", "A20", or
// "..." for none). Rows not written are empty; a '#' at the start of a line or after a space starts a
// comment (in "C#2" it is a sharp). The full syntax is in the score.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tools::modulegen {

inline constexpr int kChannels = 4;
inline constexpr int kRows = 64;
inline constexpr int kSampleSlots = 31;

struct Cell {
    std::uint16_t period = 0; // 0: no note
    std::uint8_t sample = 0;  // 0: no sample, else 1 to 31
    std::uint8_t command = 0;
    std::uint8_t parameter = 0;
};

using Row = std::array<Cell, kChannels>;
using Pattern = std::array<Row, kRows>;

// The instruments the generator can synthesise.
enum class Voice { empty, kick, noise, pluck };

struct SampleDefinition {
    bool declared = false;
    Voice voice = Voice::empty;
    std::string name;
    int lengthBytes = 0; // even, 0 for an empty slot
    int volume = 0;      // 0 to 64
    int designNote = 0;  // the note whose playback rate the instrument is synthesised for
};

struct Score {
    std::string title;
    int speed = 6;
    int tempo = 125;
    std::array<SampleDefinition, kSampleSlots> samples{};
    std::vector<std::uint8_t> orders;
    std::vector<Pattern> patterns;
};

class ScoreError : public std::runtime_error {
  public:
    ScoreError(int line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}
    int line() const { return line_; }

  private:
    int line_;
};

// Reads a score; a fault in it is a ScoreError naming its line.
Score parseScore(std::string_view text);

} // namespace tools::modulegen
