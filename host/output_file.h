#pragma once
// An output file. A regular file (or one a name is about to create) is written under a temporary
// name beside it and renamed only when complete, so that an interrupted run never leaves a file
// that looks finished; a symbolic link is followed to the file it names. Anything else the name
// may stand for (a device, a pipe, "-" for standard output) is written straight through: it is
// not ours to replace.
//
// The temporary file is created under a name no one can guess, and only if nothing is there: a
// link planted beside the output is never followed. Every descriptor closes on exec, so that the
// encoder this program starts holds none of its files.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace host {

class OutputFile {
  public:
    // Throws std::runtime_error with a one-line message when the file cannot be created, and
    // Interrupted when a stop signal cuts the opening short (a FIFO no one reads). Without `sync`
    // the file is not flushed to the disk at commit(): for the many files of a set that is synced
    // once when it is complete.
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
    void openDirect();
    void writeDirect(std::span<const std::uint8_t> bytes);
    void openTemporary();

    std::filesystem::path path_;
    std::filesystem::path target_;    // the path with its links followed
    std::filesystem::path temporary_; // empty when written straight through
    std::FILE* file_ = nullptr;
    bool sync_;
    bool direct_ = false;
    bool committed_ = false;
};

// `path` with every symbolic link along it followed, as far as the files exist. Throws
// std::runtime_error for a loop of links.
std::filesystem::path resolvedOutputPath(const std::filesystem::path& path);

// A new file beside `target`, named `target` + ".part-" and six random characters: created by this
// call, so it is nothing that was there (no link), open for writing and closing on exec, readable
// only by this user until fchmod gives it finalPermissions(). Returns its descriptor and sets
// `name`, or -1 with errno.
int createTemporaryFile(const std::filesystem::path& target, std::filesystem::path& name);
// The same for a folder, which only this user may enter until it is given finalPermissions(true);
// empty with errno when it cannot be made.
std::filesystem::path createTemporaryFolder(const std::filesystem::path& target);
// The permissions a new file (or folder) gets under the process's umask.
mode_t finalPermissions(bool folder = false);

// Whether `path` names the program's standard output: "-", or a name such as /dev/stdout for the
// stream it is connected to.
bool namesStandardOutput(const std::filesystem::path& path);

// Whether two names given on a command line are one file ("-" is standard output, whatever it is
// connected to: a pipe, a terminal, a file).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Descriptors 0-2 that are closed at start are given /dev/null, so that no file this program opens
// takes their number and is then written as standard output. Standard output and standard error
// get it read-only: a write to them still fails, as it would have.
void reserveStandardDescriptors();

// Writes `text` to standard output and flushes it. Throws std::runtime_error ("cannot write to
// standard output: ...") when it does not all arrive.
void writeStandardOutput(std::string_view text);

} // namespace host
