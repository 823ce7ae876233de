// lzwpack IN OUT: packs the file IN (1 to 65535 bytes) into the block OUT.
#include "tools/lzwpack/lzwpack.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::printf("usage: lzwpack IN OUT\nPacks IN (1 to 65535 bytes) into an LZW block for the show.\n");
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: lzwpack IN OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lzwpack: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> block;
    try {
        block = tools::lzwpack::pack(bytes);
    } catch (const std::logic_error& e) {
        std::fprintf(stderr, "lzwpack: %s: %s (it has %zu)\n", argv[1], e.what(), bytes.size());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    if (!out) {
        std::fprintf(stderr, "lzwpack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
