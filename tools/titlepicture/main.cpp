// titlepicture OUT [PREVIEW]: writes the packed title picture to OUT and, when asked, the picture as
// the screens show it (values 4-7 as greys) to PREVIEW, a binary PGM.
#include "tools/common/files.h"
#include "tools/lzwpack/lzwpack.h"
#include "tools/titlepicture/titlepicture.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: titlepicture OUT [PREVIEW.pgm]\n");
        return 2;
    }
    using namespace tools::titlepicture;
    try {
        tools::writeFile(argv[1], tools::lzwpack::pack(buildTitlePicture()));
        if (argc == 3) {
            constexpr std::uint8_t kGrey[8] = {0, 0, 0, 0, 82, 130, 170, 255};
            std::string header = "P5\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
            std::vector<std::uint8_t> pgm(header.begin(), header.end());
            for (std::uint8_t v : renderPixels()) pgm.push_back(kGrey[v]);
            tools::writeFile(argv[2], pgm);
        }
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "titlepicture: %s\n", e.what());
        return 1;
    }
    return 0;
}
