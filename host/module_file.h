#pragma once
// What the module-player command reads of a module file itself: the title and tag for --info, and
// the sizes that tell which part of a file that failed to load was cut short or does not fit.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace host {

inline constexpr std::uint64_t kModuleHeaderBytes = 1084;

struct ModuleFileFacts {
    std::uint64_t size = 0;        // bytes from the module's start to the end of the file
    std::string title;             // printable characters of the first 20 bytes
    std::string tag;               // the 4 bytes at 1080, printable or escaped
    int channels = 0;              // from the tag, 0 when the tag is unknown (may be above 32)
    int sampleHeaders = 0;         // 15 or 31
    int songLength = 0;            // byte 950
    int largestOrderEntry = 0;     // of all 128 entries, played or not
    int patterns = 0;              // 1 + the largest order entry
    std::uint64_t patternsEnd = 0; // where the pattern data ends
    std::array<std::uint32_t, 31> sampleBytes{};
    std::uint64_t samplesEnd = 0; // where the last sample's data ends
    bool mtm = false;             // the file begins with "MTM"
};

// Reads the header of the module that starts `offset` bytes into `path`. Empty when the file has
// fewer than 1084 bytes from there.
std::optional<ModuleFileFacts> readModuleFacts(const std::filesystem::path& path, std::uint64_t offset);

// Channels a tag the player knows names: "N.T.", "M.K.", "FLT4", "6CHN", "FLT8", "8CHN", and any
// two digits before "CH" (even those outside the 1 to 32 the player accepts); 0 otherwise.
int channelsOfTag(const std::string& tag);

} // namespace host
