#pragma once
#include "host/output_file.h"
#include "pc/vga.h"

#include <filesystem>

namespace host {

// Writes an RGB picture as a PNG into `file` and commits it, so that it appears under its name only
// when complete. Throws std::runtime_error with a one-line message on failure.
void writePng(OutputFile& file, int width, int height, const std::uint8_t* rgb);
inline void writePng(const std::filesystem::path& path, const pc::Frame& f) {
    OutputFile file(path);
    writePng(file, f.width, f.height, f.rgb.data());
}

} // namespace host
