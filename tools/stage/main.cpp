// stage LOGO_TXT PALETTE_TXT LOGO_OUTPUT PALETTE_OUTPUT: builds the stage logo and palette.
#include "tools/stage/stage.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string readText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw tools::stage::SourceError(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw tools::stage::SourceError(std::string("cannot write ") + path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: stage LOGO_TXT PALETTE_TXT LOGO_OUTPUT PALETTE_OUTPUT\n");
        return 2;
    }
    try {
        std::vector<std::uint8_t> logo, palette;
        try {
            logo = tools::stage::buildLogo(readText(argv[1]));
            palette = tools::stage::buildStagePalette(readText(argv[2]));
        } catch (const tools::stage::SourceError& e) {
            throw tools::stage::SourceError(std::string(logo.empty() ? argv[1] : argv[2]) + ": " + e.what());
        }
        writeFile(argv[3], logo);
        writeFile(argv[4], palette);
    } catch (const tools::stage::SourceError& e) {
        std::fprintf(stderr, "stage: %s\n", e.what());
        return 1;
    }
    return 0;
}
