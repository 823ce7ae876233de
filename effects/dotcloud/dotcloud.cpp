#include "effects/dotcloud/dotcloud.h"

#include "data/embedded.h"
#include "graphics/display.h"
#include "graphics/palette.h"

#include <algorithm>
#include <span>

namespace effects {

namespace {

constexpr std::uint8_t kMapMask = 0x02;
constexpr std::uint8_t kReadMapSelect = 0x04;
constexpr std::uint8_t kGraphicsMode = 0x05;

std::int16_t word(std::span<const std::uint8_t> bytes, std::size_t i) {
    return static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

// A signed product sum scaled back by the sines' seven fraction bits, rounding toward minus infinity.

} // namespace

DotCloud::DotCloud(platform::Platform& platform) : m_(platform) {
    d_.sineTable = graphics::loadSineTable();
    const auto sets = velquist::data::pointSets;
    for (int s = 0; s < kSets; ++s)
        for (int i = 0; i < kPoints; ++i) {
            const std::size_t w = std::size_t(s * kPoints + i) * 3;
            d_.pointSets[s][i] = {word(sets, w), word(sets, w + 1), word(sets, w + 2)};
        }
    std::copy_n(velquist::data::stageLogo.begin(), d_.logo.size(), d_.logo.begin());
    std::copy_n(velquist::data::stagePalette.begin(), d_.stagePalette.size(), d_.stagePalette.begin());
}

void DotCloud::selectPlane(int plane) {
    graphics::writeIndexed(m_, graphics::kSequencer, kMapMask, std::uint8_t(1 << plane));
}

void DotCloud::fillRows(std::uint16_t page, int first, int last, std::uint8_t colour) {
    m_.storeBytes({std::uint16_t(first * 80), page}, colour, std::uint16_t((last + 1 - first) * 80));
}

// The first `bytes` bytes of the logo's first `rows` rows, plane by plane from plane 3 down, to the
// logo's rows of `page` from byte column `column` on.
void DotCloud::copyLogo(std::uint16_t page, int rows, int bytes, int column) {
    platform::Platform& mem = m_;
    for (int plane = 3; plane >= 0; --plane) {
        selectPlane(plane);
        const std::uint8_t* block = d_.logo.data() + (3 - plane) * kLogoPlane;
        for (int row = 0; row < rows; ++row)
            for (int i = 0; i < bytes; ++i)
                mem.write8(page, std::uint16_t(d_.rowOffsets[kLogoTop + row] + column + i),
                           block[row * kLogoBytes + i]);
    }
}

void DotCloud::buildStage() {
    // The screen is white in these rows now (the bands end so), so nothing visible changes yet.
    graphics::writeIndexed(m_, graphics::kSequencer, kMapMask, 0x0F);
    for (std::uint16_t page : {graphics::kPage0, graphics::kPage1}) {
        fillRows(page, 40, 40, kLine);
        fillRows(page, 41, 198, kBand);
        fillRows(page, 199, 199, kLine);
    }
    fillRows(graphics::kPage1, 200, 239, 0x00);

    // Opening fade: from white into the stage colours. Entry 0 stays black.
    for (int k = 32; k >= 0; --k) {
        for (std::size_t i = 0; i < d_.stagePalette.size(); ++i) {
            const int c = d_.stagePalette[i];
            d_.dacScratch[i] = graphics::faded(c, 63, k);
        }
        graphics::waitRetrace(m_);
        graphics::loadDac(m_, 1, std::span<const std::uint8_t>(d_.dacScratch).subspan(3, 31 * 3));
    }

    // The logo enters from the right edge, four pixels a frame, until it stands at x 208 to 319.
    for (int k = 28; k >= 1; --k) {
        graphics::waitRetrace(m_);
        copyLogo(graphics::kPage0, kLogoRows, 29 - k, 51 + k);
    }
    copyLogo(graphics::kPage1, kLogoRows, kLogoBytes, kLogoColumn);
}

const DotCloud::PointSet& DotCloud::points() const {
    return d_.currentPoints == kMorphBuffer ? d_.morphBuffer : d_.pointSets[d_.currentPoints];
}

void DotCloud::readSines() {
    d_.sines =
        graphics::sinesOf(d_.sineTable, std::uint16_t(d_.angleZ), std::uint16_t(d_.angleY), std::uint16_t(d_.angleX));
}

void DotCloud::advanceAngles(int z, int y, int x) {
    d_.angleZ = graphics::advanceAngle(d_.angleZ, z);
    d_.angleY = graphics::advanceAngle(d_.angleY, y);
    d_.angleX = graphics::advanceAngle(d_.angleX, x);
}

// Rotation about z, then y, then x, then a perspective division with focal length 200 and the
// screen centre at (160, 120), in 12-bit fixed point.
void DotCloud::projectPoints() {
    const PointSet& set = points();
    for (int i = 0; i < kPoints; ++i) {
        const graphics::Vector3 r = graphics::rotate(set[i], d_.sines);
        Projected& out = d_.projectedPoints[i];
        out.depth = r.z;
        const std::int32_t depth = -(r.z + d_.distance);
        out.placed = depth > 130;
        if (!out.placed) continue;
        const std::int32_t q = graphics::perspective(depth);
        out.x = std::int16_t(graphics::projected(r.x, q) + 160);
        out.y = std::int16_t(graphics::projected(r.y, q) + 120);
    }
}

// A dot lands only on the band: the pixel is read first through the read map select, and a line,
// a letter, a black row or a dot drawn earlier in this frame keeps its colour.
void DotCloud::plotDots() {
    platform::Platform& mem = m_;
    d_.plottedCount = 0;
    for (const Projected& p : d_.projectedPoints) {
        if (!p.placed || p.x < 0 || p.x > 319 || p.y < 0 || p.y > 239) continue;
        const std::uint16_t address = std::uint16_t(d_.rowOffsets[p.y] + p.x / 4);
        const int plane = p.x & 3;
        selectPlane(plane);
        graphics::writeIndexed(m_, graphics::kGraphics, kReadMapSelect, std::uint8_t(plane));
        if (mem.read8(graphics::kPage0, address) != kBand) continue;
        mem.write8(graphics::kPage0, address, std::uint8_t(17 + (p.depth + 174) / 32));
        d_.plottedList[d_.plottedCount++] = address;
    }
}

// All four planes: each erase sets the dot's whole group of four pixels back to the band.
void DotCloud::eraseDots() {
    graphics::writeIndexed(m_, graphics::kSequencer, kMapMask, 0x0F);
    platform::Platform& mem = m_;
    for (int i = 0; i < d_.plottedCount; ++i) mem.write8(graphics::kPage0, d_.plottedList[i], kBand);
}

// The logo's top-left 56 x 10 pixels stand on the band, where an erase can reach its letters.
void DotCloud::refreshLogoCorner() { copyLogo(graphics::kPage0, 10, 14, kLogoColumn); }

void DotCloud::morphPoints() {
    const PointSet& source = d_.pointSets[d_.sourceSet];
    const PointSet& target = d_.pointSets[d_.targetSet];
    for (int i = 0; i < kPoints; ++i) {
        d_.morphBuffer[i] = {graphics::morphBlend(source[i].x, target[i].x, d_.morphStep),
                             graphics::morphBlend(source[i].y, target[i].y, d_.morphStep),
                             graphics::morphBlend(source[i].z, target[i].z, d_.morphStep)};
    }
    if (++d_.morphStep == 32) {
        d_.morphStep = 0;
        d_.morphing = false;
        d_.currentPoints = d_.targetSet;
    }
}

// The depth ramp at `fadeLevel` of 32, from the band colour up: far dots melt into the band.
void DotCloud::fadeDotColours() {
    graphics::fadeFromBand(m_, 16, std::span<const std::uint8_t>(d_.stagePalette).subspan(16 * 3, 16 * 3),
                           std::span(d_.dacScratch).subspan(16 * 3, 16 * 3), d_.fadeLevel);
}

void DotCloud::drawDots() {
    eraseDots();
    plotDots();
    refreshLogoCorner();
}

void DotCloud::runDotCloud() {
    buildStage();

    // Approach, holds and morphs.
    for (;;) {
        advanceAngles(6, 3, 4);
        if (d_.distance != kNearest) d_.distance = std::int16_t(d_.distance + 84);
        readSines();
        if (!d_.morphing && --d_.holdCounter == 0) {
            d_.holdCounter = 100;
            d_.morphing = true;
            if (++d_.morphCount == kSets) break; // ends at once: no drawing, no retrace
            ++d_.sourceSet;
            ++d_.targetSet;
            d_.currentPoints = kMorphBuffer;
        }
        if (d_.morphing) morphPoints();
        projectPoints();
        if (d_.distance != kNearest) {
            fadeDotColours();
            ++d_.fadeLevel;
        } else {
            graphics::waitRetrace(m_);
        }
        drawDots();
    }

    // Retreat of the last set.
    d_.fadeLevel = 31;
    for (;;) {
        advanceAngles(3, 1, 4);
        d_.distance = std::int16_t(d_.distance - 84);
        if (d_.distance == kFarthest) break;
        readSines();
        projectPoints();
        fadeDotColours();
        --d_.fadeLevel;
        drawDots();
    }

    eraseDots();
    for (int frame = 0; frame < 60; ++frame) graphics::waitRetrace(m_);
}

// Write mode 1 moves each group of four pixels one group to the right in all planes at once; going
// from right to left reads every group before it is overwritten. Column 49 keeps its content, so
// the stage fills in behind the logo from the left.
void DotCloud::slideLogoOut() {
    graphics::writeIndexed(m_, graphics::kGraphics, kGraphicsMode, 0x41);
    graphics::writeIndexed(m_, graphics::kSequencer, kMapMask, 0x0F);
    platform::Platform& mem = m_;
    for (int frame = 0; frame < 30; ++frame) {
        graphics::waitRetrace(m_);
        for (int row = kLogoTop; row < kLogoTop + kLogoRows; ++row) {
            for (int c = 78; c >= 49; --c) {
                const std::uint16_t at = std::uint16_t(d_.rowOffsets[row] + c);
                mem.read8(graphics::kPage1, at);
                mem.write8(graphics::kPage1, std::uint16_t(at + 1), 0);
            }
        }
    }
    graphics::writeIndexed(m_, graphics::kGraphics, kGraphicsMode, 0x40);
}

// Levels 31 down to 1: the stage never reaches level 0 here, so the last state is all but black.
void DotCloud::fadeStageOut() {
    for (int level = 31; level >= 1; --level) {
        graphics::waitRetrace(m_);
        for (std::size_t i = 0; i < d_.stagePalette.size(); ++i)
            d_.dacScratch[i] = graphics::faded(0, d_.stagePalette[i], level);
        graphics::loadDac(m_, 0, d_.dacScratch);
    }
}

void DotCloud::runLogoExit() {
    slideLogoOut();
    fadeStageOut();
}

} // namespace effects
