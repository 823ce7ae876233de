#include "host/option_values.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

namespace host {

namespace fs = std::filesystem;

OptionError::OptionError(const std::string& option, const std::string& expected, const std::string& got)
    : std::runtime_error(option + ": expected " + expected + ", got " + got) {}

OptionError OptionError::conflict(const std::string& option, const std::string& value, const std::string& why) {
    return OptionError(option + (value.empty() ? "" : " " + value) + ": " + why);
}

std::string shown(const std::string& value) { return value.empty() ? "an empty value" : value; }

namespace {

// "a", "a or b", "a, b or c".
std::string alternatives(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// A value such as "--no-progress" is an option that a value-taking option before it swallowed.
void refuseOptionLike(const std::string& option, const std::string& expected, const std::string& text,
                      const char* kind) {
    if (text.size() > 1 && text[0] == '-')
        throw OptionError(option, expected,
                          text + ", which looks like an option (write ./" + text + " for a " + kind + " of that name)");
}

void requireFolderOf(const std::string& option, const std::string& expected, const fs::path& path) {
    fs::path folder = path.parent_path();
    std::error_code error;
    if (!folder.empty() && !fs::is_directory(folder, error)) {
        if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
            throw OptionError(option, expected, path.string() + ": " + error.message());
        // The name itself may be right: only the folder is wrong.
        throw OptionError::conflict(option, path.string(), "there is no folder " + folder.string());
    }
}

// A name the system cannot follow to a file: a loop of links, a name too long.
void refuseUnreachable(const std::string& option, const std::string& expected, const fs::path& path) {
    std::error_code error;
    (void)fs::status(path, error);
    if (error == std::errc::too_many_symbolic_link_levels || error == std::errc::filename_too_long)
        throw OptionError(option, expected, path.string() + ": " + error.message());
}

} // namespace

std::uint64_t readWholeNumber(const std::string& option, const std::string& text, std::uint64_t lowest,
                              std::uint64_t highest) {
    std::string expected = "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    bool digitsOnly =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digitsOnly || end != text.data() + text.size() || error != std::errc() || value < lowest || value > highest)
        throw OptionError(option, expected, shown(text));
    return value;
}

double readSeconds(const std::string& option, const std::string& text, double lowest, double highest) {
    std::string expected = "seconds from " + number(lowest) + " to " + number(highest);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size() || error != std::errc() || !std::isfinite(value) ||
        value < lowest || value > highest)
        throw OptionError(option, expected, shown(text));
    return value;
}

std::uint32_t readCardMemoryKb(const std::string& option, const std::string& text) {
    for (std::uint32_t kb : {256u, 512u, 768u, 1024u})
        if (text == std::to_string(kb)) return kb;
    throw OptionError(option, "256, 512, 768 or 1024", shown(text));
}

fs::path readOutputFile(const std::string& option, const std::string& text, const std::string& extensions,
                        bool regularOnly) {
    std::vector<std::string> endings;
    std::istringstream words(extensions);
    for (std::string w; words >> w;) endings.push_back(w);
    std::string expected = endings.empty() ? "a file name" : "a file name ending in " + alternatives(endings);
    if (text.empty()) throw OptionError(option, expected, shown(text));
    const std::string renamed = "; this output is written to a file and renamed when complete";
    if (text == "-") {
        if (regularOnly) throw OptionError(option, expected, "- (standard output)" + renamed);
        return text;
    }
    refuseOptionLike(option, expected, text, "file");
    fs::path path(text);
    refuseUnreachable(option, expected, path);
    std::error_code error;
    if (fs::is_directory(path, error)) throw OptionError(option, expected, text + ", which is a folder");
    requireFolderOf(option, expected, path);
    bool stream = fs::exists(path, error) && !fs::is_regular_file(path, error);
    if (stream && regularOnly) throw OptionError(option, expected, text + ", which is not a regular file" + renamed);
    if (!stream && !endings.empty()) {
        std::string ending = path.extension().string();
        std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return std::tolower(c); });
        if (std::find(endings.begin(), endings.end(), ending) == endings.end())
            throw OptionError(option, expected, text);
    }
    return path;
}

fs::path readOutputFolder(const std::string& option, const std::string& text) {
    const std::string expected = "a folder name";
    if (text.empty()) throw OptionError(option, expected, shown(text));
    if (text == "-") throw OptionError(option, expected, "- (standard output holds no folder)");
    refuseOptionLike(option, expected, text, "folder");
    fs::path path(text);
    refuseUnreachable(option, expected, path);
    std::error_code error;
    if (fs::exists(path, error) && !fs::is_directory(path, error))
        throw OptionError(option, expected, text + ", which is not a folder");
    requireFolderOf(option, expected, path);
    return path;
}

std::string oneLine(const std::string& message) {
    std::string line;
    for (char c : message) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            line += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        line += escaped;
    }
    return line;
}

std::string describeParseError(const CLI::ParseError& e) {
    std::string what = e.what();
    bool mismatch = dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr;
    if (mismatch && what.rfind("--", 0) == 0 && what.find(':') != std::string::npos) {
        std::string option = what.substr(0, what.find(':'));
        // CLI11 says "At Most 1 required but received 2" of an option given twice.
        if (what.find("received") != std::string::npos)
            return option + ": given more than once, and it takes one value";
        return option + ": expected a value, got none";
    }
    return what;
}

} // namespace host
