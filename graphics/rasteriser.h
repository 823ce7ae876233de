#pragma once
// The convex polygon filler of the unchained 320x240 mode. Each edge of a closed loop is scanned
// into two per-row tables of span ends, clipped against a fixed window; the rows are then filled
// from the top down, a byte (four pixels, one per plane) at a time, with the sequencer's map mask
// selecting the pixels of the partial bytes at either end of a span.
//
// Positions are centred on the window: x to the right, y downward, (0, 0) at screen column
// `centreColumn`, row 120. The two users differ only in their settings.
#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <span>

namespace graphics {

struct ScreenPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
    friend constexpr bool operator==(ScreenPoint, ScreenPoint) = default;
};

// Inclusive limits, in centred units.
struct ClipWindow {
    std::int16_t left;
    std::int16_t right;
    std::int16_t top;
    std::int16_t bottom;
};

struct RasteriserSettings {
    ClipWindow clipWindow;
    std::int16_t centreColumn;    // screen column of x = 0
    std::int16_t skipLeftColumn;  // the left clip limit as a screen column
    std::int16_t skipRightColumn; // the right clip limit as a screen column
};

inline constexpr ClipWindow kClipWindow{-160, 159, -120, 119};

// The settings for x = 0 at screen column `centreColumn`, the skip columns at the window's sides.
constexpr RasteriserSettings makeRasteriserSettings(ClipWindow clipWindow, std::int16_t centreColumn) {
    return {clipWindow, centreColumn, std::int16_t(centreColumn + clipWindow.left),
            std::int16_t(centreColumn + clipWindow.right)};
}

// The finale's objects fly a little left of the centre, beside the pictures: skip columns -10, 309.
inline constexpr RasteriserSettings kFinaleRasteriser = makeRasteriserSettings(kClipWindow, 150);
// The morphing solid sits in the middle of the stage: skip columns 0, 319.
inline constexpr RasteriserSettings kSolidRasteriser = makeRasteriserSettings(kClipWindow, 160);

class Rasteriser {
  public:
    static constexpr int kRows = kClipWindow.bottom - kClipWindow.top + 1;
    static constexpr std::int16_t kEmptyLeft = 1000;
    static constexpr std::int16_t kEmptyRight = -1000;
    static constexpr std::int16_t kNoTopRow = 1000;

    // The tables between two polygons: every row empty, no top row.
    struct Tables {
        // One more entry than there are rows: it stays empty and ends the fill of a polygon that
        // reaches the last row.
        std::array<std::int16_t, kRows + 1> spanLeft;
        std::array<std::int16_t, kRows> spanRight;
        std::int16_t topRow;
        std::uint8_t fillColour;
    };

    Rasteriser(platform::Platform& platform, const RasteriserSettings& settings);

    // Fills the polygon whose corners are `loop`, first corner through a repetition of the first
    // (k + 1 positions for k corners), in `colour` on the page at segment `drawSegment`. Expects
    // write mode 0; leaves the map mask at the last value it wrote.
    void drawPolygon(std::span<const ScreenPoint> loop, std::uint8_t colour, std::uint16_t drawSegment);
    // Enters one edge into the tables. A sloped edge covers the row of its upper end, not that of
    // its lower end.
    void scanEdge(ScreenPoint a, ScreenPoint b);
    // Fills the recorded rows in the fill colour and empties the tables.
    void fillSpans(std::uint16_t drawSegment);

    const Tables& tables() const { return t_; }

  private:
    void enterPoint(int row, std::int16_t x);
    std::int16_t clampX(std::int32_t x) const;
    void setMapMask(std::uint8_t mask);
    void fillRow(std::uint16_t drawSegment, int row);

    platform::Platform& m_;
    RasteriserSettings settings_;
    Tables t_;
};

} // namespace graphics
