// stage LOGO_TXT PALETTE_TXT LOGO_OUTPUT PALETTE_OUTPUT: builds the stage logo and palette.
#include "tools/common/files.h"
#include "tools/stage/stage.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: stage LOGO_TXT PALETTE_TXT LOGO_OUTPUT PALETTE_OUTPUT\n");
        return 2;
    }
    try {
        std::vector<std::uint8_t> logo, palette;
        try {
            logo = tools::stage::buildLogo(tools::readFile(argv[1]));
            palette = tools::stage::buildStagePalette(tools::readFile(argv[2]));
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string(logo.empty() ? argv[1] : argv[2]) + ": " + e.what());
        }
        tools::writeFile(argv[3], logo);
        tools::writeFile(argv[4], palette);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "stage: %s\n", e.what());
        return 1;
    }
    return 0;
}
