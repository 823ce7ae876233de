// finalepictures PALETTE UPPER LOWER OUT_PALETTE OUT_UPPER OUT_LOWER [--preview FILE.ppm]
// Draws the finale's pictures and writes the palette and the two pictures in plane blocks;
// --preview shows both pictures in the palette, side by side at twice their size.
#include "tools/common/files.h"
#include "tools/finalepictures/finalepictures.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
    if (argc != 7 && argc != 9) {
        std::fprintf(
            stderr, "usage: finalepictures PALETTE UPPER LOWER OUT_PALETTE OUT_UPPER OUT_LOWER [--preview FILE.ppm]\n");
        return 2;
    }
    try {
        using namespace tools::finalepictures;
        using tools::readFile, tools::writeFile;
        const auto palette = buildPalette(readFile(argv[1]));
        const Picture upper = drawPicture(readFile(argv[2]));
        const Picture lower = drawPicture(readFile(argv[3]));
        writeFile(argv[4], palette);
        writeFile(argv[5], toPlanes(upper));
        writeFile(argv[6], toPlanes(lower));
        if (argc == 9) {
            if (std::string(argv[7]) != "--preview") throw std::runtime_error(std::string("unknown option ") + argv[7]);
            writeFile(argv[8], preview(palette, upper, lower));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "finalepictures: %s\n", e.what());
        return 1;
    }
    return 0;
}
