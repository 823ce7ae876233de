// ramppalette OUTPUT: writes the 768-byte water and stripe palette.
#include "tools/ramppalette/ramppalette.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ramppalette OUTPUT\n");
        return 2;
    }
    const auto palette = tools::ramppalette::buildRampPalette();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(palette.data()), static_cast<std::streamsize>(palette.size()));
    if (!out) {
        std::fprintf(stderr, "ramppalette: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
