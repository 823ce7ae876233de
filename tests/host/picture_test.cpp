// The picture's looks on the CPU, on small test cards whose expected pixels follow from the looks'
// definitions: where sharp keeps an edge and smooth spreads it, the CRT's scan lines, grille and glow.
#include "host/picture/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
    // Each line is brightest on its second row and dim on its last, in the gap to the next; where
    // the beam is below full white, the grille's stripe of each column's own colour is brighter
    // than the other two.
    for (int y : {3, 7}) {
        EXPECT_EQ(pixel(0, y), (std::vector<int>{201, 185, 185})) << "row " << y;
        EXPECT_EQ(pixel(1, y), (std::vector<int>{185, 201, 185})) << "row " << y;
        EXPECT_EQ(pixel(2, y), (std::vector<int>{185, 185, 201})) << "row " << y;
    }
    for (int y : {0, 2, 4, 6}) {
        EXPECT_EQ(pixel(0, y), (std::vector<int>{255, 251, 251})) << "row " << y;
        EXPECT_EQ(pixel(3, y), (std::vector<int>{255, 251, 251})) << "row " << y;
    }
    for (int y : {1, 5})
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(x, y), (std::vector<int>{255, 255, 255})) << x << "," << y;
    // The edge stays where the frame has it: the black half holds only the white's glow.
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x) EXPECT_EQ(pixel(x, y), (std::vector<int>{59, 59, 59})) << x << "," << y;
}

// The scan lines of a flat grey area at the window's and the video's sizes: the contrast between
// a line's brightest and darkest rows (1 - darkest / brightest), the same on every line so that no
// beat between lines and rows shows, a subtle look, and the area about as bright as in the sharp
// look (the tube's gamma, 2.4 against the display's 2.2, makes a mid grey a little darker).
TEST(Picture, TheCrtsLinesHoldAtEverySizeAsBrightAsTheSharpLook) {
    struct Case {
        int lines, width, height;
        double least, most; // contrast
    } cases[] = {
        {480, 1280, 960, 0.3, 0.45},
        {400, 1280, 960, 0.3, 0.45},
        {480, 1920, 1440, 0.3, 0.45},
        {480, 1440, 1080, 0.2, 0.45},
        {400, 1440, 1080, 0.2, 0.45},
        {480, 1024, 768, 0, 0.02}, // below two rows a line some lines could have no gap: none has
    };
    constexpr std::uint8_t kGrey = 128;
    for (const Case& c : cases) {
        pc::Frame grey = card(640, c.lines, std::vector<std::uint8_t>(std::size_t(640) * c.lines, kGrey));
        std::vector<std::uint8_t> out = draw(grey, Look::crt, c.width, c.height);
        // Each row's level: the mean of three columns (one of each of the grille's stripes) in
        // the middle, all channels.
        std::vector<double> level(std::size_t(c.height));
        for (int y = 0; y < c.height; ++y) {
            int sum = 0;
            for (int i = 0; i < 9; ++i) sum += out[(std::size_t(y) * c.width + c.width / 2) * 3 + std::size_t(i)];
            level[std::size_t(y)] = sum / 9.0;
        }
        // Each line's rows, brightest and darkest.
        double brightest = 0, dimmest = 256, darkest = 256, leastDark = 0, mean = 0;
        for (int line = 0; line < c.lines; ++line) {
            int first = host::crt::firstRowOf(line, c.lines, c.height),
                end = host::crt::firstRowOf(line + 1, c.lines, c.height);
            ASSERT_LT(first, end) << "line " << line << " has no row at " << c.width << "x" << c.height;
            auto [low, high] = std::minmax_element(level.begin() + first, level.begin() + end);
            brightest = std::max(brightest, *high);
            dimmest = std::min(dimmest, *high);
            darkest = std::min(darkest, *low);
            leastDark = std::max(leastDark, *low);
        }
        for (double v : level) mean += v / c.height;
        double contrast = 1 - leastDark / dimmest;
        std::printf("crt %dx%d from %d lines: contrast %.3f (the lines' peaks %.1f-%.1f, gaps %.1f-%.1f), mean %.1f "
                    "against %d\n",
                    c.width, c.height, c.lines, contrast, dimmest, brightest, darkest, leastDark, mean, kGrey);
        EXPECT_GE(contrast, c.least) << c.width << "x" << c.height << " from " << c.lines << " lines";
        EXPECT_LE(contrast, c.most) << c.width << "x" << c.height << " from " << c.lines << " lines";
        EXPECT_LE(brightest - dimmest, 1.0) << "the lines' peaks beat at " << c.width << "x" << c.height;
        EXPECT_LE(leastDark - darkest, 1.0) << "the lines' gaps beat at " << c.width << "x" << c.height;
        EXPECT_NEAR(mean, kGrey, 0.1 * kGrey) << c.width << "x" << c.height;
    }
}

