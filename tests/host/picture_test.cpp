// The picture's looks on the CPU, on small test cards whose expected pixels follow from the looks'
// definitions: where sharp keeps an edge and smooth spreads it, the CRT's scan lines, grille and glow.
#include "host/picture/picture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using host::Look;

constexpr std::uint8_t kWhite = 255, kBlack = 0;

// A frame of grey levels, row by row.
pc::Frame card(int width, int height, std::vector<std::uint8_t> greys) {
    pc::Frame f;
    f.width = width;
    f.height = height;
    for (std::uint8_t g : greys) f.rgb.insert(f.rgb.end(), {g, g, g});
    return f;
}

std::vector<std::uint8_t> draw(const pc::Frame& f, Look look, int width, int height) {
    std::vector<std::uint8_t> out(std::size_t(width) * height * 3);
    host::PictureRenderer().render(f, look, width, height, out.data(), std::size_t(width) * 3);
    return out;
}

// The red channel of one output row.
std::vector<int> redOfRow(const std::vector<std::uint8_t>& rgb, int width, int y) {
    std::vector<int> row;
    for (int x = 0; x < width; ++x) row.push_back(rgb[(std::size_t(y) * width + x) * 3]);
    return row;
}

TEST(Picture, SharpKeepsAnEdgeThatSmoothSpreads) {
    const pc::Frame whiteBlack = card(2, 1, {kWhite, kBlack});
    struct Case {
        Look look;
        int width;
        std::vector<int> expected;
    } cases[] = {
        {Look::sharp, 8, {255, 255, 255, 255, 0, 0, 0, 0}}, // four whole pixels each
        {Look::smooth, 8, {255, 255, 223, 159, 96, 32, 0, 0}},
        {Look::sharp, 3, {255, 128, 0}}, // one and a half: the middle pixel covers half of each
        {Look::sharp, 2, {255, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redOfRow(draw(whiteBlack, c.look, c.width, 1), c.width, 0), c.expected)
            << host::nameOf(c.look) << " at width " << c.width;
}

TEST(Picture, TheCrtDrawsScanLinesAGrilleAndAGlowAndKeepsTheEdge) {
    // Two scan lines of white then black, four output pixels each way per frame pixel.
    const pc::Frame whiteBlack = card(2, 2, {kWhite, kBlack, kWhite, kBlack});
    std::vector<std::uint8_t> out = draw(whiteBlack, Look::crt, 8, 8);
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = &out[(std::size_t(y) * 8 + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Each line's outer rows lie where the beam fades; there the grille's stripe of each column's
    // own colour is brighter than the other two. The centre rows are white through the grille.
    for (int y : {0, 3, 4, 7}) {
        EXPECT_EQ(pixel(0, y), (std::vector<int>{211, 193, 193})) << "row " << y;
        EXPECT_EQ(pixel(1, y), (std::vector<int>{193, 211, 193})) << "row " << y;
        EXPECT_EQ(pixel(2, y), (std::vector<int>{193, 193, 211})) << "row " << y;
        EXPECT_EQ(pixel(3, y), (std::vector<int>{211, 193, 193})) << "row " << y;
    }
    for (int y : {1, 2, 5, 6})
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(x, y), (std::vector<int>{255, 255, 255})) << x << "," << y;
    // The edge stays where the frame has it: the black half holds only the white's glow.
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x) EXPECT_EQ(pixel(x, y), (std::vector<int>{57, 57, 57})) << x << "," << y;
}

TEST(Picture, TheCrtsLinesAreTheFramesRowsAtAnySize) {
    for (int lines : {4, 5}) {
        std::vector<int> column;
        std::vector<std::uint8_t> out = draw(card(1, lines, std::vector<std::uint8_t>(std::size_t(lines), kWhite)),
                                             Look::crt, 1, 20);
        for (std::size_t i = 0; i < out.size(); i += 3) column.push_back(out[i]);
        int bright = 0;
        for (std::size_t y = 0; y < column.size(); ++y) bright += column[y] == 255 && (y == 0 || column[y - 1] < 255);
        EXPECT_EQ(bright, lines) << "bright bands in 20 rows of a frame of " << lines << " lines";
    }
    // At one output row per line each row holds a whole line: the picture stays flat.
    std::vector<std::uint8_t> grey = draw(card(4, 4, std::vector<std::uint8_t>(16, 128)), Look::crt, 4, 4);
    for (std::uint8_t v : grey) EXPECT_EQ(v, 120);
}

TEST(Picture, FourByThreeIsCentredInAnyShape) {
    struct Case {
        int width, height;
        host::Rect expected;
    } cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {1920, 1080, {240, 0, 1440, 1080}},
        {800, 1000, {0, 200, 800, 600}},
        {1001, 750, {0, 0, 1000, 750}},
    };
    for (const Case& c : cases) {
        host::Rect r = host::fourByThreeIn(c.width, c.height);
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}),
                  (std::vector<int>{c.expected.x, c.expected.y, c.expected.width, c.expected.height}))
            << c.width << "x" << c.height;
    }
    // renderFitted draws there and leaves the rest black.
    std::vector<std::uint8_t> wide;
    host::PictureRenderer().renderFitted(card(1, 1, {200}), Look::sharp, 8, 3, wide);
    EXPECT_EQ(redOfRow(wide, 8, 1), (std::vector<int>{0, 0, 200, 200, 200, 200, 0, 0}));
}

