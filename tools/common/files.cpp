/*
 * Reads and writes whole files as raw bytes for the tools, turning a failure to open or write into
 * an exception that names the path.
 */
#include "tools/common/files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tools {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the check below also catches a write that fails only then.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace tools
