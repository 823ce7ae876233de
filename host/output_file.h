#pragma once
// An output file. A regular file (or one a name is about to create) is written under a temporary
// name beside it and renamed only when complete, so that an interrupted run never leaves a file
// that looks finished; a symbolic link is followed to the file it names. Anything else the name
// may stand for (a device, a pipe, "-" for standard output) is written straight through: it is
// not ours to replace.
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

namespace host {

class OutputFile {
  public:
    // Throws std::runtime_error with a one-line message when the file cannot be created. Without
    // `sync` the file is not flushed to the disk at commit(): for the many files of a set that is
    // synced once when it is complete.
    explicit OutputFile(std::filesystem::path path, bool sync = true);
    ~OutputFile(); // removes the temporary file unless commit() succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::span<const std::uint8_t> bytes);
    // Only for a file written under a temporary name: a stream cannot go back.
    void writeAt(long offset, std::span<const std::uint8_t> bytes);
    bool seekable() const { return !direct_; }
    void commit();
    const std::filesystem::path& path() const { return path_; }

  private:
    [[noreturn]] void fail(const char* what);

    std::filesystem::path path_;
    std::filesystem::path target_;    // the path with its links followed
    std::filesystem::path temporary_; // empty when written straight through
    std::FILE* file_ = nullptr;
    bool sync_;
    bool direct_ = false;
    bool committed_ = false;
};

// `path` with every symbolic link along it followed, as far as the files exist.
std::filesystem::path resolvedOutputPath(const std::filesystem::path& path);

// Whether `path` names the program's standard output: "-", or a name such as /dev/stdout for the
// stream it is connected to.
bool namesStandardOutput(const std::filesystem::path& path);

// Whether two names given on a command line are one file ("-" is standard output).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace host
