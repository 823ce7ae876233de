#pragma once
// What the module-player command reads of a module file itself: the title and tag for --info, and
// the sizes that tell which part of a file that failed to load was cut short.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace host {

struct ModuleFileFacts {
    std::uint64_t size = 0;        // bytes from the module's start to the end of the file
    std::string title;             // printable characters of the first 20 bytes
    std::string tag;               // the 4 bytes at 1080, printable or escaped
    int channels = 0;              // from the tag, 0 when the tag is unknown
    int patterns = 0;              // 1 + the largest order entry
    std::uint64_t patternsEnd = 0; // where the pattern data ends
    std::uint64_t samplesEnd = 0;  // where the last sample's data ends
};

// Reads the header of the module that starts `offset` bytes into `path`. Empty when the file has
// fewer than 1084 bytes from there.
std::optional<ModuleFileFacts> readModuleFacts(const std::filesystem::path& path, std::uint64_t offset);

// Channels a tag names: "M.K.", "M!K!", "FLT4", "4CHN" and the "NCHN"/"NNCH" family; 0 otherwise.
int channelsOfTag(const std::string& tag);

} // namespace host
