#include "host/output_file.h"

#include "host/signals.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace host {

namespace fs = std::filesystem;

fs::path resolvedOutputPath(const fs::path& path) {
    fs::path p = path;
    std::error_code error;
    // As the kernel does, give up after 40 links.
    for (int hops = 0; fs::is_symlink(fs::symlink_status(p, error)); ++hops) {
        if (hops == 40) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(ELOOP));
        fs::path target = fs::read_symlink(p, error);
        if (error) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p;
}

namespace {

// The file a name stands for, as the kernel sees it; "-" is whatever standard output is.
std::optional<std::pair<dev_t, ino_t>> identity(const fs::path& path) {
    struct stat file {};
    if (path == "-" ? ::fstat(STDOUT_FILENO, &file) != 0 : ::stat(path.c_str(), &file) != 0) return std::nullopt;
    return std::pair{file.st_dev, file.st_ino};
}

// The same device and inode mean the same file. A regular file that standard output is redirected
// to does not count.
bool isStandardOutput(const struct stat& file) {
    struct stat out {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && file.st_dev == out.st_dev && file.st_ino == out.st_ino &&
           !S_ISREG(file.st_mode);
}

} // namespace

bool sameFile(const fs::path& a, const fs::path& b) {
    if (a == "-" && b == "-") return true;
    auto ia = identity(a), ib = identity(b);
    if (ia && ib) return *ia == *ib;
    // A name not yet made is not standard output, but may be another name's file to be.
    if (a == "-" || b == "-") return false;
    try {
        std::error_code error;
        fs::path ra = fs::weakly_canonical(fs::absolute(resolvedOutputPath(a)), error);
        if (error) return false;
        fs::path rb = fs::weakly_canonical(fs::absolute(resolvedOutputPath(b)), error);
        return !error && ra == rb;
    } catch (const std::runtime_error&) {
        return false; // a loop of links, which the output itself refuses
    }
}

bool namesStandardOutput(const fs::path& path) {
    struct stat file {};
    return path == "-" || (::stat(path.c_str(), &file) == 0 && isStandardOutput(file));
}

mode_t finalPermissions(bool folder) {
    static const mode_t mask = [] {
        mode_t m = ::umask(077);
        ::umask(m);
        return m;
    }();
    return (folder ? 0777 : 0666) & ~mask;
}

int createTemporaryFile(const fs::path& target, fs::path& name) {
    std::string pattern = target.string() + ".part-XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) name = pattern;
    return fd;
}

fs::path createTemporaryFolder(const fs::path& target) {
    std::string pattern = target.string() + ".part-XXXXXX";
    return ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

void reserveStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number: this one, as those below it are open.
        int opened = ::open("/dev/null", O_RDONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void writeStandardOutput(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(errno));
}

OutputFile::OutputFile(fs::path path, bool sync) : path_(std::move(path)), sync_(sync) {
    if (path_ == "-") {
        // Standard output closed at start holds /dev/null read-only: not open for writing.
        int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd >= 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
            ::close(fd);
            fd = -1;
            errno = EBADF;
        }
        file_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (!file_) {
            if (fd >= 0) ::close(fd);
            fail("write");
        }
        direct_ = true;
        return;
    }
    // The kernel follows the links to what the name stands for (even /dev/stdout's link to a pipe);
    // a file to be renamed into place needs the path of the file itself.
    std::error_code error;
    fs::file_status status = fs::status(path_, error);
    if (error.value() == ELOOP) {
        errno = ELOOP;
        fail("write");
    }
    if (fs::is_directory(status)) throw std::runtime_error("cannot write " + path_.string() + ": it is a folder");
    direct_ = fs::exists(status) && !fs::is_regular_file(status);
    if (direct_)
        openDirect();
    else
        openTemporary();
}

// A device or a pipe, as it is: neither created nor truncated. Opening a FIFO waits for its reader,
// which a stop signal cuts short.
void OutputFile::openDirect() {
    int fd;
    while ((fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0 && errno == EINTR) throwIfStopped();
    if (fd < 0) fail("write");
    struct stat file {};
    if (::fstat(fd, &file) != 0 || S_ISREG(file.st_mode)) {
        ::close(fd);
        throw std::runtime_error("cannot write " + path_.string() + ": it was replaced by a file while it was opened");
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        fail("write");
    }
}

void OutputFile::openTemporary() {
    target_ = resolvedOutputPath(path_);
    int fd = createTemporaryFile(target_, temporary_);
    if (fd < 0) fail("write");
    file_ = ::fchmod(fd, finalPermissions()) == 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file_) {
        ::close(fd);
        fail("write");
    }
}

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
    if (!committed_ && !temporary_.empty()) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

void OutputFile::fail(const char* what) {
    int error = errno;
    // After a stop signal a failed write is the interruption's (a reader gone meanwhile).
    throwIfStopped();
    std::string name = path_ == "-" ? std::string("to standard output") : path_.string();
    throw std::runtime_error(std::string("cannot ") + what + " " + name + ": " + std::strerror(error));
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (direct_) return writeDirect(bytes);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail("write");
}

// A pipe or a device takes the bytes as its reader does, and a reader that stops holds the write:
// a stop signal cuts it short (EINTR, or a part written), and the run ends then, not when the
// reader goes on. (The C library would go on writing the rest.)
void OutputFile::writeDirect(std::span<const std::uint8_t> bytes) {
    const int fd = ::fileno(file_);
    while (!bytes.empty()) {
        throwIfStopped();
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno != EINTR) fail("write");
        if (written > 0) bytes = bytes.subspan(std::size_t(written));
    }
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
    bool flushed = std::fflush(file_) == 0 && (direct_ || !sync_ || ::fsync(::fileno(file_)) == 0);
    int error = flushed ? 0 : errno;
    bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed && flushed) error = errno;
    if (!flushed || !closed) {
        errno = error;
        fail("write");
    }
    if (!direct_) {
        std::error_code renameError;
        fs::rename(temporary_, target_, renameError);
        if (renameError) throw std::runtime_error("cannot write " + path_.string() + ": " + renameError.message());
    }
    committed_ = true;
}

} // namespace host
