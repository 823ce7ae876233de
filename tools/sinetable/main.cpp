// sinetable SINE_OUTPUT ROWWAVE_OUTPUT: writes the shared sine table and the bands' row wave.
#include "tools/common/files.h"
#include "tools/sinetable/sinetable.h"

#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sinetable SINE_OUTPUT ROWWAVE_OUTPUT\n");
        return 2;
    }
    try {
        tools::writeFile(argv[1], tools::sinetable::buildSineTable());
        tools::writeFile(argv[2], tools::sinetable::buildRowWave());
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "sinetable: %s\n", e.what());
        return 1;
    }
    return 0;
}
