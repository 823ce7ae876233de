// Writes the effect modules of effect_modules.h to a folder, one NAME.mod each, for the comparison
// with openmpt123 (bench/compare).
#include "tests/player/effect_modules.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_effect_modules FOLDER\n");
        return 2;
    }
    auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::string path = std::string(argv[1]) + "/" + name + ".mod";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (out) return true;
        std::fprintf(stderr, "write_effect_modules: cannot write %s\n", path.c_str());
        return false;
    };
    for (const auto& c : testing_support::effectCases())
        if (!write(c.name, testing_support::effectModule(c).bytes())) return 1;
    for (const auto& w : testing_support::wideCases())
        if (!write(w.name, testing_support::wideModule(w).bytes())) return 1;
    return 0;
}
