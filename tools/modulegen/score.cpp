#include "tools/modulegen/score.h"

#include "tools/modulegen/pitch.h"

#include <cctype>
#include <charconv>
#include <optional>

namespace tools::modulegen {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Splits on white space; a token in double quotes may hold spaces (the quotes are dropped).
std::vector<std::string> tokens(std::string_view s, int line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
        } else if (s[i] == '"') {
            const std::size_t close = s.find('"', i + 1);
            if (close == std::string_view::npos) throw ScoreError(line, "unclosed quote");
            out.emplace_back(s.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            std::size_t end = i;
            while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
            out.emplace_back(s.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

// A '#' at the start of a line or after white space starts a comment; in "C#2" it is a sharp.
std::string_view withoutComment(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
            return line.substr(0, i);
        }
    }
    return line;
}

int number(std::string_view text, int line, int lo, int hi, const char* what) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < lo || value > hi) {
        throw ScoreError(line, std::string(what) + " must be a number from " + std::to_string(lo) + " to " +
                                   std::to_string(hi) + ", not \"" + std::string(text) + "\"");
    }
    return value;
}

int note(std::string_view text, int line) {
    const std::optional<int> index = noteIndex(text);
    if (!index) throw ScoreError(line, "\"" + std::string(text) + "\" is not a note from C-1 to B-3");
    return *index;
}

Voice voiceNamed(std::string_view name, int line) {
    if (name == "kick") return Voice::kick;
    if (name == "noise") return Voice::noise;
    if (name == "pluck") return Voice::pluck;
    if (name == "empty") return Voice::empty;
    throw ScoreError(line, "unknown instrument \"" + std::string(name) + "\" (kick, noise, pluck or empty)");
}

// sample N empty | sample N VOICE length BYTES volume V at NOTE ["name"]
void parseSample(const std::vector<std::string>& t, int line, Score& score) {
    if (t.size() < 3) throw ScoreError(line, "a sample line names its number and instrument");
    const int slot = number(t[1], line, 1, kSampleSlots, "a sample number");
    SampleDefinition sample;
    sample.declared = true;
    sample.voice = voiceNamed(t[2], line);
    std::size_t i = 3;
    if (sample.voice != Voice::empty) {
        bool haveLength = false, haveVolume = false, haveNote = false;
        for (; i + 1 < t.size(); i += 2) {
            if (t[i] == "length") {
                sample.lengthBytes = number(t[i + 1], line, 2, 131070, "a sample length");
                if (sample.lengthBytes % 2 != 0) throw ScoreError(line, "a sample length is a whole number of words");
                haveLength = true;
            } else if (t[i] == "volume") {
                sample.volume = number(t[i + 1], line, 0, 64, "a volume");
                haveVolume = true;
            } else if (t[i] == "at") {
                sample.designNote = note(t[i + 1], line);
                haveNote = true;
            } else {
                break;
            }
        }
        if (!haveLength || !haveVolume || !haveNote) {
            throw ScoreError(line, "a sample needs its length, volume and the note it is made for (at)");
        }
    }
    if (i < t.size()) sample.name = t[i++];
    if (i < t.size()) throw ScoreError(line, "unexpected \"" + t[i] + "\"");
    if (sample.name.size() > 22) throw ScoreError(line, "a sample name has at most 22 characters");
    if (score.samples[slot - 1].declared) {
        throw ScoreError(line, "sample " + std::to_string(slot) + " is already defined");
    }
    score.samples[slot - 1] = sample;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

Cell parseCell(std::string_view text, int line, int channel) {
    const std::vector<std::string> t = tokens(text, line);
    const std::string where = "channel " + std::to_string(channel) + ": ";
    if (t.size() != 3) throw ScoreError(line, where + "a cell is a note, a sample and an effect");
    Cell cell;
    if (t[0] != "---" && t[0] != "...") cell.period = notePeriod(note(t[0], line));
    if (t[1] != "..") {
        if (t[1].size() != 2) throw ScoreError(line, where + "a sample number has two digits");
        cell.sample = static_cast<std::uint8_t>(number(t[1], line, 1, kSampleSlots, "a sample number"));
    }
    if (t[2] != "...") {
        const std::string& e = t[2];
        const int c = e.size() == 3 ? hexDigit(e[0]) : -1;
        const int hi = e.size() == 3 ? hexDigit(e[1]) : -1;
        const int lo = e.size() == 3 ? hexDigit(e[2]) : -1;
        if (c < 0 || hi < 0 || lo < 0) {
            throw ScoreError(line, where + "an effect is three hex digits, not \"" + e + "\"");
        }
        cell.command = static_cast<std::uint8_t>(c);
        cell.parameter = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return cell;
}

void parseRow(std::string_view text, int line, Pattern& pattern, int& lastRow) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t bar = text.find('|'); bar != std::string_view::npos; bar = text.find('|', start)) {
        fields.push_back(trim(text.substr(start, bar - start)));
        start = bar + 1;
    }
    fields.push_back(trim(text.substr(start)));
    if (fields.size() != kChannels + 1) {
        throw ScoreError(line, "a row is its number and " + std::to_string(kChannels) + " cells between bars");
    }
    const int row = number(fields[0], line, 0, kRows - 1, "a row number");
    if (row <= lastRow) throw ScoreError(line, "rows are written in rising order");
    lastRow = row;
    for (int c = 0; c < kChannels; ++c) pattern[row][c] = parseCell(fields[c + 1], line, c);
}

} // namespace

Score parseScore(std::string_view text) {
    Score score;
    Pattern* pattern = nullptr;
    int lastRow = -1;
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        line = withoutComment(line);
        line = trim(line);
        if (line.empty()) continue;

        if (std::isdigit(static_cast<unsigned char>(line.front()))) {
            if (!pattern) throw ScoreError(lineNumber, "a row before the first pattern line");
            parseRow(line, lineNumber, *pattern, lastRow);
            continue;
        }
        const std::vector<std::string> t = tokens(line, lineNumber);
        const std::string& key = t[0];
        if (key == "title") {
            if (t.size() != 2 || t[1].size() > 20)
                throw ScoreError(lineNumber, "a title is one text of up to 20 characters");
            score.title = t[1];
        } else if (key == "speed" && t.size() == 2) {
            score.speed = number(t[1], lineNumber, 1, 31, "the speed");
        } else if (key == "tempo" && t.size() == 2) {
            score.tempo = number(t[1], lineNumber, 32, 255, "the tempo");
        } else if (key == "sample") {
            parseSample(t, lineNumber, score);
        } else if (key == "order") {
            for (std::size_t i = 1; i < t.size(); ++i) {
                score.orders.push_back(static_cast<std::uint8_t>(number(t[i], lineNumber, 0, 127, "a pattern number")));
            }
        } else if (key == "pattern" && t.size() == 2) {
            const int n = number(t[1], lineNumber, 0, 127, "a pattern number");
            if (n != static_cast<int>(score.patterns.size())) {
                throw ScoreError(lineNumber, "patterns are numbered from 0 in the order they are written");
            }
            pattern = &score.patterns.emplace_back();
            lastRow = -1;
        } else {
            throw ScoreError(lineNumber, "cannot read \"" + std::string(line) + "\"");
        }
    }
    if (score.orders.empty() || score.orders.size() > 128)
        throw ScoreError(lineNumber, "the order list needs 1 to 128 entries");
    for (std::uint8_t p : score.orders) {
        if (p >= score.patterns.size())
            throw ScoreError(lineNumber,
                             "the order list names pattern " + std::to_string(p) + ", which is not written");
    }
    return score;
}

} // namespace tools::modulegen
