#include "host/module_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace host {

int channelsOfTag(const std::string& tag) {
    if (tag.size() != 4) return 0;
    if (tag == "M.K." || tag == "M!K!" || tag == "FLT4") return 4;
    if (tag == "FLT8" || tag == "OCTA") return 8;
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (digit(tag[0]) && tag.substr(1) == "CHN") return tag[0] - '0';
    if (digit(tag[0]) && digit(tag[1]) && tag.substr(2) == "CH") return (tag[0] - '0') * 10 + (tag[1] - '0');
    return 0;
}

std::optional<ModuleFileFacts> readModuleFacts(const std::filesystem::path& path, std::uint64_t offset) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    std::uint64_t total = std::uint64_t(in.tellg());
    if (total < offset || total - offset < 1084) return std::nullopt;
    std::string header(1084, '\0');
    in.seekg(std::streamoff(offset));
    in.read(header.data(), 1084);

    ModuleFileFacts f;
    f.size = total - offset;
    for (char c : header.substr(0, 20))
        if (c && std::isprint(static_cast<unsigned char>(c))) f.title += c;
    while (!f.title.empty() && f.title.back() == ' ') f.title.pop_back();
    for (char c : header.substr(1080, 4)) {
        if (std::isprint(static_cast<unsigned char>(c))) {
            f.tag += c;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            f.tag += std::string("\\x") + kHex[(unsigned char)c >> 4] + kHex[c & 15];
        }
    }
    f.channels = channelsOfTag(f.tag);
    int largest = 0;
    for (int i = 0; i < 128; ++i) largest = std::max(largest, int(static_cast<unsigned char>(header[952 + i])));
    f.patterns = largest + 1;
    f.patternsEnd = 1084 + std::uint64_t(f.patterns) * 64 * 4 * std::uint64_t(f.channels);
    std::uint64_t sampleBytes = 0;
    for (int i = 0; i < 31; ++i) {
        auto hi = static_cast<unsigned char>(header[20 + 30 * i + 22]);
        auto lo = static_cast<unsigned char>(header[20 + 30 * i + 23]);
        sampleBytes += 2u * (hi << 8 | lo);
    }
    f.samplesEnd = f.patternsEnd + sampleBytes;
    return f;
}

} // namespace host
