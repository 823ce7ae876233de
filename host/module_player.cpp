#include "host/module_player.h"

#include "host/audio_output.h"
#include "host/module_file.h"
#include "host/signals.h"
#include "host/wav_writer.h"
#include "native/machine_platform.h"
#include "pc/machine.h"
#include "player/player.h"
#include "player/state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <unistd.h>

namespace host {

namespace {

constexpr char kDosName[] = "MODULE.MOD";
constexpr std::uint16_t kCardPort = 0x220;

// Checks that `path` names a readable, non-empty file, before the machine is built.
std::string fileProblem(const std::filesystem::path& path) {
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
    "truncated in its header (a module has at least " + std::to_string(kModuleHeaderBytes) + " bytes)";

// The module's header must lie past the offset, which the player takes in 32 bits.
std::string offsetProblem(const PlayOptions& o) {
    std::uint64_t size = std::filesystem::file_size(o.file);
    if (o.offset >= size)
        return kShortHeader + ": --offset " + std::to_string(o.offset) +
               " is at or past the end of the file (" + std::to_string(size) + " bytes)";
    if (o.offset > 0xFFFFFFFFu)
        return "--offset " + std::to_string(o.offset) + " is beyond the 4 GB the player reaches";
    return {};
}

// A pass ends at a row already read in the same song state: its order entry, pattern and row, and
// each channel's pattern loop (a loop's repeats differ in their counter, the song's return to a
// row it played does not).
std::string songState(const player::PlayerState& s) {
    std::string key{char(s.playingOrder), char(s.playingPattern), char(s.playingRow)};
    for (int c = 0; c < s.moduleInfo.channelCount; ++c) {
        const player::ChannelState& ch = s.channelTable[std::size_t(c)];
        key += char(ch.loopCounter);
        if (ch.loopCounter != 0)
            key += {char(ch.loopPosition), char(ch.loopRowOffset & 0xFF), char(ch.loopRowOffset >> 8)};
    }
    return key;
}

std::string kilobytes(std::uint64_t bytes) {
    return std::to_string((bytes + 1023) / 1024) + " KB";
}

// What a failed load means, in the words of someone who has the file in front of them.
std::string loadProblem(const PlayOptions& o, std::uint8_t code) {
    auto facts = readModuleFacts(o.file, o.offset);
    if (!facts)
        return kShortHeader + ": it has " + std::to_string(std::filesystem::file_size(o.file) - o.offset);
    const ModuleFileFacts& f = *facts;
    std::string invalid =
        "not a module this player can play (tag \"" + f.tag + "\", its header is not valid)";
    switch (code) {
    case player::kErrorFormat:
        if (f.channels == 0 && f.mtm) return "not a module this player knows (an \"MTM\" module)";
        if (f.channels == 0 && f.tag == "00CH")
            return "not a module this player knows (tag \"" + f.tag +
                   "\": 0 channels, this player plays 1 to 32)";
        if (f.channels == 0) return "not a module this player knows (tag \"" + f.tag + "\")";
        if (f.channels > 32)
            return "not a module this player knows (tag \"" + f.tag + "\": " + std::to_string(f.channels) +
                   " channels, this player plays 1 to 32)";
        if (f.songLength == 0) return invalid + ": its song has no order entries";
        if (f.largestOrderEntry == 0xFF) return invalid + ": an order entry names pattern 255";
        return invalid;
    case player::kErrorFileData:
        if (f.size < f.patternsEnd)
            return "truncated in its patterns: " + std::to_string(f.patterns) + " patterns of " +
                   std::to_string(f.channels) + " channels end at byte " + std::to_string(f.patternsEnd) +
                   ", the module has " + std::to_string(f.size);
        for (std::uint64_t i = 0, end = f.patternsEnd; i < f.sampleBytes.size(); ++i) {
            end += f.sampleBytes[i];
            if (end > f.size)
                return "truncated in its samples: sample " + std::to_string(i + 1) + " ends at byte " +
                       std::to_string(end) + ", the module has " + std::to_string(f.size);
        }
        return "cannot be read in full";
    case player::kErrorCardMemory: {
        std::uint64_t samples = f.samplesEnd - f.patternsEnd;
        return "too large for the card's memory (" + std::to_string(o.cardMemoryKb) +
               " KB): its samples take " + kilobytes(samples);
    }
    case player::kErrorDosMemory:
        return "out of DOS memory: its " + std::to_string(f.patterns) + " patterns of " +
               std::to_string(f.channels) + " channels take " +
               kilobytes(f.patternsEnd - kModuleHeaderBytes) +
               ", more than the virtual PC's 640 KB of conventional memory has free";
    default:
        return "cannot be loaded (error " + std::to_string(code) + ")";
    }
}

std::string describe(const PlayOptions& o, const player::PlayerState& s) {
    auto facts = readModuleFacts(o.file, o.offset);
    std::string out;
    auto line = [&](const std::string& text) { out += text + "\n"; };
    line("title:    " + (facts ? facts->title : std::string()));
    line("tag:      " + (facts ? facts->tag : std::string()));
    line("channels: " + std::to_string(s.moduleInfo.channelCount));
    line("patterns: " + std::to_string(s.moduleInfo.patternCount));
    line("length:   " + std::to_string(s.songLength) + " orders");
    line("samples:");
    for (int i = 0; i < s.moduleInfo.sampleCount; ++i) {
        const player::SampleRecord& r = s.sampleTable[std::size_t(i)];
        if (!r.length) continue;
        char text[128];
        if (r.loopEnd)
            std::snprintf(text, sizeof text, "  %2d  %6u bytes  volume %2u  loop %u-%u", i + 1, r.length,
                          r.volume, r.loopStart, r.loopEnd);
        else
            std::snprintf(text, sizeof text, "  %2d  %6u bytes  volume %2u  one-shot", i + 1, r.length,
                          r.volume);
        line(text);
    }
    return out;
}

} // namespace

PlayResult playModule(const PlayOptions& o, const std::function<void(const PlayStatus&)>& onStatus) {
    PlayResult result;
    auto fail = [&](const std::string& why) {
        result.exitCode = 1;
        result.error = o.file.string() + ": " + why;
        return result;
    };
    if (std::string problem = fileProblem(o.file); !problem.empty()) return fail(problem);
    if (std::string problem = offsetProblem(o); !problem.empty()) return fail(problem);

    pc::MachineConfig config;
    config.card = pc::Gf1Config{kCardPort, o.cardMemoryKb, 5};
    config.environment = {"ULTRASND=220,1,1,5,7"};
    pc::Machine machine(config);
    // The player opens its module for reading and writing; the virtual DOS only ever reads the
    // host file, so a file the user may not write plays as well.
    machine.dos().mapFile(kDosName, o.file, true);

    std::unique_ptr<WavWriter> wav;
    std::unique_ptr<AudioOutput> speakers;
    if (o.info) {
        // nothing is played
    } else if (o.wav) {
        wav = std::make_unique<WavWriter>(*o.wav, 44100);
    } else {
        speakers = std::make_unique<AudioOutput>();
        if (!speakers->open(44100)) {
            result.exitCode = 1;
            result.error = "no audio device (" + speakers->error() + "); use --wav FILE to render to a file";
            return result;
        }
    }
    // What the card makes before replay starts (its reset, the upload) is not part of the music; the
    // loader may also change the output rate for modules with many channels.
    bool playing = false;
    machine.card()->setAudioSink([&](std::span<const std::int16_t> s, std::uint32_t rate) {
        if (!playing) return;
        result.rateHz = rate;
        if (wav) wav->write(s, rate);
        if (speakers) speakers->play(s, rate);
    });

    pc::LoadedProgram program = machine.dos().load({});
    native::MachinePlatform platform(machine, program.imageSegment);
    player::Player player(platform);
    machine.run(program, [&](pc::Regs& entry) {
        // Give back to DOS what the program does not use, so the player can allocate its blocks.
        pc::Regs trim;
        trim.ax = 0x4A00;
        trim.es = entry.es;
        trim.bx = std::uint16_t(entry.ss - entry.es + entry.sp / 16 + 1);
        machine.intr(0x21, trim);
        if (!player.playerInit(player::kInitEnvironment, 0, entry.es).ok) {
            fail("the virtual PC's sound card did not answer");
            return;
        }
        player::LoadResult load = player.playerLoadFile(kDosName, std::uint32_t(o.offset));
        if (!load.ok) {
            fail(loadProblem(o, load.error));
            return;
        }
        if (o.info) {
            result.info = describe(o, player.state());
            return;
        }
        player.playerSetVolume(std::uint8_t(o.volume));
        std::uint16_t flags = o.timing == TimingSource::Pit ? player::kStartChainClock
                              : o.timing == TimingSource::Card
                                  ? player::kStartCardTimer
                                  : std::uint16_t(player::kStartExternal | o.externalRate);
        player.playerStart(flags);
        playing = true;

        pc::Time start = machine.now();
        pc::Time end = start + (o.seconds ? pc::Time(*o.seconds * double(pc::kSecond)) : kLongestPass);
        const player::PlayerState& s = player.state();
        std::set<std::string> played;
        std::uint32_t lastTicks = s.ticks;
        // After each replay tick: a row was read when the tick counter has just been reloaded.
        auto afterTick = [&] {
            if (s.ticks == lastTicks) return;
            lastTicks = s.ticks;
            if (s.tickCounter != s.speed) return;
            if (!o.seconds && !played.insert(songState(s)).second) {
                result.passComplete = true;
                return;
            }
            if (onStatus) {
                player::Position p = player.position();
                onStatus({p.order, p.pattern, p.row, p.speed, p.tempo, p.ticks, machine.now() - start});
            }
            // A step above the reload asks for more ticks than there are calls: replay falls behind.
            if (o.timing == TimingSource::External && s.tempoStep > s.tempoReload && result.warning.empty())
                result.warning = "external:" + std::to_string(o.externalRate) + " gives at most " +
                                 std::to_string(o.externalRate) + " ticks a second, and tempo " +
                                 std::to_string(s.tempo) + " asks for " +
                                 std::to_string(o.externalRate * s.tempoStep / s.tempoReload) +
                                 "; the music plays slower";
            // A speed of 0 reads no further row for 65536 ticks: the song ends here.
            if (!o.seconds && s.speed == 0) result.passComplete = result.songHalted = true;
        };
        // The timer modes tick at most once an interrupt, and their interrupts come 2 ms apart: a
        // step of 1 ms sees every tick.
        constexpr pc::Time kStep = pc::kMillisecond;
        std::uint64_t externalCalls = 0;
        while (!result.passComplete && machine.now() < end && !stopSignal()) {
            pc::Time target = std::min(machine.now() + kStep, end);
            if (o.timing == TimingSource::External) {
                while (!result.passComplete) {
                    pc::Time call =
                        start + pc::cyclesToTime(externalCalls + 1, std::uint64_t(o.externalRate));
                    if (call > target) break;
                    machine.advanceTo(call);
                    player.playerTick();
                    ++externalCalls;
                    afterTick();
                }
                if (result.passComplete) break;
            }
            machine.advanceTo(target);
            afterTick();
            if (speakers) {
                speakers->checkUnderrun();
                while (speakers->queuedSeconds() > 0.15 && !stopSignal())
                    SDL_Delay(2);
            }
        }
        result.played = machine.now() - start;
        player.playerStop();
    });
    if (result.exitCode) return result;
    if (stopSignal()) {
        result.exitCode = 128 + stopSignal();
        result.error = "interrupted";
        return result; // the WAV's temporary file goes with its writer
    }
    if (wav) wav->finish();
    if (speakers) {
        speakers->drain(1000);
        result.underruns = speakers->underruns();
    }
    return result;
}

} // namespace host