// BT.709 in video range, as the video's encoder takes a look's pictures.
TEST(Picture, ColoursBecomeBt709LumaAndColourDifferences) {
    struct Case {
        std::uint8_t r, g, b;
        int y, cb, cr;
    } cases[] = {
        {255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128},    {255, 0, 0, 63, 102, 240},
        {0, 255, 0, 172, 42, 26},       {0, 0, 255, 32, 240, 118},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> rgb, yuv;
        for (int i = 0; i < 4; ++i) rgb.insert(rgb.end(), {c.r, c.g, c.b});
        host::rgbToYuv420(rgb.data(), 2, 2, yuv);
        EXPECT_EQ((std::vector<int>(yuv.begin(), yuv.end())), (std::vector<int>{c.y, c.y, c.y, c.y, c.cb, c.cr}))
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
    // Luma per pixel, colour per 2x2 block: a white and a black column average to grey's colour.
    std::vector<std::uint8_t> yuv;
    const std::vector<std::uint8_t> halves = {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0};
    host::rgbToYuv420(halves.data(), 2, 2, yuv);
    EXPECT_EQ((std::vector<int>(yuv.begin(), yuv.end())), (std::vector<int>{235, 16, 235, 16, 128, 128}));
}

TEST(Picture, TheShaderHasTheCpusConstants) {
    const std::string source = host::kPictureFragmentShader;
    struct Constant {
        const char* name;
        float value;
    } constants[] = {
        {"kScanDepth", host::crt::kScanDepth}, {"kMaskDepth", host::crt::kMaskDepth},
        {"kBoost", host::crt::kBoost},         {"kGlow", host::crt::kGlow},
        {"kTubeGamma", host::crt::kTubeGamma}, {"kDisplayGamma", host::crt::kDisplayGamma},
    };
    for (const Constant& c : constants) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(source, m, std::regex(std::string("const float ") + c.name + " = ([0-9.]+);")))
            << c.name << " is not in picture.frag";
        EXPECT_FLOAT_EQ(std::stof(m[1]), c.value) << c.name;
    }
    // The inputs the window and the web page set.
    for (const char* declaration : {"attribute vec2 a_position;", "uniform sampler2D u_frame;", "uniform vec2 u_frameSize;",
                                    "uniform vec2 u_outputSize;", "uniform int u_look;"})
        EXPECT_NE((source + host::kPictureVertexShader).find(declaration), std::string::npos) << declaration;
}

} // namespace
