#include "host/module_player.h"

#include "host/audio_output.h"
#include "host/machine_setup.h"
#include "host/signals.h"
#include "host/wav_writer.h"
#include "native/frame_pull.h"
#include "native/machine_platform.h"
#include "pc/machine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <unistd.h>

namespace host {

namespace {

// The Session maps the host file to this name and loads it by the same one, so the file's real
// name need not fit DOS rules.
constexpr char kDosName[] = "MODULE.MOD";
constexpr std::uint64_t kHeaderBytes = 1084;

// Checks that `path` names a readable, non-empty file, before the machine is built.
std::string fileProblem(const std::filesystem::path& path) {
    // The error_code overloads report trouble here instead of throwing. The type tests come before
    // the size test so that a directory or a device gets its own reason. A failing file_size
    // yields the largest value, not 0, so it is not mistaken for an empty file.
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return "not found";
    if (std::filesystem::is_directory(status)) return "is a directory, not a module file";
    if (!std::filesystem::is_regular_file(status)) return "is not a regular file";
    if (::access(path.c_str(), R_OK) != 0) return std::string("cannot be read: ") + std::strerror(errno);
    if (std::filesystem::file_size(path, error) == 0) return "is empty";
    return {};
}

const std::string kShortHeader =
    "truncated in its header (a module has at least " + std::to_string(kHeaderBytes) + " bytes)";

// The module's header must lie past the offset, which the player takes in 32 bits.
std::string offsetProblem(const PlayOptions& o) {
    std::uint64_t size = std::filesystem::file_size(o.file);
    if (o.offset >= size)
        return kShortHeader + ": --offset " + std::to_string(o.offset) + " is at or past the end of the file (" +
               std::to_string(size) + " bytes)";
    if (o.offset > 0xFFFFFFFFu)
        return "--offset " + std::to_string(o.offset) + " is beyond the 4 GB the player reaches";
    return {};
}

// Rounds up: 1 byte shows as 1 KB and 1025 bytes as 2 KB.
std::string kilobytes(std::uint64_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KB"; }

// The tag as printable characters, others as \xHH.
std::string shownTag(const player::ModuleInformation& info) {
    std::string shown;
    for (int i = 0; i < 4; ++i) {
        // Made unsigned before the shift below, because 0xE9 in a signed char would give a
        // negative index into kHex.
        unsigned char c = static_cast<unsigned char>(info.tag[i]);
        if (c >= 0x20 && c < 0x7F) {
            shown += char(c);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
        }
    }
    return shown;
}

std::string trimmed(const char* text) {
    std::string s;
    // An unprintable character becomes a space rather than vanishing, so the words around it stay
    // apart. Text made up of nothing else trims down to an empty string.
    for (const char* c = text; *c; ++c) s += (*c >= 0x20 && *c < 0x7F) ? *c : ' ';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// What a failed load means, in the words of someone who has the file in front of them: the
// player's reading of the header, and the file's size.
std::string loadProblem(const PlayOptions& o, const player::ModuleInformation& f, std::uint8_t code) {
    std::uint64_t size = std::filesystem::file_size(o.file) - o.offset;
    // DOS's file position is 32 bits: the player reads nothing past the 4 GB mark.
    const std::uint64_t reach = 0x100000000u - o.offset;
    const std::string within = size > reach ? " within the 4 GB the player reaches" : "";
    size = std::min(size, reach);
    if (!f.headerRead) return kShortHeader + ": it has " + std::to_string(size) + within;
    std::string tag = shownTag(f);
    std::uint64_t patternsEnd = kHeaderBytes + std::uint64_t(f.patterns) * 256 * f.channels;
    std::uint64_t samplesEnd = patternsEnd;
    for (int i = 0; i < f.sampleCount; ++i) samplesEnd += f.samples[i].length;
    std::string invalid = "not a module this player can play (tag \"" + tag + "\", its header is not valid)";
    switch (code) {
    case player::kErrorFormat:
        if (f.channels == 0 && f.mtm) return "not a module this player knows (an \"MTM\" module)";
        if (f.channels == 0 && tag == "00CH")
            return "not a module this player knows (tag \"" + tag + "\": 0 channels, this player plays 1 to 32)";
        if (f.channels == 0) return "not a module this player knows (tag \"" + tag + "\")";
        if (f.channels > 32)
            return "not a module this player knows (tag \"" + tag + "\": " + std::to_string(f.channels) +
                   " channels, this player plays 1 to 32)";
        if (f.songLength == 0) return invalid + ": its song has no order entries";
        if (f.largestOrderEntry == 0xFF) return invalid + ": an order entry names pattern 255";
        return invalid;
    case player::kErrorFileData:
        if (size < patternsEnd)
            return "truncated in its patterns: " + std::to_string(f.patterns) + " patterns of " +
                   std::to_string(f.channels) + " channels end at byte " + std::to_string(patternsEnd) +
                   ", the module has " + std::to_string(size) + within;
        for (std::uint64_t i = 0, end = patternsEnd; i < f.sampleCount; ++i) {
            end += f.samples[i].length;
            if (end > size)
                return "truncated in its samples: sample " + std::to_string(i + 1) + " ends at byte " +
                       std::to_string(end) + ", the module has " + std::to_string(size) + within;
        }
        return "cannot be read in full";
    case player::kErrorCardMemory:
        return "too large for the card's memory (" + std::to_string(o.cardMemoryKb) + " KB): its samples take " +
               kilobytes(samplesEnd - patternsEnd);
    case player::kErrorDosMemory:
        return "out of DOS memory: its " + std::to_string(f.patterns) + " patterns of " + std::to_string(f.channels) +
               " channels take " + kilobytes(patternsEnd - kHeaderBytes) +
               ", more than the virtual PC's 640 KB of conventional memory has free";
    default: return "cannot be loaded (error " + std::to_string(code) + ")";
    }
}

std::string formatMs(std::uint32_t ms) {
    char text[32];
    // Tenths are cut off, not rounded: 83450 ms becomes "1:23.4".
    std::snprintf(text, sizeof text, "%u:%02u.%u", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
    return text;
}

// The player on a virtual PC of its own with the module loaded, or the reason it is not.
struct Session {
    explicit Session(const PlayOptions& o)
        : machine(makeMachineConfig({true, 0x220, o.cardMemoryKb, std::nullopt})), program(machine.dos().loadTrimmed()),
          platform(machine, program.imageSegment), player(platform) {
        machine.dos().mapFile(kDosName, o.file);
        player.configure({o.replay, std::uint8_t(std::clamp(o.stereoSeparation, 0, 100))});
    }
    // Empty when the module is loaded; otherwise what is wrong.
    std::string load(const PlayOptions& o) {
        if (!player.playerInit(player::kInitEnvironment, 0, program.psp).ok)
            return "the virtual PC's sound card did not answer";
        player::LoadResult r = player.playerLoadFile(kDosName, std::uint32_t(o.offset));
        return r.ok ? std::string() : loadProblem(o, player.moduleInformation(), r.error);
    }

    // The order of these members matters: they are constructed from top to bottom, and each later
    // one is built from those above it. Destruction runs the other way, so the player goes before
    // the platform and machine it uses.
    pc::Machine machine;
    pc::LoadedProgram program;
    native::MachinePlatform platform;
    player::Player player;
};

// The rate placed in the start flags of a scan. The scan calls playerTick in a plain loop, so it
// does not wait for this rate to pass in real time.
constexpr std::uint8_t kScanRate = 255;

// One pass from `startOrder` (and, with `further`, the pass after it), replayed as fast as the
// player's calls go: its length at the song's tempo, the order entries it reads and when it first
// reaches each.
Song scanPass(const PlayOptions& o, int startOrder, bool further, std::set<int>& reached,
              std::vector<std::int32_t>& orderStartMs) {
    // A whole virtual PC, its megabyte of memory among it: on the heap, not on the stack.
    auto session = std::make_unique<Session>(o);
    Song song{startOrder, 0, false, 0};
    if (!session->load(o).empty()) return song;
    player::Player& p = session->player;
    p.playerSetVolume(0);
    p.seekOrder(std::uint8_t(startOrder));
    p.playerStart(player::kStartExternal | kScanRate);
    std::uint32_t rows = 0;
    const std::uint32_t limitMs = std::uint32_t(kLongestPass / pc::kMillisecond);
    // The pass is found to end at the row after its last tick.
    auto passEnd = [&] { return p.position().songMs - 2500 / std::max<std::uint32_t>(p.position().tempo, 1); };
    while (!p.progress().ended() && p.position().songMs < limitMs) {
        p.playerTick();
        player::Position at = p.position();
        if (at.rowsRead != rows) {
            rows = at.rowsRead;
            if (!p.progress().ended()) {
                reached.insert(at.order);
                if (orderStartMs[at.order] < 0) orderStartMs[at.order] = std::int32_t(at.songMs);
            }
            song.lengthMs = at.songMs;
        }
    }
    song.halts = p.progress().halted;
    if (!song.halts) song.lengthMs = passEnd();
    if (further && !song.halts) {
        const std::uint32_t first = p.position().songMs;
        while (p.progress().passes < 2 && !p.progress().halted && p.position().songMs - first < limitMs) p.playerTick();
        song.repeatMs = (p.progress().halted ? p.position().songMs : passEnd()) - song.lengthMs;
    }
    p.playerStop();
    return song;
}

// `further`: also the length of each song's repeated pass.
ModuleSummary summarize(const PlayOptions& o, const player::ModuleInformation& info, bool further) {
    ModuleSummary summary{trimmed(info.title), {}, std::vector<std::int32_t>(128, -1), 0};
    std::set<int> reached;
    // A song length past the order table's 128 entries plays the 128.
    const int orders = std::min<int>(info.songLength, 128);
    for (int start = 0; start < orders;) {
        summary.songs.push_back(scanPass(o, start, further, reached, summary.orderStartMs));
        while (start < orders && reached.count(start)) ++start;
        if (!summary.songs.empty() && summary.songs.back().startOrder == start) ++start; // a song of no rows
    }
    return summary;
}

std::string describe(const player::ModuleInformation& f, const ModuleSummary& summary) {
    std::string out;
    auto line = [&](const std::string& text) { out += text + "\n"; };
    line("title:    " + summary.title);
    line("tag:      " + shownTag(f));
    line("channels: " + std::to_string(f.channels));
    line("patterns: " + std::to_string(f.patterns));
    // The order table has 128 entries, but the length in the header is a byte and can claim more.
    line("orders:   " + std::to_string(std::min<int>(f.songLength, 128)));
    for (std::size_t i = 0; i < summary.songs.size(); ++i) {
        const Song& s = summary.songs[i];
        std::string what = formatMs(s.lengthMs) + (s.halts ? " (it stops)" : "");
        if (summary.songs.size() == 1)
            line("length:   " + what);
        else
            line("song " + std::to_string(i + 1) + ":   from order " + std::to_string(s.startOrder) + ", " + what);
    }
    line("samples:");
    for (int i = 0; i < f.sampleCount; ++i) {
        const player::SampleInformation& s = f.samples[i];
        // Empty slots are skipped but still counted, so the numbers shown remain the module's own
        // sample numbers.
        if (!s.length) continue;
        char text[160];
        std::string name = trimmed(s.name);
        // The length returned here is where the loop or one-shot text is appended in the same
        // buffer.
        int n = std::snprintf(text, sizeof text, "  %2d  %6u bytes  volume %2u  finetune %+d", i + 1, s.length,
                              s.volume, s.finetune);
        if (s.loopEnd)
            std::snprintf(text + n, sizeof text - std::size_t(n), "  loop %u-%u", s.loopStart, s.loopEnd);
        else
            std::snprintf(text + n, sizeof text - std::size_t(n), "  one-shot");
        line(text + (name.empty() ? std::string() : "  \"" + name + "\""));
    }
    return out;
}

std::uint16_t startFlags(const PlayOptions& o) {
    switch (o.timing) {
    case TimingSource::Pit: return player::kStartChainClock;
    case TimingSource::Card: return player::kStartCardTimer;
    // The rate travels in the same word as the flag, as it does for the scan.
    case TimingSource::External: return std::uint16_t(player::kStartExternal | o.externalRate);
    }
    return 0;
}

// The order entry the music starts at: the song asked for, or the entry; empty with the reason
// when the module has no such song or entry.
std::string startOrderFor(const PlayOptions& o, const player::ModuleInformation& info, const ModuleSummary& summary,
                          int& order) {
    order = 0;
    // A song number wins over a start order when both are given.
    if (o.subsong) {
        if (*o.subsong < 1 || *o.subsong > int(summary.songs.size()))
            return "has " + std::to_string(summary.songs.size()) + (summary.songs.size() == 1 ? " song" : " songs") +
                   ", not a song " + std::to_string(*o.subsong);
        // Songs are numbered from 1 for the user, so song 1 is element 0.
        order = summary.songs[std::size_t(*o.subsong - 1)].startOrder;
    } else if (o.startOrder) {
        if (*o.startOrder >= info.songLength)
            return "has " + std::to_string(info.songLength) + " order entries (0 to " +
                   std::to_string(info.songLength - 1) + "), not an entry " + std::to_string(*o.startOrder);
        order = *o.startOrder;
    }
    return {};
}

// Where the music goes: a WAV file as fast as it renders, or the speakers at their pace.
struct Output {
    // A successful open leaves exactly one of these two set, and write and finish act on whichever
    // it is.
    std::unique_ptr<WavWriter> wav;
    std::unique_ptr<AudioOutput> speakers;

    // Empty when open; otherwise what is wrong.
    std::string open(const PlayOptions& o) {
        if (o.wav) {
            wav = std::make_unique<WavWriter>(*o.wav, 44100);
            return {};
        }
        speakers = std::make_unique<AudioOutput>();
        if (speakers->open(44100)) return {};
        return "no audio device (" + speakers->error() + "); use --wav FILE to render to a file";
    }
    void write(std::span<const std::int16_t> frames, std::uint32_t rate) {
        if (wav) wav->write(frames, rate);
        // Waiting until no more than 0.15 seconds are queued holds the play loop to the pace of
        // the speakers and limits how late a pause or a jump is heard. A stop signal ends the
        // wait. A WAV file has no such brake.
        if (speakers) {
            speakers->play(frames, rate);
            speakers->checkUnderrun();
            while (speakers->queuedSeconds() > 0.15 && !stopSignal()) SDL_Delay(2);
        }
    }
    void finish(PlayResult& result) {
        if (wav) wav->finish();
        if (speakers) {
            speakers->drain(1000);
            result.underruns = speakers->underruns();
        }
    }
};

// The music from the start to the end asked for: --seconds, or the passes, or the listener.
class PlayLoop {
  public:
    PlayLoop(const PlayOptions& o, const PlayHooks& hooks, Session& session, Output& output, PlayResult& result,
             const ModuleSummary& summary, int startOrder)
        : o_(o), hooks_(hooks), player_(session.player), output_(output), result_(result), summary_(summary),
          pull_(session.machine, session.player), passOrder_(startOrder) {}

    void run() {
        player_.playerStart(startFlags(o_));
        const std::uint32_t rate = pull_.rateHz();
        result_.rateHz = rate;
        // Counted in frames. Without --seconds this is a ceiling for songs that do not end: at
        // 44100 Hz and no repeats it is 1200 * 44100 = 52,920,000 frames, and rowRead normally
        // stops the loop well before that.
        const std::uint64_t end = o_.seconds ? std::uint64_t(*o_.seconds * rate)
                                             : std::uint64_t(kLongestPass / pc::kSecond) * rate * (o_.repeat + 1);
        // Small reads: each runs the machine about a millisecond on, so every row is seen as it is read.
        std::int16_t chunk[2 * 48];
        while (frames_ < end && !stopSignal() && !done_) {
            // Polled on every round, paused or not, so the listener can resume or quit during a
            // pause. Quitting leaves the loop but still records the time played and stops the
            // player.
            if (hooks_.poll && !obey(hooks_.poll())) break;
            // No frames are pulled during a pause, so the virtual machine stands still and the
            // paused time does not count as played.
            if (paused_) {
                SDL_Delay(10);
                continue;
            }
            // At most 48 stereo frames, and fewer at the end so that the length comes out exact.
            // Half a second at 44100 Hz is 22050 frames: 459 full reads and a last one of 18.
            std::size_t wanted = std::size_t(std::min<std::uint64_t>(std::size(chunk) / 2, end - frames_));
            std::size_t got = pull_.read(std::span(chunk, 2 * wanted));
            frames_ += got;
            output_.write(std::span<const std::int16_t>(chunk, 2 * got), rate);
            if (player_.position().rowsRead != rows_) rowRead();
        }
        result_.played = elapsed();
        player_.playerStop();
    }

  private:
    // The music heard so far. Frames times picoseconds would pass 64 bits after 418 s at 44.1 kHz.
    pc::Time elapsed() const { return pc::cyclesToTime(frames_, pull_.rateHz()); }
    // Where the music stands in the passes asked for: as heard, but a step to another order entry
    // moves it to that entry's time in the song.
    pc::Time position() const { return anchor_ + elapsed() - anchorElapsed_; }
    pc::Time orderStart(int order) const {
        std::int32_t ms = order >= 0 && order < int(summary_.orderStartMs.size()) ? summary_.orderStartMs[order] : -1;
        return pc::Time(std::max(ms, 0)) * pc::kMillisecond;
    }

    // False when the listener quits or asks for the next file.
    bool obey(PlayRequest request) {
        const int order = player_.position().order;
        const int last = player_.moduleInformation().songLength - 1;
        switch (request) {
        case PlayRequest::quit: result_.quit = true; return false;
        case PlayRequest::nextFile: result_.skipped = true; return false;
        case PlayRequest::pause:
            paused_ = !paused_;
            if (hooks_.onPause) hooks_.onPause(paused_);
            break;
        case PlayRequest::previousOrder: seek(std::max(order - 1, 0)); break;
        case PlayRequest::nextOrder: seek(std::min(order + 1, last)); break;
        case PlayRequest::none: break;
        }
        return true;
    }

    // The pass under way starts again at `order`; the passes already played still count.
    void seek(int order) {
        passesBefore_ += player_.progress().passes;
        player_.seekOrder(std::uint8_t(order));
        anchor_ = passStart_ + std::max<pc::Time>(orderStart(order) - orderStart(passOrder_), 0);
        anchorElapsed_ = elapsed();
    }

    void rowRead() {
        player::Position at = player_.position();
        rows_ = at.rowsRead;
        player::SongProgress progress = player_.progress();
        const int passes = passesBefore_ + progress.passes;
        bool ended = !o_.seconds && (progress.halted || passes > o_.repeat);
        if (passes != passes_) { // this row begins a further pass
            passes_ = passes;
            passStart_ = position();
            passOrder_ = at.order;
        }
        // A row that stops the song is part of it; a row read again belongs to the next pass.
        if (hooks_.onStatus && (!ended || progress.halted))
            hooks_.onStatus({at.order, at.pattern, at.row, at.speed, at.tempo, at.ticks, elapsed(), position()});
        if (ended) {
            result_.passComplete = done_ = true;
            result_.songHalted = progress.halted;
            return;
        }
        // More ticks asked for than there are calls: replay falls behind.
        std::uint16_t asked = player_.ticksAskedPerSecond();
        if (o_.timing == TimingSource::External && asked > o_.externalRate && result_.warning.empty())
            result_.warning = "external:" + std::to_string(o_.externalRate) + " gives at most " +
                              std::to_string(o_.externalRate) + " ticks a second, and tempo " +
                              std::to_string(at.tempo) + " asks for " + std::to_string(asked) +
                              "; the music plays slower";
    }

    const PlayOptions& o_;
    const PlayHooks& hooks_;
    player::Player& player_;
    Output& output_;
    PlayResult& result_;
    const ModuleSummary& summary_;
    native::FramePull pull_;
    std::uint64_t frames_ = 0;
    std::uint32_t rows_ = 0;
    bool paused_ = false;
    bool done_ = false;
    int passesBefore_ = 0;   // passes completed before the listener's last step
    int passes_ = 0;         // passes completed, as last seen
    int passOrder_ = 0;      // the order entry the pass under way began at
    pc::Time passStart_ = 0; // the position at which it began
    pc::Time anchor_ = 0;    // the position at `anchorElapsed_`
    pc::Time anchorElapsed_ = 0;
};

} // namespace

PlayResult playModule(const PlayOptions& o, const PlayHooks& hooks) {
    PlayResult result;
    auto fail = [&](const std::string& why) {
        result.exitCode = 1;
        result.error = o.file.string() + ": " + why;
        return result;
    };
    if (std::string problem = fileProblem(o.file); !problem.empty()) return fail(problem);
    if (std::string problem = offsetProblem(o); !problem.empty()) return fail(problem);

    auto session = std::make_unique<Session>(o);
    if (std::string problem = session->load(o); !problem.empty()) return fail(problem);
    player::Player& player = session->player;
    const player::ModuleInformation& info = player.moduleInformation();
    ModuleSummary summary = summarize(o, info, false);
    if (o.info) {
        result.info = describe(info, summary);
        return result;
    }
    int startOrder = 0;
    if (std::string problem = startOrderFor(o, info, summary, startOrder); !problem.empty()) return fail(problem);
    // The pass that plays, from where it starts, with the length of its repeats when asked for;
    // the song's other entries keep the times of the song that reaches them.
    std::set<int> reached;
    std::vector<std::int32_t> starts(128, -1);
    Song pass = scanPass(o, startOrder, o.repeat > 0, reached, starts);
    for (std::size_t i = 0; i < starts.size(); ++i)
        if (starts[i] < 0) starts[i] = summary.orderStartMs[i];
    summary.orderStartMs = starts;
    summary.songs = {pass};
    summary.total = o.seconds ? pc::Time(*o.seconds * double(pc::kSecond))
                              : pc::Time(pass.lengthMs + (pass.halts ? 0 : std::uint64_t(o.repeat) * pass.repeatMs)) *
                                    pc::kMillisecond;
    Output output;
    if (std::string problem = output.open(o); !problem.empty()) {
        result.exitCode = 1;
        result.outputFailed = true;
        result.error = problem;
        return result;
    }

    player.playerSetVolume(std::uint8_t(o.volume));
    if (startOrder != 0) player.seekOrder(std::uint8_t(startOrder));
    // What the card made before replay starts (its reset, the upload) is not part of the music.
    session->machine.card()->renderUpTo(session->machine.now());
    if (hooks.onStart) hooks.onStart(summary);
    PlayLoop(o, hooks, *session, output, result, summary, startOrder).run();
    if (stopSignal()) {
        result.exitCode = 128 + stopSignal();
        result.error = "interrupted";
        return result; // the WAV's temporary file goes with its writer
    }
    output.finish(result);
    return result;
}

} // namespace host
