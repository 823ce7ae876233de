#pragma once
// The title screens: two screens of lettering cut out of one packed picture, in mode 12h. The
// pieces are copied to planes 0-2 while plane 3 is clear, so they stay black (colours 0-7 are
// black in the palette); setting plane 3 over a piece shows its values 4-7 as four greys.
#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <span>

namespace effects {

// A piece of the picture: offsets are row x 80 + byte column, in a picture plane and on the
// screen; every piece is 34 rows high.
struct TitleBlock {
    std::uint16_t source;
    std::uint16_t destination;
    std::uint16_t width; // bytes of 8 pixels
};

class TitleScreens {
  public:
    static constexpr std::uint16_t kPictureParagraphs = 2200;
    static constexpr std::uint16_t kPlaneBytes = 11200; // 140 rows of 80 bytes
    static constexpr std::uint16_t kPieceRows = 34;

    static constexpr std::array<TitleBlock, 7> firstScreenBlocks = {{
        {0x0000, 0x1696, 24},
        {0x0018, 0x25AC, 15},
        {0x0027, 0x3495, 20},
        {0x0AF0, 0x43B0, 11},
        {0x003B, 0x52A0, 20},
        {0x0AFB, 0x618D, 28},
        {0x0B17, 0x70A4, 37},
    }};
    static constexpr std::array<TitleBlock, 8> secondScreenBlocks = {{
        {0x0AF0, 0x0F18, 11},
        {0x15E0, 0x1E22, 22},
        {0x15F6, 0x2D1E, 15},
        {0x1605, 0x3C15, 14},
        {0x20D0, 0x4B22, 31},
        {0x1613, 0x5A2E, 9},
        {0x20EF, 0x690C, 31},
        {0x161C, 0x782A, 20},
    }};
    // Palette register i selects DAC entry i; overscan 0. The image holds it (data/title_attributes.bin).
    static constexpr std::array<std::uint8_t, 17> titleAttributes = {
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x00};
    // Black for 0-11, then four greys for the picture values 4-7 with plane 3 set.
    static constexpr std::array<std::uint8_t, 48> titleDac = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 20, 20, 32, 32, 32, 42, 42, 42, 63, 63, 63};

    // The effect's blocks in the image.
    struct Blocks {
        platform::FarPtr packedTitlePicture; // the LZW block
        platform::FarPtr titleAttributes;    // the 17 bytes of titleAttributes
    };
    TitleScreens(platform::Platform& platform, const Blocks& blocks);
    // Allocates the picture buffer and unpacks the title picture into it; false when DOS has no
    // memory for it.
    bool prepareTitlePicture();
    // 381 frames; returns with the screen black, mode 12h still set and the buffer released.
    void runTitleScreens();

    // The effect's data block.
    struct Data {
        platform::FarPtr packedTitlePicture; // the LZW block, in the image
        std::uint16_t pictureBufferSegment = 0;
        platform::FarPtr titleAttributes; // the 17 bytes handed to the video BIOS, in the image
        std::array<std::uint8_t, 48> fadedDac{};
    };
    const Data& data() const { return d_; }

  private:
    void setMapMask(std::uint8_t planes);
    void copyBlocks(std::span<const TitleBlock> blocks);
    void revealBlocks(std::span<const TitleBlock> blocks);
    void fadeTitle();
    void clearScreen();

    platform::Platform& m_;
    Data d_;
};

} // namespace effects
