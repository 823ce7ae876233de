#include "tools/stage/stage.h"
#include "tools/common/planes.h"

#include <sstream>
#include <string>

namespace tools::stage {

namespace {

// The source's lines without comments and blank lines, each with its line number.
struct Line {
    int number;
    std::string text;
};

std::vector<Line> contentLines(std::string_view text) {
    std::vector<Line> lines;
    std::istringstream in{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        lines.push_back({number, line});
    }
    return lines;
}

[[noreturn]] void fail(int line, const std::string& what) {
    throw SourceError("line " + std::to_string(line) + ": " + what);
}

} // namespace

std::uint8_t logoBackground(int row) {
    if (row < 10) return 0x06;
    if (row == 10) return 0x08;
    return 0x00;
}

std::vector<std::uint8_t> buildLogo(std::string_view text) {
    const std::vector<Line> lines = contentLines(text);
    if (lines.size() != kLogoHeight)
        throw SourceError("the logo has " + std::to_string(lines.size()) + " rows, not 25");
    std::uint8_t pixels[kLogoHeight][kLogoWidth];
    for (int y = 0; y < kLogoHeight; ++y) {
        const Line& line = lines[y];
        if (line.text.size() != kLogoWidth) fail(line.number, "a logo row is 112 characters wide");
        for (int x = 0; x < kLogoWidth; ++x) {
            const char c = line.text[x];
            if (c == '.') {
                pixels[y][x] = logoBackground(y);
            } else if ((c >= '0' && c <= '6') || c == '8') {
                pixels[y][x] = static_cast<std::uint8_t>(c - '0');
            } else {
                fail(line.number, std::string("'") + c + "' is not a colour of the logo");
            }
        }
    }
    return tools::toPlanes({&pixels[0][0], kLogoHeight * kLogoWidth}, kLogoWidth);
}

std::vector<std::uint8_t> buildStagePalette(std::string_view text) {
    const std::vector<Line> lines = contentLines(text);
    if (lines.size() != kPaletteEntries)
        throw SourceError("the palette has " + std::to_string(lines.size()) + " entries, not 32");
    std::vector<std::uint8_t> out;
    for (const Line& line : lines) {
        std::istringstream fields(line.text.substr(0, line.text.find(';')));
        for (int component = 0; component < 3; ++component) {
            int value = -1;
            if (!(fields >> value) || value < 0 || value > 63)
                fail(line.number, "an entry is three values from 0 to 63");
            out.push_back(static_cast<std::uint8_t>(value));
        }
        std::string extra;
        if (fields >> extra) fail(line.number, "an entry is three values from 0 to 63");
    }
    return out;
}

} // namespace tools::stage
