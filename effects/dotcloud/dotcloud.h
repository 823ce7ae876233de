#pragma once
// The morphing dot cloud and the logo's exit. The cloud builds the stage on both pages of the
// unchained mode (a dark band between two red lines, the logo at its lower right), fades it in from
// white, slides the logo in and then shows 256 dots that rotate, approach, morph through five shapes
// and recede, drawn straight onto the shown page just after each retrace. The exit slides the logo
// off page 1 and fades the stage to black.
#include "graphics/geometry.h"
#include "graphics/tables.h"
#include "platform/platform.h"

#include <array>
#include <cstdint>

namespace effects {

class DotCloud {
  public:
    static constexpr int kPoints = 256;
    static constexpr int kSets = 5;
    static constexpr int kLogoRows = 25;
    static constexpr int kLogoBytes = 28;                     // a row of one plane
    static constexpr int kLogoPlane = kLogoRows * kLogoBytes; // one plane's block
    static constexpr int kLogoTop = 189;
    static constexpr int kLogoColumn = 52; // byte column, x = 208
    static constexpr std::uint8_t kBand = 0x06;
    static constexpr std::uint8_t kLine = 0x08;
    static constexpr std::int16_t kNearest = -300;
    static constexpr std::int16_t kFarthest = -2988;
    static constexpr std::int16_t kMorphBuffer = kSets; // `currentPoints` when morphing

    using Point = graphics::Vector3;
    using PointSet = std::array<Point, kPoints>;
    struct Projected {
        std::int16_t depth; // the rotated z
        std::int16_t x, y;
        bool placed; // false: too near to project, not drawn
    };

    explicit DotCloud(platform::Platform& platform);
    void runDotCloud();
    void runLogoExit();

    // The steps, in the order the effect runs them.
    void buildStage();
    void morphPoints();
    void projectPoints();
    void fadeDotColours();
    void eraseDots();
    void plotDots();
    void refreshLogoCorner();
    void slideLogoOut();
    void fadeStageOut();

    struct Data {
        graphics::RowOffsets rowOffsets = graphics::makeRowOffsets();
        graphics::SineTable sineTable{};
        std::array<PointSet, kSets> pointSets{};
        std::array<std::uint8_t, 4 * kLogoPlane> logo{}; // planes 3, 2, 1, 0
        std::array<std::uint8_t, 32 * 3> stagePalette{};

        std::int16_t angleZ = 64, angleY = 0, angleX = 0;
        std::int16_t distance = kFarthest;
        std::int16_t fadeLevel = 1;
        std::int16_t holdCounter = 120;
        std::int16_t morphStep = 0;
        bool morphing = false;
        std::int16_t morphCount = 0;
        std::int16_t sourceSet = -1, targetSet = 0; // indices of the sets, 0 to 4
        std::int16_t currentPoints = 0;             // a set, or kMorphBuffer
        PointSet morphBuffer{};
        graphics::Sines sines;
        std::array<Projected, kPoints> projectedPoints{};
        std::array<std::uint16_t, kPoints> plottedList{};
        std::uint16_t plottedCount = 0;
        std::array<std::uint8_t, 32 * 3> dacScratch{};
    };
    const Data& data() const { return d_; }
    Data& data() { return d_; } // a test sets up a frame's points directly

  private:
    void selectPlane(int plane);
    void fillRows(std::uint16_t page, int first, int last, std::uint8_t colour);
    void copyLogo(std::uint16_t page, int rows, int bytes, int column);
    void readSines();
    void advanceAngles(int z, int y, int x);
    void drawDots();
    const PointSet& points() const;

    platform::Platform& m_;
    Data d_;
};

} // namespace effects
