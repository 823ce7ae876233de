// mzexe LAYOUT IMAGE OUT: writes the DOS executable for a flat real-mode image and the layout
// record the linker wrote beside it.
#include "tools/common/files.h"
#include "tools/mzexe/mzexe.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mzexe LAYOUT IMAGE OUT\n");
        return 2;
    }
    try {
        std::string recordFile = tools::readFile(argv[1]);
        std::string imageFile = tools::readFile(argv[2]);
        std::span<const std::uint8_t> record(reinterpret_cast<const std::uint8_t*>(recordFile.data()),
                                             recordFile.size());
        std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(imageFile.data()), imageFile.size());
        std::uint32_t imageBytes = 0;
        mzexe::ImageLayout layout = mzexe::readLayoutRecord(record, imageBytes);
        if (imageBytes != image.size()) {
            std::fprintf(stderr, "mzexe: %s has %zu bytes, the layout says %u\n", argv[2], image.size(),
                         unsigned(imageBytes));
            return 1;
        }
        tools::writeFile(argv[3], mzexe::buildExe(layout, image));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mzexe: %s\n", e.what());
        return 1;
    }
    return 0;
}
