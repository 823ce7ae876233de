#pragma once
// The module player: loads 4- to 32-channel tracker modules ("M.K." and its relatives) into the
// GF1's memory and replays them from the interval timer's interrupt, the card's own timer, or calls
// of the host. It runs on the virtual PC and reaches it only through ports, DOS calls, memory and
// the interrupt vector table. There is one player per machine; no operation takes a handle.
//
// Calling order: playerInit; playerLoad; playerSetVolume (before the first tick); playerStart;
// while it plays only playerSetVolume (and playerTick in external mode); playerStop. Hosts that
// pull rendered audio on demand use FramePull (native/frame_pull.h).
//
// Module data is read only from the PC's memory, and every value is kept within bounds: a cell's
// sample number above 64 is ignored, a period of 1 is no note, a frequency value that would not
// fit 16 bits is held at FFFEh, Bxx past the song's end starts the song again, Dxx above 63
// breaks to row 0 of the next entry, a song length above 128 counts as 128, and a sample loop
// that ends at or before its start plays the sample once.
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace player {

struct PlayerState;
class Engine;

// playerInit flags.
enum InitFlags : std::uint16_t {
    kInitGivenPort = 0x0001,   // the card is at `port` (bit 1 clear)
    kInitEnvironment = 0x0002, // read ULTRASND through the PSP
    kInitProbe = 0x0004,       // no ULTRASND: probe 210h..260h
};
// playerLoad flags.
enum LoadFlags : std::uint16_t {
    kLoadFileOffset = 0x0001, // the module starts at `fileOffset`
    kLoadMemory = 0x0004,     // the source is a module in memory
};
// playerStart flags.
enum StartFlags : std::uint16_t {
    kStartCardTimer = 0x0001,
    kStartChainClock = 0x0002, // interval timer: keep the BIOS clock's rate
    kStartExternal = 0x8000,   // low byte: calls of playerTick a second
};

// playerLoad error codes.
enum LoadError : std::uint8_t {
    kErrorFormat = 0x01,     // not a module we know, or its header unreadable
    kErrorFileData = 0x02,   // a sample or the patterns did not arrive in full
    kErrorCardMemory = 0x03, // the samples need more memory than the card has
    kErrorDosMemory = 0x11,  // DOS could not give the sample buffer or patterns
};

struct InitResult {
    bool ok = false;
    std::uint16_t port = 0;     // the card's base port
    std::uint16_t memoryKb = 0; // 256, 512, 768 or 1024
};

struct LoadResult {
    bool ok = false;
    std::uint8_t error = 0;              // one of the codes above when !ok
    std::uint32_t cardEnd = 0;           // first card address after the last sample
    std::uint16_t patternParagraphs = 0; // memory source: paragraphs at the module's start now holding the patterns
};

// Which rules replay follows. The show's replay is the program's own, rule for rule; the standard
// replay plays modules as the common trackers do: the Amiga's periods and each sample's finetune,
// every effect with its usual tick rules, the channels placed left, right, right, left, and a gain
// that follows the channel count.
enum class Replay : std::uint8_t { demo, standard };

struct PlayerSettings {
    Replay replay = Replay::demo;
    std::uint8_t stereoSeparation = 100; // standard replay: percent, 0 (mono) to 100 (hard left and right)
};

// What the header of the module loaded last says, as far as it could be read (also after a load
// that failed, for a message that says why). Texts are zero-terminated.
struct SampleInformation {
    char name[23] = {};
    std::uint32_t length = 0;    // bytes
    std::uint32_t loopStart = 0; // bytes
    std::uint32_t loopEnd = 0;   // bytes; 0 when the sample does not loop
    std::uint8_t volume = 0;     // 0..64
    std::int8_t finetune = 0;    // -8..7, eighths of a semitone
};

struct ModuleInformation {
    bool headerRead = false; // the 1084 bytes of the header arrived
    char title[21] = {};
    char tag[5] = {};                   // the 4 bytes at 1080 as they are
    bool mtm = false;                   // an "MTM" module, which the player knows but does not play
    std::uint8_t channels = 0;          // from the tag, also outside the 1..32 played; 0 for an unknown tag
    std::uint8_t songLength = 0;        // order entries played, as the header gives it
    std::uint8_t largestOrderEntry = 0; // of all 128 entries
    std::uint8_t patterns = 0;          // 1 + the largest order entry
    std::uint8_t sampleCount = 0;       // sample headers read: 15 or 31
    SampleInformation samples[31] = {};
};

// Where replay stands, for status lines and for syncing pictures to the music: the row read last.
struct Position {
    std::uint8_t order = 0;     // order position (FFh before the first row)
    std::uint8_t pattern = 0;   // the pattern the row came from (a pattern loop may differ from the order's)
    std::uint8_t row = 0;       // 0..63
    std::uint16_t speed = 0;    // ticks per row
    std::uint8_t tempo = 0;     // the last tempo set (125 at start)
    std::uint32_t ticks = 0;    // replay ticks since playerStart
    std::uint32_t rowsRead = 0; // rows read since the load
    std::uint32_t songMs = 0;   // the music's time at the tempo the song sets, 2.5 s / tempo a tick
};

// What one channel plays, for a listener's screen: the sample it plays (0-based; FFh none yet)
// and its volume, 0 to 64, before the master volume.
struct ChannelView {
    std::uint8_t sample = 0xFF;
    std::uint8_t volume = 0;
};

// How far the song has come. One pass ends at the first row read again in the same song state:
// the rows a pattern loop repeats are part of the pass; the song's return to a row it has played
// (its end, or a jump back) ends it, and in the standard replay, as in the trackers, going on past
// the song's last entry. A song also ends where it halts: at F00 in the standard replay (its
// voices stop), at a speed of 0 in the show's (which would read its next row 65536 ticks later).
struct SongProgress {
    std::uint16_t passes = 0; // passes completed; replay goes on with the next
    bool halted = false;
    bool ended() const { return passes != 0 || halted; }
};

class Player {
  public:
    // The player's interrupt handlers and playerTick get their far addresses from the platform.
    explicit Player(platform::Platform& platform);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Finds the card: at `port` (flags 1), at the port of ULTRASND in the environment of the
    // program whose PSP segment is given (flags 2), probing when that variable is missing (flags 4
    // with 2), or probing (neither 1 nor 2). A variable without a port number fails, touching no port.
    InitResult playerInit(std::uint16_t flags, std::uint16_t port, std::uint16_t pspSegment);

    // Master volume 0..64 (larger values count as 64). Rebuilds the volume table only; the next
    // tick rewrites every channel's volume. Touches no port: callable at any time, without a card.
    void playerSetVolume(std::uint8_t volume);

    // Loads a module into card memory. Flags 4: `source` is the module in memory; its patterns are
    // moved down to the paragraph at or after `source`, which the caller keeps until playerStop.
    // Otherwise `source` is a zero-terminated DOS file name of at most 63 characters (longer ones
    // fail with error 1), read from `fileOffset` on with flags 1. "MTM" modules are refused with
    // error 1, as are modules without a song (song length 0), with an order entry of 255, and
    // memory modules that would reach past conventional memory (A0000h). Samples that need more
    // than the card's memory fail with error 3 before anything is written to the card, as does
    // any load without a card found by playerInit. After a failure no module is loaded; the next
    // load starts afresh. A load while replay runs stops it first.
    // The standard replay loads what the common players load: also the tags "M!K!", "1CHN" to "9CHN",
    // "CD81" and "OKTA" (8 channels), and from a file that ends early what it holds (the sample
    // it ends in is cut there, later ones are empty, missing pattern rows are empty); unplayed
    // order entries naming patterns that such a file does not hold name pattern 0.
    LoadResult playerLoad(std::uint16_t flags, platform::FarPtr source, std::uint32_t fileOffset);
    // The same for a file the host has mapped into DOS: places the name in a DOS block for the call.
    LoadResult playerLoadFile(std::string_view dosName, std::uint32_t fileOffset = 0);

    // Starts replay (flags above). External mode returns playerTick's address as segment in the
    // low half and offset in the high half; rates below 2 start nothing and return 0. Card-timer
    // mode needs the card IRQ of ULTRASND on a free line (3-7, 9-15); otherwise the interval
    // timer is used. Without a loaded module nothing starts.
    std::uint32_t playerStart(std::uint16_t flags);
    // Ends replay: timer rate, interrupt vector and interrupt mask as before playerStart; card reset.
    void playerStop();
    // External mode: one call of the host's clock. At most one replay tick per call.
    void playerTick();

    // Chooses the replay and its settings; takes effect at the next playerLoad.
    void configure(const PlayerSettings& settings);
    const ModuleInformation& moduleInformation() const;
    Position position() const;
    SongProgress progress() const;
    // Channel `channel` of the module (0-based); an empty view past the module's channels.
    ChannelView channel(std::uint8_t channel) const;
    // The next row read is row 0 of order entry `order` (the song's last entry when beyond it),
    // and a new pass begins there: a start order for a song a module holds past a jump, or a
    // listener's step to another entry. Callable after a load, playing or not.
    void seekOrder(std::uint8_t order);
    // The calls a second that external mode was started with (0 in the other modes).
    std::uint8_t externalRate() const;
    // External mode: the replay ticks a second that the tempo asks of those calls. Above the
    // call rate, replay falls behind (at most one tick a call); 0 in the other modes.
    std::uint16_t ticksAskedPerSecond() const;

  private:
    friend struct PlayerInternals; // the tests' view of the data block (player/engine.h)
    // The engine is built inside the player, without the heap; player.cpp checks that it fits.
    static constexpr std::size_t kEngineBytes = 8192;
    alignas(8) std::byte engineStorage_[kEngineBytes];
    Engine* engine_;
};

} // namespace player
