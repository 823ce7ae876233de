#include "tools/scrolltext/scrolltext.h"
#include "tools/finalefont/finalefont.h"

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace tools::scrolltext {

using finalefont::glyphColumns;
using finalefont::kAlphabet;

int rowsOf(char c) {
    if (kAlphabet.find(c) == std::string_view::npos) return 17;
    return glyphColumns(c) - 1 + 4;
}

int rowsOfText(std::string_view text) {
    int rows = 4;
    for (char c : text) rows += rowsOf(c);
    return rows;
}

std::string parseCredits(std::string_view source) {
    std::istringstream in{std::string(source)};
    std::string line, text;
    int number = 0;
    int gap = -1; // spaces owed before the next line; none before the first
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '~') {
            int n = 0;
            const auto [end, error] = std::from_chars(line.data() + 1, line.data() + line.size(), n);
            if (error != std::errc() || end != line.data() + line.size() || n < 0)
                throw std::runtime_error("credits line " + std::to_string(number) + ": a pause is ~ and a count");
            gap = n;
            continue;
        }
        for (char c : line)
            if (c != ' ' && kAlphabet.find(c) == std::string_view::npos)
                throw std::runtime_error("credits line " + std::to_string(number) + ": '" + std::string(1, c) +
                                         "' has no glyph");
        text.append(gap < 0 ? 0 : std::size_t(gap), ' ');
        text += line;
        gap = 1;
    }
    if (gap > 1) text.append(std::size_t(gap), ' ');
    return text;
}

std::vector<std::uint8_t> buildScrollText(std::string_view source) {
    const std::string text = parseCredits(source);
    if (text.size() != kTextLength)
        throw std::runtime_error("the credits are " + std::to_string(text.size()) + " characters, not " +
                                 std::to_string(kTextLength));
    if (rowsOfText(text) != kTextRows)
        throw std::runtime_error("the credits take " + std::to_string(rowsOfText(text)) + " rows, not " +
                                 std::to_string(kTextRows));
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

} // namespace tools::scrolltext
