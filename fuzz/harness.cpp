#include "fuzz/harness.h"

#include <cstdio>
#include <unistd.h>

namespace fuzz {

namespace {

// A memory file system where there is one, so that each input costs no disk write.
std::filesystem::path scratchDirectory() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

} // namespace

ScratchFile::ScratchFile(std::span<const std::uint8_t> bytes)
    : path_(scratchDirectory() / ("velquist-fuzz-" + std::to_string(::getpid()) + ".mod")) {
    if (std::FILE* f = std::fopen(path_.c_str(), "wb")) {
        ok_ = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok_ = std::fclose(f) == 0 && ok_;
    }
}

ScratchFile::~ScratchFile() { std::remove(path_.c_str()); }

} // namespace fuzz
