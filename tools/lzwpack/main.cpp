// lzwpack IN OUT: packs the file IN (1 to 65535 bytes) into the block OUT.
#include "tools/common/files.h"
#include "tools/lzwpack/lzwpack.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::printf("usage: lzwpack IN OUT\nPacks IN (1 to 65535 bytes) into an LZW block for the show.\n");
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: lzwpack IN OUT\n");
        return 2;
    }
    try {
        const std::string text = tools::readFile(argv[1]);
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        std::vector<std::uint8_t> block;
        try {
            block = tools::lzwpack::pack(bytes);
        } catch (const std::logic_error& e) {
            std::fprintf(stderr, "lzwpack: %s: %s (it has %zu)\n", argv[1], e.what(), bytes.size());
            return 1;
        }
        tools::writeFile(argv[2], block);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "lzwpack: %s\n", e.what());
        return 1;
    }
    return 0;
}
