#pragma once
// The title picture: three bit planes of 640x140 pixels, one after another, each 140 rows of 80
// bytes with the leftmost pixel in bit 7, as planes 0-2 of mode 12h. The rows form four strips of
// 34 (starting at rows 0, 35, 70 and 105), each cut into pieces that the title screens copy; every
// piece holds one line of lettering. Values 4-7 are the greys the screens show (7 the letter
// faces, 6 their lower right bevel, 5 the soft rim, 4 the drop shadow); 0-3 stay black.
#include <cstdint>
#include <string_view>
#include <vector>

namespace tools::titlepicture {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 140;
inline constexpr int kRowBytes = kWidth / 8;
inline constexpr int kPlaneBytes = kRowBytes * kHeight; // 11,200
inline constexpr int kPlanes = 3;
inline constexpr int kStripRows = 34;

// One piece: where it starts in a plane (row x 80 + byte column), its width in bytes, its words.
struct TitleLine {
    std::uint16_t source;
    std::uint16_t widthBytes;
    std::string_view text;
};

// Every piece the two screens cut out, strip by strip.
extern const std::vector<TitleLine> kTitleLines;

// The picture as pixel values 0-7, row after row.
std::vector<std::uint8_t> renderPixels();
// The same as the three bit planes the program unpacks (33,600 bytes).
std::vector<std::uint8_t> buildTitlePicture();

} // namespace tools::titlepicture
