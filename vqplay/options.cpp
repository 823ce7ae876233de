#include "vqplay/options.h"

namespace vqplay {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0; }

bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// A whole decimal number from `low` to `high`.
bool wholeNumber(std::string_view s, std::uint32_t low, std::uint32_t high, std::uint32_t& value) {
    if (s.empty() || s.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v < low || v > high) return false;
    value = std::uint32_t(v);
    return true;
}

bool refuse(Text& error, std::string_view word, std::string_view expected) {
    error.clear();
    error.add(word).add(": ").add(expected);
    return false;
}

} // namespace

bool parseOptions(std::string_view tail, Options& o, Text& error) {
    o = {};
    bool haveFile = false;
    std::size_t i = 0;
    while (i < tail.size()) {
        if (blank(tail[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        // A switch starts a new word even when it follows another without a blank: /V:48/T:CARD.
        do ++i;
        while (i < tail.size() && !blank(tail[i]) && tail[i] != '/');
        std::string_view word = tail.substr(start, i - start);

        if (word[0] != '/' && word[0] != '-') {
            if (haveFile) return refuse(error, word, "one module file only (see /?)");
            if (word.size() >= kFileNameBytes) return refuse(error, word, "a DOS file name of at most 63 characters");
            for (std::size_t k = 0; k < word.size(); ++k) o.file[k] = word[k];
            haveFile = true;
            continue;
        }
        if (word.size() < 2) return refuse(error, word, "a switch letter after the slash (see /?)");
        char letter = upper(word[1]);
        if (letter == '?' && word.size() == 2) {
            o.help = true;
            continue;
        }
        std::string_view value;
        if (word.size() > 2) {
            if (word[2] != ':' && word[2] != '=')
                return refuse(error, word, "a switch is a letter, a colon and a value (see /?)");
            value = word.substr(3);
        }
        std::uint32_t n = 0;
        switch (letter) {
        case 'T':
            if (same(value, "PIT"))
                o.timing = Timing::pit;
            else if (same(value, "CARD"))
                o.timing = Timing::card;
            else if (same(value, "EXT"))
                o.timing = Timing::external;
            else
                return refuse(error, word, "the timing source PIT, CARD or EXT");
            break;
        case 'V':
            if (!wholeNumber(value, 0, 64, n)) return refuse(error, word, "a volume from 0 to 64");
            o.volume = std::uint8_t(n);
            break;
        case 'R':
            if (same(value, "STANDARD"))
                o.replay = player::Replay::standard;
            else if (same(value, "DEMO"))
                o.replay = player::Replay::demo;
            else
                return refuse(error, word, "the replay STANDARD or DEMO");
            break;
        case 'O':
            if (!wholeNumber(value, 0, 0xFFFFFFFFu, n))
                return refuse(error, word, "a file offset from 0 to 4294967295");
            o.offset = n;
            break;
        case 'S':
            if (!wholeNumber(value, 1, 128, n)) return refuse(error, word, "a song from 1 to 128");
            o.song = std::uint8_t(n);
            break;
        default: return refuse(error, word, "not a switch of VQPLAY (see /?)");
        }
    }
    if (!haveFile && !o.help) return refuse(error, "FILE", "the module file to play is missing (see /?)");
    return true;
}

std::string_view helpText() {
    return "VQPLAY plays a tracker module (.MOD) on a Gravis UltraSound.\r\n"
           "\r\n"
           "VQPLAY FILE [/T:PIT|CARD|EXT] [/V:volume] [/R:STANDARD|DEMO] [/O:offset] [/S:song]\r\n"
           "\r\n"
           "  FILE        the module file\r\n"
           "  /T:PIT      timing by the interval timer, 500 interrupts a second (default)\r\n"
           "  /T:CARD     timing by the card's own timer, on the IRQ that ULTRASND names\r\n"
           "  /T:EXT      timing by the program itself, one call a screen retrace (70 a second)\r\n"
           "  /V:volume   master volume, 0 to 64 (default 64)\r\n"
           "  /R:STANDARD replay as the common trackers play modules (default)\r\n"
           "  /R:DEMO     replay as the demo's own replayer, rule for rule\r\n"
           "  /O:offset   the module starts this many bytes into FILE (default 0)\r\n"
           "  /S:song     play song 1 to 128 of the module (default 1)\r\n"
           "  /?          this text\r\n"
           "\r\n"
           "Keys: Esc or Q stops, Space pauses, Left and Right go to the previous and next order entry.\r\n"
           "The card is found through ULTRASND (SET ULTRASND=240,3,3,5,5) or at ports 210h to 260h.\r\n";
}

} // namespace vqplay
