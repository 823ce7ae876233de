#pragma once
// Option values as both commands read them: each checked where it is read, and refused with one
// line that names the option, what it expects and what it got ("--scale: expected a whole number
// from 1 to 8, got abc").
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace CLI {
class ParseError;
}

namespace host {

struct OptionError : std::runtime_error {
    OptionError(const std::string& option, const std::string& expected, const std::string& got);
    // An option that does not go with the others: "--scale 2: only for the window; ...".
    static OptionError conflict(const std::string& option, const std::string& value, const std::string& why);

  private:
    explicit OptionError(const std::string& line) : std::runtime_error(line) {}
};

// How a value is shown in a message: as given, or "an empty value".
std::string shown(const std::string& value);

std::uint64_t readWholeNumber(const std::string& option, const std::string& text, std::uint64_t lowest,
                              std::uint64_t highest);
// A finite decimal number of seconds (not NaN, not an infinity) from `lowest` to `highest`.
double readSeconds(const std::string& option, const std::string& text, double lowest, double highest);
// One of the card's memory sizes: 256, 512, 768 or 1024 KB.
std::uint32_t readCardMemoryKb(const std::string& option, const std::string& text);

// A file to write: a name in a folder that exists or, unless `regularOnly`, "-" (standard output),
// a device or a pipe. `extensions` ("" for any) lists the endings a name may have, as ".mp4 .mkv".
std::filesystem::path readOutputFile(const std::string& option, const std::string& text,
                                     const std::string& extensions = "", bool regularOnly = false);
// A folder to create or fill, in a folder that exists.
std::filesystem::path readOutputFolder(const std::string& option, const std::string& text);

// `message` as one line: control characters a value may carry (a newline, an escape) shown as
// \xNN, so that what is printed is one line of plain text.
std::string oneLine(const std::string& message);

// CLI11's message for a command line it cannot parse, with a missing value said as ours
// ("--report: expected a value, got none").
std::string describeParseError(const CLI::ParseError& error);

} // namespace host
