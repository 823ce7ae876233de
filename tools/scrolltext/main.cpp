// scrolltext CREDITS OUTPUT: writes the finale's credits string with its 0 byte.
#include "tools/common/files.h"
#include "tools/scrolltext/scrolltext.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: scrolltext CREDITS OUTPUT\n");
        return 2;
    }
    try {
        tools::writeFile(argv[2], tools::scrolltext::buildScrollText(tools::readFile(argv[1])));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scrolltext: %s\n", e.what());
        return 1;
    }
    return 0;
}
