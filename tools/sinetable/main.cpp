// sinetable SINE_OUTPUT ROWWAVE_OUTPUT: writes the shared sine table and the bands' row wave.
#include "tools/sinetable/sinetable.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace {

bool writeFile(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::fprintf(stderr, "sinetable: cannot write %s\n", path);
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sinetable SINE_OUTPUT ROWWAVE_OUTPUT\n");
        return 2;
    }
    bool ok = writeFile(argv[1], tools::sinetable::buildSineTable());
    ok = writeFile(argv[2], tools::sinetable::buildRowWave()) && ok;
    return ok ? 0 : 1;
}
