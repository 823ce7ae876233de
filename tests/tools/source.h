#pragma once
// Files of the source tree for the generators' tests: the sources they read and the committed data
// they must rebuild, from the source tree the tests were built from. A file that cannot be read is
// empty.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velquist::test {

inline std::string sourcePath(const std::string& relative) { return std::string(VELQUIST_SOURCE_DIR "/") + relative; }

inline std::string readSource(const std::string& relative) {
    std::ifstream in(sourcePath(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> readSourceFile(const std::string& relative) {
    const std::string bytes = readSource(relative);
    return {bytes.begin(), bytes.end()};
}

} // namespace velquist::test