TEST(Picture, TheCrtsLinesAreTheFramesRowsAtAnySize) {
    // The second of four lines lit: its rows are one block where it lies, whole rows of its own
    // at any size, the rest holding only its glow.
    for (int height : {8, 9, 10, 11, 20}) {
        std::vector<std::uint8_t> out = draw(card(1, 4, {kBlack, kWhite, kBlack, kBlack}), Look::crt, 1, height);
        std::vector<int> lit;
        for (int y = 0; y < height; ++y)
            if (out[std::size_t(y) * 3] > 100) lit.push_back(y);
        ASSERT_FALSE(lit.empty()) << height << " rows";
        EXPECT_EQ(lit.back() - lit.front() + 1, int(lit.size()))
            << "the line's rows are apart at " << height << " rows";
        EXPECT_NEAR(lit.front(), height / 4.0, 0.5) << height << " rows";
        EXPECT_NEAR(double(lit.size()), height / 4.0, 0.75) << height << " rows";
    }
    // At one output row per line each row holds a whole line: the picture stays flat.
    std::vector<std::uint8_t> grey = draw(card(4, 4, std::vector<std::uint8_t>(16, 128)), Look::crt, 4, 4);
    for (std::uint8_t v : grey) EXPECT_EQ(v, 125);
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
        {255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128},   {255, 0, 0, 63, 102, 240},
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

// The video's pictures, drawn and converted in one pass, are the window's picture converted: in
// every look, with bars on either side (an odd number of columns of them) or above and below, and
// widened by less than a third, where eight columns reach past eight source pixels.
TEST(Picture, TheVideosPicturesAreTheLooksPicturesInTheEncodersColours) {
    pc::Frame f;
    f.width = 64;
    f.height = 48;
    for (int i = 0; i < f.width * f.height * 3; ++i) f.rgb.push_back(std::uint8_t((i * 2654435761u) >> 24));
    struct Size {
        int width, height;
    } sizes[] = {{144, 108}, {162, 108}, {192, 108}, {128, 160}, {72, 54}};
    for (Look look : {Look::sharp, Look::smooth, Look::crt})
        for (const Size& s : sizes) {
            // One renderer for both, as the video keeps one: drawing one way must not spoil the other.
            host::PictureRenderer renderer;
            std::vector<std::uint8_t> rgb, expected, yuv;
            renderer.renderFitted(f, look, s.width, s.height, rgb);
            host::rgbToYuv420(rgb.data(), s.width, s.height, expected);
            renderer.renderFittedYuv420(f, look, s.width, s.height, yuv);
            EXPECT_TRUE(yuv == expected) << host::nameOf(look) << " at " << s.width << "x" << s.height;
            renderer.renderFitted(f, look, s.width, s.height, rgb);
            host::rgbToYuv420(rgb.data(), s.width, s.height, yuv);
            EXPECT_TRUE(yuv == expected) << host::nameOf(look) << " at " << s.width << "x" << s.height
                                         << ", drawn again";
        }
}

TEST(Picture, TheShaderHasTheCpusConstants) {
    const std::string source = host::kPictureFragmentShader;
    struct Constant {
        const char* name;
        float value;
    } constants[] = {
        {"kScanDepth", host::crt::kScanDepth},   {"kMaskDepth", host::crt::kMaskDepth},
        {"kBrightness", host::crt::kBrightness}, {"kGlow", host::crt::kGlow},
        {"kTubeGamma", host::crt::kTubeGamma},   {"kDisplayGamma", host::crt::kDisplayGamma},
    };
    for (const Constant& c : constants) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(source, m, std::regex(std::string("const float ") + c.name + " = ([0-9.]+);")))
            << c.name << " is not in picture.frag";
        EXPECT_FLOAT_EQ(std::stof(m[1]), c.value) << c.name;
    }
    // The inputs the window and the web page set.
    for (const char* declaration : {"attribute vec2 a_position;", "uniform sampler2D u_frame;",
                                    "uniform vec2 u_frameSize;", "uniform vec2 u_outputSize;", "uniform int u_look;"})
        EXPECT_NE((source + host::kPictureVertexShader).find(declaration), std::string::npos) << declaration;
}

} // namespace
