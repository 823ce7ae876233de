#include "host/output_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace host {

OutputFile::OutputFile(std::filesystem::path path) : path_(std::move(path)) {
    temporary_ = path_;
    temporary_ += ".part-" + std::to_string(::getpid());
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (!file_) throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
}

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
    if (!committed_) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
}

void OutputFile::fail(const char* what) {
    throw std::runtime_error(std::string("cannot ") + what + " " + path_.string() + ": " + std::strerror(errno));
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail("write");
}

void OutputFile::writeAt(long offset, std::span<const std::uint8_t> bytes) {
    long here = std::ftell(file_);
    if (std::fseek(file_, offset, SEEK_SET) != 0) fail("write");
    write(bytes);
    if (std::fseek(file_, here, SEEK_SET) != 0) fail("write");
}

void OutputFile::commit() {
    bool ok = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) fail("write");
    std::error_code error;
    std::filesystem::rename(temporary_, path_, error);
    if (error) throw std::runtime_error("cannot write " + path_.string() + ": " + error.message());
    committed_ = true;
}

} // namespace host
