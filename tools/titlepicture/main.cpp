// titlepicture OUT [PREVIEW]: writes the packed title picture to OUT and, when asked, the picture as
// the screens show it (values 4-7 as greys) to PREVIEW, a binary PGM.
#include "tools/lzwpack/lzwpack.h"
#include "tools/titlepicture/titlepicture.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool writeFile(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: titlepicture OUT [PREVIEW.pgm]\n");
        return 2;
    }
    using namespace tools::titlepicture;
    if (!writeFile(argv[1], tools::lzwpack::pack(buildTitlePicture()))) {
        std::fprintf(stderr, "titlepicture: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 3) {
        constexpr std::uint8_t kGrey[8] = {0, 0, 0, 0, 82, 130, 170, 255};
        std::string header = "P5\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
        std::vector<std::uint8_t> pgm(header.begin(), header.end());
        for (std::uint8_t v : renderPixels()) pgm.push_back(kGrey[v]);
        if (!writeFile(argv[2], pgm)) {
            std::fprintf(stderr, "titlepicture: cannot write %s\n", argv[2]);
            return 1;
        }
    }
    return 0;
}
