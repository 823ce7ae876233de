// finalefont GLYPHS OUTPUT [--raw FILE] [--preview FILE.ppm]
// Builds the scroller's font from the glyph grids and writes it as an LZW block; --raw also writes
// the unpacked records, --preview a picture of every glyph upright, in stand-in greys.
#include "tools/common/files.h"
#include "tools/finalefont/finalefont.h"
#include "tools/lzwpack/lzwpack.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The glyphs side by side on the strip's background, ink 8 to 15 as a grey ramp.
std::vector<std::uint8_t> preview(const std::vector<std::uint8_t>& font) {
    using namespace tools::finalefont;
    const int width = 904 + 4 * 33;
    std::string header = "P6 " + std::to_string(width) + " 72 255\n";
    std::vector<std::uint8_t> image(header.begin(), header.end());
    std::vector<std::uint8_t> index(std::size_t(width) * 72, kBackground);
    std::size_t at = 0;
    int left = 4;
    while (true) {
        const int w = font[at + 2] | font[at + 3] << 8;
        at += 4;
        if (w == 0) break;
        for (int g = 0; g < w; ++g)
            for (int y = 0; y < kGlyphHeight; ++y)
                index[std::size_t(y + 4) * width + std::size_t(left + w - 1 - g)] = font[at++];
        left += w + 4;
    }
    for (std::uint8_t c : index) {
        if (c < kDarkestInk) {
            image.insert(image.end(), {8, 16, 56});
        } else {
            const auto v = std::uint8_t(90 + (c - kDarkestInk) * 165 / 7);
            image.insert(image.end(), {v, v, v});
        }
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: finalefont GLYPHS OUTPUT [--raw FILE] [--preview FILE.ppm]\n");
        return 2;
    }
    try {
        const std::vector<std::uint8_t> font = tools::finalefont::buildFontFromSource(tools::readFile(argv[1]));
        tools::writeFile(argv[2], tools::lzwpack::pack(font));
        for (int i = 3; i + 1 < argc; i += 2) {
            const std::string option = argv[i];
            if (option == "--raw")
                tools::writeFile(argv[i + 1], font);
            else if (option == "--preview")
                tools::writeFile(argv[i + 1], preview(font));
            else
                throw std::runtime_error("unknown option " + option);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "finalefont: %s\n", e.what());
        return 1;
    }
    return 0;
}
