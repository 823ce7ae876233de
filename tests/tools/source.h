#pragma once
// Files of the source tree for the generators' tests: the sources they read and the committed data
// they must rebuild. The tree is VELQUIST_SOURCE_DIR, which ctest sets, or else the current
// directory. A file that cannot be read is empty.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velquist::test {

inline std::string sourcePath(const std::string& relative) {
    const char* root = std::getenv("VELQUIST_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + relative;
}

inline std::string readSource(const std::string& relative) {
    std::ifstream in(sourcePath(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> readSourceFile(const std::string& relative) {
    const std::string bytes = readSource(relative);
    return {bytes.begin(), bytes.end()};
}

} // namespace velquist::test
