#pragma once
// The VGA picture as a viewer sees it: the frame as scanned out, drawn into the 4:3 rectangle of
// a window or a video with one of three looks. The window's GPU path draws them with the shader in
// picture.frag; this is the same pipeline on the CPU, for the window's software renderer and for
// videos, with the shader's constants.
#include "pc/vga.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace host {

enum class Look {
    sharp,  // whole-number scale where it fits, the rest blended only across pixel edges
    smooth, // bilinear
    crt,    // scan lines, aperture grille, glow and the tube's gamma
};

std::optional<Look> lookNamed(std::string_view name);
const char* nameOf(Look look);

// The CRT look's constants, as picture.frag has them.
namespace crt {
// The light of a scan line's output row for its place among the `rows` whole rows the line is
// drawn on (at least one): its share of the line's light, the rows averaging to one.
float beamOnRow(int row, int rows, float depth);
// The scan line drawn on an output row, `height` rows showing `lines`, and the first row of a line.
int lineOfRow(int row, int lines, int height);
int firstRowOf(int line, int lines, int height);

inline constexpr float kScanDepth = 0.7f;
inline constexpr float kMaskDepth = 0.2f;
inline constexpr float kBrightness = 1.08f;
inline constexpr float kGlow = 0.12f;
inline constexpr float kTubeGamma = 2.4f;
inline constexpr float kDisplayGamma = 2.2f;
} // namespace crt

// The vertex and fragment shaders of the GPU path, embedded from picture.vert and picture.frag.
extern const char* const kPictureVertexShader;
extern const char* const kPictureFragmentShader;

// An RGB picture as 8-bit Y'CbCr 4:2:0 (planar: Y, then Cb and Cr at half size each way), BT.709
// in video range (Y 16 to 235), as HD video carries it. Width and height are even.
void rgbToYuv420(const std::uint8_t* rgb, int width, int height, std::vector<std::uint8_t>& yuv);

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The largest 4:3 rectangle centred in an area of `width` x `height`.
Rect fourByThreeIn(int width, int height);

// Draws frames into RGB pictures of a given size. It keeps the tables of one frame size, output
// size and look, so a run of frames of one mode costs only the drawing.
class BandThreads;

class PictureRenderer {
  public:
    PictureRenderer();
    ~PictureRenderer();
    // Draws `frame` into `rgb` (`width` x `height` pixels, rows `pitch` bytes apart), filling it:
    // the caller fits it (fourByThreeIn) when the output is not 4:3.
    void render(const pc::Frame& frame, Look look, int width, int height, std::uint8_t* rgb, std::size_t pitch);
    // Into a picture of `width` x `height` resized to fit, in its 4:3 rectangle, black around it.
    void renderFitted(const pc::Frame& frame, Look look, int width, int height, std::vector<std::uint8_t>& rgb);
    // The picture renderFitted draws, as rgbToYuv420 converts it, drawn and converted two rows at a
    // time so that the picture passes through memory once, in the encoder's format. Both even.
    void renderFittedYuv420(const pc::Frame& frame, Look look, int width, int height, std::vector<std::uint8_t>& yuv);

  private:
    // One output column or row: the two source pixels it blends, each with its weight.
    struct Tap {
        int first = 0, second = 0;
        float firstWeight = 1, secondWeight = 0;
    };
    // A drawing thread's two source rows resampled across to the output's width (the CRT's
    // through the grille), and the CRT's glow under its current row.
    struct Band {
        std::vector<float> upper, lower, glow;
        std::vector<int> step;
        int upperRow = -1, lowerRow = -1, glowRow = -1;
    };
    // Eight output columns of the CRT look's planar rows: the first of the source values they take
    // (the line's light and the glow, in the first channel's row) and each column's lane from it.
    struct Block {
        int first = 0, glow = 0;
        std::array<int, 8> firstLanes{}, secondLanes{}, glowLanes{};
    };
    // `planar`: the CRT look's rows as all their reds, then greens, then blues, and the frame's
    // light and glow in rows of the same form.
    void prepare(const pc::Frame& frame, Look look, int width, int height, bool planar);
    void prepareBlocks();
    static void blendBlocks(const float* src, const Block* blocks, std::size_t count, const float* a, const float* b,
                            float* out);
    static void gatherBlocks(const float* src, const Block* blocks, std::size_t count, float* out);
    bool drawable(const pc::Frame& frame) const;
    void resampleRow(const pc::Frame& frame, int y, float* out) const;
    void lineThroughGrille(int y, float* out) const;
    void glowUnder(int y, float* out) const;
    void blurForGlow(const pc::Frame& frame);
    BandThreads* threads();
    // Output row `y` of a prepared picture into `out` (the row's first pixel).
    void drawRow(const pc::Frame& frame, int y, Band& band, std::uint8_t* out) const;

    int frameWidth_ = 0, frameHeight_ = 0, width_ = 0, height_ = 0;
    Look look_ = Look::smooth;
    std::vector<Tap> columns_, rows_;
    bool planar_ = false;
    bool copies_ = false; // sharp and smooth at 1:1: the frame's own rows
    // crt, per output column and channel: the two source values of the row it blends, each with
    // its weight times the grille's factor and the lines' share, and the glow's value under it.
    std::vector<int> firstOf_, secondOf_, glowOf_;
    std::vector<float> firstWeightOf_, secondWeightOf_;
    std::vector<Block> blocks_;            // crt, planar, where the processor has the vectors for them
    std::vector<float> light_;             // crt: the frame's light, per source pixel and channel
    std::vector<float> across_;            // crt: the frame's light blurred across
    std::vector<float> glow_;              // crt: kGlow x the blurred light of the frame, per source pixel
    std::unique_ptr<BandThreads> threads_; // started at the first picture big enough to share
};

} // namespace host
