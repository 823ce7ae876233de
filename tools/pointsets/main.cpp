// pointsets OUTPUT: writes the dot cloud's five point sets.
#include "tools/common/files.h"
#include "tools/pointsets/pointsets.h"

#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pointsets OUTPUT\n");
        return 2;
    }
    try {
        tools::writeFile(argv[1], tools::pointsets::encodePointSets(tools::pointsets::buildPointSets()));
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "pointsets: %s\n", e.what());
        return 1;
    }
    return 0;
}
