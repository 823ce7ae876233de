#include "vqplay/program.h"

#include "dosapi/dosapi.h"

namespace vqplay {

namespace {

constexpr std::uint16_t kCommandTail = 0x80; // in the PSP: its length, then the characters
constexpr std::uint16_t kBiosData = 0x40;
constexpr std::uint16_t kKeyboardHead = 0x1A;
constexpr std::uint16_t kKeyboardTail = 0x1C;
constexpr std::uint16_t kVideoModeByte = 0x49;
constexpr std::uint16_t kTimerTicks = 0x6C;
constexpr std::uint16_t kVideoRowsByte = 0x84; // rows minus one (EGA and later)
constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr std::uint8_t kRetraceBit = 0x08;
constexpr std::uint16_t kPitControl = 0x43;
constexpr std::uint16_t kPitCounter0 = 0x40;
constexpr std::uint8_t kClockVector = 0x08;
constexpr std::uint16_t kPitDivisor = 0x0952;  // the player's rate, about 500 interrupts a second
constexpr std::uint32_t kTicksADay = 0x1800B0; // the BIOS clock's ticks from midnight to midnight
constexpr int kRetracesPerUpdate = 14;         // the screen five times a second

// GF1 registers reached directly while a pause holds replay off.
constexpr std::uint16_t kVoiceSelect = 0x102;
constexpr std::uint16_t kRegisterSelect = 0x103;
constexpr std::uint16_t kDataHigh = 0x105;
constexpr std::uint8_t kReadVoiceControl = 0x80;
constexpr std::uint8_t kVoiceControl = 0x00;
constexpr std::uint8_t kTimerIrqControl = 0x45;
constexpr std::uint8_t kTimer1IrqEnable = 0x04;
constexpr std::uint8_t kVoiceStopBits = 0x03;

constexpr std::uint8_t kExitUsage = 2;

const std::string_view kShortHeader = "truncated in its header (a module has at least 1084 bytes)";

std::string_view timingName(Timing t) {
    switch (t) {
    case Timing::pit: return "interval timer";
    case Timing::card: return "card timer";
    case Timing::external: return "retrace, 70 calls a second";
    }
    return "";
}

std::uint16_t startFlags(Timing t) {
    switch (t) {
    case Timing::pit: return player::kStartChainClock;
    case Timing::card: return player::kStartCardTimer;
    case Timing::external: return std::uint16_t(player::kStartExternal | kRetraceRate);
    }
    return 0;
}

// The tag as printable characters, others as \xHH.
void shownTag(Text& t, const player::ModuleInformation& info) {
    for (int i = 0; i < 4; ++i) {
        auto c = std::uint8_t(info.tag[i]);
        if (c >= 0x20 && c < 0x7F)
            t.add(char(c));
        else
            t.add("\\x").hex(c, 2);
    }
}

} // namespace

void Program::print(std::string_view text) {
    // 127 bytes at a time through function 40h, handle 1: redirection takes them too.
    while (!text.empty()) {
        std::size_t n = text.size() < 127 ? text.size() : 127;
        for (std::size_t i = 0; i < n; ++i) p_.write8(psp_, std::uint16_t(kCommandTail + i), std::uint8_t(text[i]));
        platform::Regs r;
        r.ax = 0x4000;
        r.bx = 1;
        r.cx = std::uint16_t(n);
        r.ds = psp_;
        r.dx = kCommandTail;
        p_.intr(0x21, r);
        text.remove_prefix(n);
    }
}

void Program::exit(std::uint8_t code) {
    if (playing_) {
        if (paused_) setPaused(false);
        player_.playerStop();
        playing_ = false;
    }
    if (screenTaken_) giveScreenBack();
    dosapi::terminate(p_, code);
}

void Program::fail(std::string_view why, std::uint8_t code) {
    if (playing_) {
        if (paused_) setPaused(false);
        player_.playerStop();
        playing_ = false;
    }
    if (screenTaken_) giveScreenBack();
    TextBuffer<320> line;
    if (code == kExitUsage)
        line.add("VQPLAY: ");
    else
        line.add(options_.file).add(": ");
    line.add(why).add("\r\n");
    print(line.view());
    exit(code);
}

// Opens the file as the player will (for reading) and takes its size.
bool Program::checkFile(Text& why) {
    std::size_t n = 0;
    while (options_.file[n]) ++n;
    for (std::size_t i = 0; i <= n; ++i)
        p_.write8(psp_, std::uint16_t(kCommandTail + i), std::uint8_t(options_.file[i]));
    platform::Regs r;
    r.ax = 0x3D00;
    r.ds = psp_;
    r.dx = kCommandTail;
    p_.intr(0x21, r);
    if (r.carry) {
        switch (r.ax) {
        case 2:
        case 3: why.add("not found"); break;
        case 4: why.add("cannot be opened: DOS has no file handle left (FILES= in CONFIG.SYS)"); break;
        case 5: why.add("cannot be opened (access denied: a folder, or a file DOS keeps from reading)"); break;
        default: why.add("cannot be opened (DOS error ").number(r.ax).add(')'); break;
        }
        return false;
    }
    std::uint16_t handle = r.ax;
    r = {};
    r.ax = 0x4202; // to the end, 0 bytes on
    r.bx = handle;
    p_.intr(0x21, r);
    fileBytes_ = r.carry ? 0 : std::uint32_t(r.dx) << 16 | r.ax;
    r = {};
    r.ax = 0x3E00;
    r.bx = handle;
    p_.intr(0x21, r);
    if (fileBytes_ == 0) {
        why.add("is empty");
        return false;
    }
    if (options_.offset >= fileBytes_) {
        why.add(kShortHeader).add(": /O:").number(options_.offset).add(" is at or past the end of the file (");
        why.number(fileBytes_).add(" bytes)");
        return false;
    }
    return true;
}

// What a failed load means to someone with the file in front of them, in the native command's
// words: the player's reading of the header and the file's size.
void Program::describeLoadFailure(std::uint8_t error, Text& why) {
    const player::ModuleInformation& f = player_.moduleInformation();
    std::uint32_t size = fileBytes_ - options_.offset;
    if (!f.headerRead) {
        why.add(kShortHeader).add(": it has ").number(size);
        return;
    }
    std::uint32_t patternsEnd = 1084 + std::uint32_t(f.patterns) * 256 * f.channels;
    std::uint32_t samplesEnd = patternsEnd, largestSample = 0;
    for (int i = 0; i < f.sampleCount; ++i) {
        samplesEnd += f.samples[i].length;
        if (f.samples[i].length > largestSample) largestSample = f.samples[i].length;
    }
    TextBuffer<24> tag;
    shownTag(tag, f);
    switch (error) {
    case player::kErrorFormat:
        if (f.channels == 0 && f.mtm) {
            why.add("not a module this player knows (an \"MTM\" module)");
        } else if (f.channels == 0 && tag.view() == "00CH") {
            why.add("not a module this player knows (tag \"")
                .add(tag.view())
                .add("\": 0 channels, this player plays 1 to 32)");
        } else if (f.channels == 0) {
            why.add("not a module this player knows (tag \"").add(tag.view()).add("\")");
        } else if (f.channels > 32) {
            why.add("not a module this player knows (tag \"").add(tag.view()).add("\": ").number(f.channels);
            why.add(" channels, this player plays 1 to 32)");
        } else {
            why.add("not a module this player can play (tag \"").add(tag.view()).add("\", its header is not valid)");
            if (f.songLength == 0)
                why.add(": its song has no order entries");
            else if (f.largestOrderEntry == 0xFF)
                why.add(": an order entry names pattern 255");
        }
        return;
    case player::kErrorFileData:
        if (size < patternsEnd) {
            why.add("truncated in its patterns: ").number(f.patterns).add(" patterns of ").number(f.channels);
            why.add(" channels end at byte ").number(patternsEnd).add(", the module has ").number(size);
            return;
        }
        for (std::uint32_t i = 0, end = patternsEnd; i < f.sampleCount; ++i) {
            end += f.samples[i].length;
            if (end > size) {
                why.add("truncated in its samples: sample ").number(i + 1).add(" ends at byte ").number(end);
                why.add(", the module has ").number(size);
                return;
            }
        }
        why.add("cannot be read in full");
        return;
    case player::kErrorCardMemory:
        why.add("too large for the card's memory (").number(cardMemoryKb_).add(" KB): its samples take ");
        why.kilobytes(samplesEnd - patternsEnd);
        return;
    case player::kErrorDosMemory: {
        platform::Regs r;
        r.ax = 0x4800;
        r.bx = 0xFFFF; // more than there is: DOS answers with the largest block it has
        p_.intr(0x21, r);
        why.add("out of DOS memory: its ").number(f.patterns).add(" patterns of ").number(f.channels);
        why.add(" channels take ").kilobytes(patternsEnd - 1084);
        if (largestSample != 0) why.add(" and its largest sample ").kilobytes(largestSample);
        why.add(", DOS has ").kilobytes(std::uint32_t(r.bx) * 16).add(" free");
        return;
    }
    default: why.add("cannot be loaded (error ").number(error).add(')'); return;
    }
}

bool Program::load(Text& why) {
    player::LoadResult r = player_.playerLoadFile(options_.file, options_.offset);
    if (r.ok) return true;
    describeLoadFailure(r.error, why);
    return false;
}

bool Program::reload(void* self) {
    TextBuffer<8> ignored;
    return static_cast<Program*>(self)->load(ignored);
}

void Program::main(std::uint16_t psp, std::uint16_t keepParagraphs) {
    psp_ = psp;
    char tail[128];
    std::uint8_t length = p_.read8(psp, kCommandTail);
    if (length > 127) length = 127;
    for (std::uint8_t i = 0; i < length; ++i) tail[i] = char(p_.read8(psp, std::uint16_t(kCommandTail + 1 + i)));

    TextBuffer<200> why;
    if (!parseOptions(std::string_view(tail, length), options_, why)) fail(why.view(), kExitUsage);
    if (options_.help) {
        print(helpText());
        exit(0);
    }
    // The rest of conventional memory is for the player's blocks: the patterns and a sample.
    if (!dosapi::resize(p_, psp, keepParagraphs))
        fail("cannot shrink the program's memory block: DOS's memory is damaged");
    if (!checkFile(why)) fail(why.view());

    player::InitResult card = player_.playerInit(player::kInitEnvironment | player::kInitProbe, 0, psp);
    if (!card.ok) fail("no GF1 card found (at the port ULTRASND names, or at 210h to 260h without it)");
    cardPort_ = card.port;
    cardMemoryKb_ = card.memoryKb;

    player_.configure({options_.replay, kStereoSeparation});
    if (!load(why)) fail(why.view());
    if (!findSongs(player_, reload, this, songs_) || !load(why)) fail(why.view());
    if (options_.song > songs_.count) {
        why.add("has ").number(songs_.count).add(songs_.count == 1 ? " song" : " songs").add(", not a song ");
        why.number(options_.song);
        fail(why.view());
    }
    song_ = options_.song ? std::uint8_t(options_.song - 1) : 0;

    takeScreen();
    play();
    exit(0);
}

void Program::takeScreen() {
    videoMode_ = p_.read8(kBiosData, kVideoModeByte);
    videoRows_ = std::uint8_t(p_.read8(kBiosData, kVideoRowsByte) + 1);
    platform::Regs r;
    if ((videoMode_ == 2 || videoMode_ == 3) && videoRows_ == 25) {
        for (int i = 0; i < kColumns * kRows; ++i) savedText_[i] = p_.read16(kTextSegment, std::uint16_t(i * 2));
        r.ax = 0x0300; // the cursor of page 0
        p_.intr(0x10, r);
        cursorShape_ = r.cx;
        cursorPosition_ = r.dx;
    } else {
        r.ax = 0x0003;
        p_.intr(0x10, r);
        modeChanged_ = true;
    }
    r = {};
    r.ax = 0x0100;
    r.cx = 0x2000; // no cursor
    p_.intr(0x10, r);
    screenTaken_ = true;
}

void Program::giveScreenBack() {
    platform::Regs r;
    if (modeChanged_) {
        r.ax = videoMode_;
        p_.intr(0x10, r);
        if (videoRows_ > 25) {
            r = {};
            r.ax = 0x1112; // the 8 x 8 font: 43 rows on an EGA, 50 on a VGA
            p_.intr(0x10, r);
        }
    } else {
        for (int i = 0; i < kColumns * kRows; ++i) p_.write16(kTextSegment, std::uint16_t(i * 2), savedText_[i]);
        r.ax = 0x0100;
        r.cx = cursorShape_;
        p_.intr(0x10, r);
        r = {};
        r.ax = 0x0200;
        r.dx = cursorPosition_;
        p_.intr(0x10, r);
    }
    screenTaken_ = false;
}

std::uint16_t Program::nextKey() {
    if (p_.read16(kBiosData, kKeyboardHead) == p_.read16(kBiosData, kKeyboardTail)) return 0xFFFF;
    platform::Regs r;
    r.ax = 0x0000;
    p_.intr(0x16, r);
    return r.ax;
}

// Waits for the start of the next vertical retrace; false when none comes (no VGA), after at most
// a few hundred thousand reads of the status port.
bool Program::waitRetrace() {
    std::uint32_t polls = 0;
    while (p_.in8(kInputStatus) & kRetraceBit)
        if (++polls > 400000) return false;
    while (!(p_.in8(kInputStatus) & kRetraceBit))
        if (++polls > 400000) return false;
    return true;
}

std::uint32_t Program::biosTicks() { return p_.read32(kBiosData, kTimerTicks); }

// Holds replay off and stops the card's voices where they are, or lets them go on and replay
// with them. The interval timer's pause gives the BIOS clock its own vector and rate meanwhile.
void Program::setPaused(bool paused) {
    if (paused == paused_) return;
    std::uint8_t channels = player_.moduleInformation().channels;
    if (channels > 32) channels = 32;
    auto selectRegister = [&](std::uint8_t voice, std::uint8_t index) {
        p_.out8(std::uint16_t(cardPort_ + kVoiceSelect), voice);
        p_.out8(std::uint16_t(cardPort_ + kRegisterSelect), index);
    };
    p_.cli();
    if (paused) {
        if (options_.timing == Timing::pit) {
            playerVector_ = p_.read32(0, kClockVector * 4);
            p_.write32(0, kClockVector * 4, clockVector_);
            p_.out8(kPitControl, 0x36);
            p_.out8(kPitCounter0, 0x00);
            p_.out8(kPitCounter0, 0x00);
        } else if (options_.timing == Timing::card) {
            p_.out8(std::uint16_t(cardPort_ + kRegisterSelect), kTimerIrqControl);
            p_.out8(std::uint16_t(cardPort_ + kDataHigh), 0x00);
        }
        for (std::uint8_t v = 0; v < channels; ++v) {
            selectRegister(v, kReadVoiceControl);
            voiceControl_[v] = p_.in8(std::uint16_t(cardPort_ + kDataHigh));
            selectRegister(v, kVoiceControl);
            p_.out8(std::uint16_t(cardPort_ + kDataHigh), std::uint8_t(voiceControl_[v] | kVoiceStopBits));
        }
    } else {
        for (std::uint8_t v = 0; v < channels; ++v) {
            selectRegister(v, kVoiceControl);
            p_.out8(std::uint16_t(cardPort_ + kDataHigh), voiceControl_[v]);
        }
        if (options_.timing == Timing::pit) {
            p_.out8(kPitControl, 0x36);
            p_.out8(kPitCounter0, std::uint8_t(kPitDivisor & 0xFF));
            p_.out8(kPitCounter0, std::uint8_t(kPitDivisor >> 8));
            p_.write32(0, kClockVector * 4, playerVector_);
        } else if (options_.timing == Timing::card) {
            p_.out8(std::uint16_t(cardPort_ + kRegisterSelect), kTimerIrqControl);
            p_.out8(std::uint16_t(cardPort_ + kDataHigh), kTimer1IrqEnable);
        }
    }
    p_.sti();
    paused_ = paused;
}

void Program::play() {
    const Song& song = songs_.list[song_];
    player_.playerSetVolume(options_.volume);
    if (song.startOrder != 0) player_.seekOrder(song.startOrder);
    clockVector_ = p_.read32(0, kClockVector * 4);
    player_.playerStart(startFlags(options_.timing));
    playing_ = true;
    if (options_.timing == Timing::card && p_.read32(0, kClockVector * 4) != clockVector_)
        fail("the card's timer needs the card's IRQ from ULTRASND, on line 3 to 7 or 9 to 15 (or use /T:PIT)");

    Status status;
    status.timing = timingName(options_.timing);
    status.replay = options_.replay == player::Replay::standard ? "standard" : "demo";
    status.volume = options_.volume;
    status.totalMs = song.lengthMs;
    status.song = std::uint8_t(song_ + 1);
    status.songs = songs_.count;
    std::uint32_t playedTicks = 0, lastTicks = biosTicks();
    const std::uint8_t lastOrder = std::uint8_t(player_.moduleInformation().songLength - 1);

    for (int retrace = 0;; ++retrace) {
        bool retraced = waitRetrace();
        if (options_.timing == Timing::external && !paused_) player_.playerTick();
        std::uint32_t now = biosTicks();
        std::uint32_t passed = now >= lastTicks ? now - lastTicks : now + kTicksADay - lastTicks;
        lastTicks = now;
        if (!paused_) playedTicks += passed;
        if (player_.progress().ended()) return;
        if (!retraced || retrace % kRetracesPerUpdate == 0) {
            status.playedMs = std::uint32_t(std::uint64_t(playedTicks) * 54925 / 1000);
            status.paused = paused_;
            screen_.compose(player_, status);
            screen_.show(p_);
        }

        std::uint16_t key = nextKey();
        if (key == 0xFFFF) continue;
        std::uint8_t ascii = std::uint8_t(key), scan = std::uint8_t(key >> 8);
        if (ascii == 0x1B || ascii == 'q' || ascii == 'Q' || ascii == 0x03 || key == 0)
            return; // Ctrl+C, Ctrl+Break too
        if (ascii == ' ') {
            setPaused(!paused_);
            retrace = -1; // show it at once
            continue;
        }
        if (ascii == 0 || ascii == 0xE0) {
            std::uint8_t order = player_.position().order;
            if (order == 0xFF) order = 0;
            if (scan == 0x4B) player_.seekOrder(order > 0 ? std::uint8_t(order - 1) : 0);
            if (scan == 0x4D) player_.seekOrder(order < lastOrder ? std::uint8_t(order + 1) : lastOrder);
        }
    }
}

} // namespace vqplay
