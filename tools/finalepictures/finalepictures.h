#pragma once
// The finale's palette and its two pictures, drawn from small scene files: palette.txt, upper.txt
// (a moon) and lower.txt (a lighthouse on its rock).
//
// Scene file, one shape a line, drawn in order over a background of colour 4:
//   size W H
//   poly FILL x y x y ...          a polygon, corners in pixels
//   disc FILL cx cy r
//   sphere cx cy r lx ly lz        a ball in the grey ramp lit from (lx, ly, lz); y points down, z out
//   crater cx cy r                 a bowl in the last sphere's surface
//   mare cx cy r                   a darker plain on the last sphere
//   star x y COLOUR
// FILL is one of
//   flat C                         one colour
//   dither C1 C2 F                 C2 over C1 at a fraction F, ordered
//   across X0 X1 C C C ...         shaded as a cylinder from X0 to X1 lit from the left, through the
//                                  colours listed from dark to bright
//   down Y0 Y1 C C C ...           the colours listed from top (Y0) to bottom (Y1)
#include <cstdint>
#include <string_view>
#include <vector>

namespace tools::finalepictures {

inline constexpr std::uint8_t kBackground = 4;
inline constexpr int kGreyFirst = 16;
inline constexpr int kGreyLast = 31;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // row after row
};

// Throws std::runtime_error naming the line for a malformed source.
std::vector<std::uint8_t> buildPalette(std::string_view source);
Picture drawPicture(std::string_view source);
// Four plane blocks, plane 3 first; byte (r, b) of a block is the pixel at column 4b + plane.
std::vector<std::uint8_t> toPlanes(const Picture& picture);
// A binary PPM of both pictures in the palette's colours, side by side at twice their size, on the
// background colour.
std::vector<std::uint8_t> preview(const std::vector<std::uint8_t>& palette, const Picture& upper, const Picture& lower);

} // namespace tools::finalepictures
