// ramppalette OUTPUT: writes the 768-byte water and stripe palette.
#include "tools/common/files.h"
#include "tools/ramppalette/ramppalette.h"

#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ramppalette OUTPUT\n");
        return 2;
    }
    try {
        tools::writeFile(argv[1], tools::ramppalette::buildRampPalette());
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "ramppalette: %s\n", e.what());
        return 1;
    }
    return 0;
}
