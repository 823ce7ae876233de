#include "vqplay/screen.h"

#include "vqplay/text.h"

namespace vqplay {

namespace {

// Colour attributes: background in the high half, foreground in the low.
constexpr std::uint8_t kBar = 0x1F;        // bright white on blue
constexpr std::uint8_t kPlain = 0x07;      // grey on black
constexpr std::uint8_t kBright = 0x0F;     // white on black
constexpr std::uint8_t kDim = 0x08;        // dark grey on black
constexpr std::uint8_t kLevel = 0x0A;      // bright green on black
constexpr std::uint8_t kKeys = 0x70;       // black on grey
constexpr std::uint8_t kPausedAttr = 0x8E; // blinking yellow

// Code page 437's box and block characters.
constexpr char kRule = char(0xC4);
constexpr char kBlock = char(0xFE);
constexpr char kDot = char(0xFA);

constexpr int kFirstChannelRow = 4;
constexpr int kChannelRowsOneColumn = 18; // rows 4..21
constexpr int kChannelRowsTwoColumns = 16;

// Printable characters of a module's text, others as blanks.
void printable(Text& t, const char* s, std::size_t length) {
    for (std::size_t i = 0; i < length && s[i]; ++i) t.add((s[i] >= 0x20 && s[i] < 0x7F) ? s[i] : ' ');
}

} // namespace

void Screen::put(int row, int column, std::string_view text, std::uint8_t attribute) {
    for (char c : text) {
        if (column >= kColumns) return;
        cells_[row * kColumns + column++] = std::uint16_t(attribute << 8 | std::uint8_t(c));
    }
}

void Screen::fill(int row, int column, int count, char c, std::uint8_t attribute) {
    for (int i = 0; i < count && column + i < kColumns; ++i)
        cells_[row * kColumns + column + i] = std::uint16_t(attribute << 8 | std::uint8_t(c));
}

// "  3  12 name of the sample        48 ■■■■■■■■■■■■····": the channel, its sample and volume.
void Screen::channelLine(int row, int column, int width, std::uint8_t channel, const player::Player& player) {
    const player::ModuleInformation& info = player.moduleInformation();
    player::ChannelView view = player.channel(channel);
    TextBuffer<48> t;
    t.number(channel + 1u, 3).add("  ");
    put(row, column, t.view(), kDim);
    int at = column + int(t.size());
    t.clear();
    if (view.sample == 0xFF) {
        t.add("--");
    } else {
        t.number(view.sample + 1u, 2, '0').add(' ');
        if (view.sample < info.sampleCount) printable(t, info.samples[view.sample].name, 22);
    }
    int bars = width > 40 ? 16 : 8;
    int nameWidth = width - (at - column) - 4 - bars - 1;
    t.padTo(std::size_t(nameWidth));
    put(row, at, t.view().substr(0, std::size_t(nameWidth)), kPlain);
    at += nameWidth;
    t.clear();
    t.number(view.volume, 3).add(' ');
    put(row, at, t.view(), kBright);
    at += int(t.size());
    int lit = (view.volume * bars + 63) / 64;
    fill(row, at, lit, kBlock, kLevel);
    fill(row, at + lit, bars - lit, kDot, kDim);
}

void Screen::compose(const player::Player& player, const Status& status) {
    for (std::uint16_t& c : cells_) c = std::uint16_t(kPlain << 8 | ' ');
    const player::ModuleInformation& info = player.moduleInformation();
    player::Position at = player.position();

    TextBuffer<96> t;
    fill(0, 0, kColumns, ' ', kBar);
    t.add(" VQPLAY  ");
    printable(t, info.title, 20);
    put(0, 0, t.view(), kBar);
    t.clear();
    t.add('"');
    printable(t, info.tag, 4);
    t.add("\"  ").number(info.channels).add(info.channels == 1 ? " channel  " : " channels  ").add(status.replay);
    t.add(" replay ");
    put(0, kColumns - int(t.size()), t.view(), kBar);

    t.clear();
    std::uint8_t songLength = info.songLength > 128 ? 128 : info.songLength;
    t.add(" Order ").number(at.order == 0xFF ? 0 : at.order, 3).add(" of ").number(songLength, 3);
    t.add("  Pattern ").number(at.pattern, 3).add("  Row ").number(at.row, 2);
    t.add("  Speed ").number(at.speed, 2).add("  Tempo ").number(at.tempo, 3);
    put(2, 0, t.view(), kBright);
    t.clear();
    t.time(status.playedMs).add(" / ").time(status.totalMs).add(' ');
    put(2, kColumns - int(t.size()), t.view(), kBright);
    fill(3, 0, kColumns, kRule, kDim);

    int channels = info.channels > 32 ? 32 : info.channels;
    if (channels <= kChannelRowsOneColumn) {
        for (int c = 0; c < channels; ++c) channelLine(kFirstChannelRow + c, 0, kColumns, std::uint8_t(c), player);
    } else {
        for (int c = 0; c < channels; ++c)
            channelLine(kFirstChannelRow + c % kChannelRowsTwoColumns, c < kChannelRowsTwoColumns ? 0 : kColumns / 2,
                        kColumns / 2, std::uint8_t(c), player);
    }

    fill(22, 0, kColumns, kRule, kDim);
    t.clear();
    t.add(" Timing: ").add(status.timing).add("   Volume ").number(status.volume);
    if (status.songs > 1) t.add("   Song ").number(status.song).add(" of ").number(status.songs);
    put(23, 0, t.view(), kPlain);
    if (status.paused) put(23, kColumns - 8, "PAUSED", kPausedAttr);

    fill(24, 0, kColumns, ' ', kKeys);
    put(24, 0, " Esc/Q stop   Space pause   \x1B \x1A order entry", kKeys);
}

void Screen::show(platform::Platform& p) {
    for (int i = 0; i < kColumns * kRows; ++i) {
        if (anyShown_ && shown_[i] == cells_[i]) continue;
        p.write16(kTextSegment, std::uint16_t(i * 2), cells_[i]);
        shown_[i] = cells_[i];
    }
    anyShown_ = true;
}

void Screen::rowText(int row, char* out) const {
    for (int c = 0; c < kColumns; ++c) out[c] = char(cells_[row * kColumns + c] & 0xFF);
    out[kColumns] = 0;
}

} // namespace vqplay
