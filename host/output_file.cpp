/*
 * Writes an output so that its final name receives the contents only once they are complete, and
 * tells which names stand for one file or for standard output. The constructor picks the way: a
 * regular or new file is written under a temporary name that commit() renames, anything else is
 * opened directly. Writes come between construction and a single commit(), which closes the
 * stream.
 */
#include "host/output_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace fs = std::filesystem;

fs::path resolvedOutputPath(const fs::path& path) {
    fs::path p = path;
    std::error_code error;
    // As the kernel does, give up after 40 links: a loop then fails at open with its own message.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, error)); ++hops) {
        fs::path target = fs::read_symlink(p, error);
        if (error) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    if (a == "-" || b == "-") return a == b;
    std::error_code error;
    // Finds hard links and other spellings of an existing file. Names still to be created cannot
    // match here, so they are compared as absolute paths below, where "a.wav" and "./a.wav" come
    // out equal.
    if (fs::equivalent(a, b, error)) return true;
    fs::path ra = fs::weakly_canonical(fs::absolute(resolvedOutputPath(a)), error);
    if (error) return false;
    fs::path rb = fs::weakly_canonical(fs::absolute(resolvedOutputPath(b)), error);
    return !error && ra == rb;
}

namespace {

// The same device and inode mean the same file. A regular file that standard output is redirected
// to does not count.
bool isStandardOutput(const struct stat& file) {
    struct stat out {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && file.st_dev == out.st_dev && file.st_ino == out.st_ino &&
           !S_ISREG(file.st_mode);
}

} // namespace

bool namesStandardOutput(const fs::path& path) {
    struct stat file {};
    return path == "-" || (::stat(path.c_str(), &file) == 0 && isStandardOutput(file));
}

OutputFile::OutputFile(fs::path path, bool sync) : path_(std::move(path)), sync_(sync) {
    if (path_ == "-") {
        // A duplicate descriptor, so that closing file_ leaves the program's own standard output
        // open.
        int fd = ::dup(STDOUT_FILENO);
        file_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (!file_) throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(errno));
        direct_ = true;
        return;
    }
    // The kernel follows the links to what the name stands for (even /dev/stdout's link to a pipe);
    // a file to be renamed into place needs the path of the file itself.
    std::error_code error;
    fs::file_status status = fs::status(path_, error);
    if (fs::is_directory(status)) throw std::runtime_error("cannot write " + path_.string() + ": it is a folder");
    direct_ = fs::exists(status) && !fs::is_regular_file(status);
    if (direct_) {
        file_ = std::fopen(path_.c_str(), "wb");
    } else {
        target_ = resolvedOutputPath(path_);
        temporary_ = target_;
        // Staying beside the target keeps the rename within one folder, and the process id keeps
        // two running programs apart: out.wav.part-1234.
        temporary_ += ".part-" + std::to_string(::getpid());
        file_ = std::fopen(temporary_.c_str(), "wb");
    }
    if (!file_) throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
}

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
    if (!committed_ && !temporary_.empty()) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

// Quotes the name as given, not the temporary one.
void OutputFile::fail(const char* what) {
    throw std::runtime_error(std::string("cannot ") + what + " " + path_.string() + ": " + std::strerror(errno));
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail("write");
}

void OutputFile::writeAt(long offset, std::span<const std::uint8_t> bytes) {
    if (direct_) throw std::logic_error("writeAt on a stream");
    // Remembered and restored, so that the next write() continues where the last one ended.
    long here = std::ftell(file_);
    if (std::fseek(file_, offset, SEEK_SET) != 0) fail("write");
    write(bytes);
    if (std::fseek(file_, here, SEEK_SET) != 0) fail("write");
}

void OutputFile::commit() {
    // The contents reach the disk before the rename, so the final name does not come to stand for
    // data that a crash could still lose.
    bool ok = std::fflush(file_) == 0 && (direct_ || !sync_ || ::fsync(::fileno(file_)) == 0);
    // fclose stands first in the condition so that it runs even when the flush failed.
    ok = std::fclose(file_) == 0 && ok;
    // Keeps the destructor from closing the stream again; if a step below throws, it still removes
    // the temporary file.
    file_ = nullptr;
    if (!ok) fail("write");
    if (!direct_) {
        std::error_code error;
        fs::rename(temporary_, target_, error);
        if (error) throw std::runtime_error("cannot write " + path_.string() + ": " + error.message());
    }
    committed_ = true;
}

} // namespace host
