#pragma once
// VQPLAY's text screen: 80 x 25 character cells (a character and its colour attribute, as text
// memory at B800h holds them), composed in full in memory and then written to text memory cell
// by cell where it differs from what the screen shows, so that nothing is cleared and redrawn.
#include "platform/platform.h"
#include "player/player.h"

#include <cstdint>
#include <string_view>

namespace vqplay {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr std::uint16_t kTextSegment = 0xB800;

// What the screen shows besides the player's own state.
struct Status {
    std::string_view timing;  // "PIT", "card timer", ...
    std::string_view replay;  // "standard", "demo"
    std::uint8_t volume = 64; // master volume
    std::uint32_t playedMs = 0;
    std::uint32_t totalMs = 0;
    std::uint8_t song = 1, songs = 1;
    bool paused = false;
};

class Screen {
  public:
    // The whole screen for the player's module and position.
    void compose(const player::Player& player, const Status& status);
    // Writes the cells that differ from those written last (all of them the first time).
    void show(platform::Platform& p);

    std::uint16_t cell(int row, int column) const { return cells_[row * kColumns + column]; }
    // A row's characters, for tests.
    void rowText(int row, char* out) const;

  private:
    void put(int row, int column, std::string_view text, std::uint8_t attribute);
    void fill(int row, int column, int count, char c, std::uint8_t attribute);
    void channelLine(int row, int column, int width, std::uint8_t channel, const player::Player& player);

    std::uint16_t cells_[kColumns * kRows] = {};
    std::uint16_t shown_[kColumns * kRows] = {};
    bool anyShown_ = false;
};

} // namespace vqplay
