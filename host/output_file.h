#pragma once
// An output file written under a temporary name beside its final one and renamed only when it is
// complete, so that an interrupted run never leaves a file that looks finished.
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

namespace host {

class OutputFile {
  public:
    // Throws std::runtime_error with a one-line message when the file cannot be created.
    explicit OutputFile(std::filesystem::path path);
    ~OutputFile(); // removes the temporary file unless commit() succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::span<const std::uint8_t> bytes);
    void writeAt(long offset, std::span<const std::uint8_t> bytes);
    void commit();
    const std::filesystem::path& path() const { return path_; }

  private:
    [[noreturn]] void fail(const char* what);

    std::filesystem::path path_;
    std::filesystem::path temporary_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

} // namespace host
