/*
 * Reads the fixed-size header of a module inside a file and works out from it where the patterns
 * and samples should end. Nothing past the header is read, so those ends can lie beyond the real
 * end of the file.
 */
#include "host/module_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace host {

int channelsOfTag(const std::string& tag) {
    if (tag.size() != 4) return 0;
    if (tag == "N.T." || tag == "M.K." || tag == "FLT4") return 4;
    if (tag == "6CHN") return 6;
    if (tag == "FLT8" || tag == "8CHN") return 8;
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    // "16CH" gives 1 * 10 + 6 = 16, while "00CH" gives 0, the same answer as an unknown tag.
    if (digit(tag[0]) && digit(tag[1]) && tag.substr(2) == "CH") return (tag[0] - '0') * 10 + (tag[1] - '0');
    return 0;
}

std::optional<ModuleFileFacts> readModuleFacts(const std::filesystem::path& path, std::uint64_t offset) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    std::uint64_t total = std::uint64_t(in.tellg());
    // The first test keeps the unsigned subtraction in the second from wrapping when the offset
    // lies past the end.
    if (total < offset || total - offset < kModuleHeaderBytes) return std::nullopt;
    std::string header(kModuleHeaderBytes, '\0');
    in.seekg(std::streamoff(offset));
    in.read(header.data(), std::streamsize(kModuleHeaderBytes));
    if (!in) return std::nullopt;
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(header[at]); };

    ModuleFileFacts f;
    f.size = total - offset;
    for (char c : header.substr(0, 20))
        if (c && std::isprint(static_cast<unsigned char>(c))) f.title += c;
    while (!f.title.empty() && f.title.back() == ' ')
        f.title.pop_back();
    for (char c : header.substr(1080, 4)) {
        if (std::isprint(static_cast<unsigned char>(c))) {
            f.tag += c;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            f.tag += std::string("\\x") + kHex[(unsigned char)c >> 4] + kHex[c & 15];
        }
    }
    // An escaped byte makes the tag longer than 4 characters, so such a tag counts as unknown.
    f.channels = channelsOfTag(f.tag);
    f.sampleHeaders = f.tag == "N.T." ? 15 : 31;
    f.mtm = header.compare(0, 3, "MTM") == 0;
    f.songLength = byte(950);
    for (int i = 0; i < 128; ++i)
        f.largestOrderEntry = std::max(f.largestOrderEntry, int(byte(952 + std::size_t(i))));
    f.patterns = f.largestOrderEntry + 1;
    f.patternsEnd = kModuleHeaderBytes + std::uint64_t(f.patterns) * 64 * 4 * std::uint64_t(f.channels);
    f.samplesEnd = f.patternsEnd;
    for (int i = 0; i < f.sampleHeaders; ++i) {
        std::size_t at = 20 + 30 * std::size_t(i) + 22;
        // The length is stored high byte first in 2-byte words: 0x12 0x34 is 4660 words, or 9320
        // bytes.
        f.sampleBytes[std::size_t(i)] = 2u * std::uint32_t(byte(at) << 8 | byte(at + 1));
        f.samplesEnd += f.sampleBytes[std::size_t(i)];
    }
    return f;
}

} // namespace host
