#include "host/frame_set.h"

#include "host/output_file.h"
#include "host/png_writer.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace fs = std::filesystem;

namespace {

// Flushes the file system that holds `folder` (every picture in it at once), and the folder.
bool syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::syncfs(fd) == 0 && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

bool isEmptyFolder(const fs::path& folder) {
    std::error_code error;
    return fs::is_directory(folder, error) && fs::is_empty(folder, error) && !error;
}

} // namespace

FrameSet::FrameSet(fs::path folder) : folder_(resolvedOutputPath(folder)), temporary_(createTemporaryFolder(folder_)) {
    if (temporary_.empty()) throw std::runtime_error("cannot create " + folder.string() + ": " + std::strerror(errno));
}

FrameSet::~FrameSet() {
    if (committed_) return;
    std::error_code ignored;
    fs::remove_all(temporary_, ignored);
}

void FrameSet::write(std::uint64_t index, int width, int height, const std::uint8_t* rgb) {
    char name[32];
    std::snprintf(name, sizeof name, "%06" PRIu64 ".png", index);
    OutputFile file(temporary_ / name, false);
    writePng(file, width, height, rgb);
}

void FrameSet::commit() {
    auto fail = [&](const std::string& why) {
        throw std::runtime_error("cannot write " + folder_.string() + ": " + why);
    };
    if (!syncFolder(temporary_) || ::chmod(temporary_.c_str(), finalPermissions(true)) != 0) fail(std::strerror(errno));
    std::error_code error;
    if (!fs::exists(folder_, error) || isEmptyFolder(folder_)) {
        fs::rename(temporary_, folder_, error);
    } else {
        for (const fs::directory_entry& picture : fs::directory_iterator(temporary_, error)) {
            fs::rename(picture.path(), folder_ / picture.path().filename(), error);
            if (error) break;
        }
        if (!error) fs::remove(temporary_, error);
    }
    if (error) fail(error.message());
    committed_ = true;
    if (!syncFolder(folder_.parent_path().empty() ? fs::path(".") : folder_.parent_path())) fail(std::strerror(errno));
}

} // namespace host
