// consolefont INPUT.psf[.gz] OUTPUT: writes the 4096-byte text-mode font (256 glyphs of 16 rows, in
// code page 437 order) made from a PSF1 console font with a Unicode table.
#include "tools/common/files.h"
#include "tools/consolefont/consolefont.h"

#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv) {
    using namespace tools::consolefont;
    if (argc != 3) {
        std::fprintf(stderr, "usage: consolefont INPUT.psf.gz OUTPUT\n");
        return 2;
    }
    auto bytes = readGzipFile(argv[1]);
    if (!bytes) {
        std::fprintf(stderr, "consolefont: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string error;
    auto font = parsePsf1(*bytes, error);
    if (!font) {
        std::fprintf(stderr, "consolefont: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::vector<int> missing;
    auto glyphs = buildCp437Font(*font, &missing);
    for (int code : missing) std::fprintf(stderr, "consolefont: no glyph for %02Xh, left blank\n", code);
    try {
        tools::writeFile(argv[2], glyphs);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "consolefont: %s\n", e.what());
        return 1;
    }
    return 0;
}
