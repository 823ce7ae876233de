#include "host/module_player.h"

#include "host/audio_output.h"
#include "host/module_file.h"
#include "host/signals.h"
#include "host/wav_writer.h"
#include "pc/machine.h"
#include "player/player.h"
#include "player/state.h"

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
    // The player's DOS open asks for reading and writing (it writes nothing).
    if (::access(path.c_str(), W_OK) != 0)
        return std::string("cannot be opened for reading and writing, as the player asks: ") + std::strerror(errno) +
               " (play a writable copy)";
    if (std::filesystem::file_size(path, error) == 0) return "is empty";
    return {};
}

// What a failed load means, in the words of someone who has the file in front of them.
std::string loadProblem(const PlayOptions& o, std::uint8_t code) {
    auto facts = readModuleFacts(o.file, o.offset);
    switch (code) {
    case player::kErrorFormat:
        if (!facts) return "truncated in its header (a module has at least 1084 bytes)";
        if (!facts->channels) return "not a module this player knows (tag \"" + facts->tag + "\")";
        return "not a module this player can play (tag \"" + facts->tag + "\", its header is not valid)";
    case player::kErrorFileData:
        if (facts && facts->size < facts->patternsEnd) return "truncated in its patterns";
        return "truncated in its samples";
    case player::kErrorCardMemory:
        return "too large for the card's memory (" + std::to_string(o.cardMemoryKb) + " KB)";
    case player::kErrorDosMemory:
        return "needs more DOS memory than the virtual PC has (its patterns or a sample do not fit)";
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
            std::snprintf(text, sizeof text, "  %2d  %6u bytes  volume %2u  loop %u-%u", i + 1, r.length, r.volume,
                          r.loopStart, r.loopEnd);
        else
            std::snprintf(text, sizeof text, "  %2d  %6u bytes  volume %2u  one-shot", i + 1, r.length, r.volume);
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

    pc::MachineConfig config;
    config.card = pc::Gf1Config{kCardPort, o.cardMemoryKb, 5};
    config.environment = {"ULTRASND=220,1,1,5,7"};
    pc::Machine machine(config);
    machine.dos().mapFile(kDosName, o.file, true); // the player opens its module for reading and writing

    std::unique_ptr<WavWriter> wav;
    std::unique_ptr<AudioOutput> speakers;
    if (o.wav) {
        wav = std::make_unique<WavWriter>(*o.wav, 44100);
    } else if (!o.info) {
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
        result.frames += s.size() / 2;
        result.rateHz = rate;
        if (wav) wav->write(s, rate);
        if (speakers) speakers->play(s, rate);
    });

    pc::LoadedProgram program = machine.dos().load({});
    player::Player player(machine, program.imageSegment);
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
        std::uint16_t flags = o.timing == TimingSource::Pit    ? player::kStartChainClock
                              : o.timing == TimingSource::Card ? player::kStartCardTimer
                                                               : std::uint16_t(player::kStartExternal | o.externalRate);
        player.playerStart(flags);
        playing = true;

        pc::Time start = machine.now();
        pc::Time limit = o.seconds ? pc::Time(*o.seconds * double(pc::kSecond)) : kLongestPass;
        std::set<std::pair<int, int>> played;
        int lastOrder = -1;
        bool passDone = false;
        std::uint64_t externalCalls = 0;
        constexpr pc::Time kStep = 10 * pc::kMillisecond;
        while (!passDone && machine.now() - start < limit && !stopSignal()) {
            pc::Time target = machine.now() + kStep;
            if (o.timing == TimingSource::External) {
                for (;;) {
                    pc::Time call = start + pc::cyclesToTime(externalCalls + 1, std::uint64_t(o.externalRate));
                    if (call > target) break;
                    machine.advanceTo(call);
                    player.playerTick();
                    ++externalCalls;
                }
            }
            machine.advanceTo(target);

            player::Position p = player.position();
            if (p.order != 0xFF) {
                std::pair<int, int> at{p.order, p.row};
                if (p.order != lastOrder && lastOrder >= 0 && !o.seconds && played.count(at)) passDone = true;
                played.insert(at);
                lastOrder = p.order;
            }
            if (onStatus) onStatus({p.order, p.pattern, p.row, p.speed, p.tempo, machine.now() - start});
            if (speakers) {
                speakers->checkUnderrun();
                while (speakers->queuedSeconds() > 0.15 && !stopSignal()) SDL_Delay(2);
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
