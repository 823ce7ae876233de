// pointsets OUTPUT: writes the dot cloud's five point sets.
#include "tools/pointsets/pointsets.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pointsets OUTPUT\n");
        return 2;
    }
    const auto bytes = tools::pointsets::encodePointSets(tools::pointsets::buildPointSets());
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "pointsets: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
