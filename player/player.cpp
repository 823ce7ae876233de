#include "player/player.h"

#include "dosapi/dosapi.h"
#include "player/engine.h"

#include <new>

namespace player {

Engine::Engine(platform::Platform& platform) : m_(platform), driver_(platform), demo_(*this), standard_(*this) {
    pitHandlerAddress_ =
        m_.handlerAddress([](void* engine, platform::Regs& r) { static_cast<Engine*>(engine)->pitHandler(r); }, this);
    cardTimerAddress_ = m_.handlerAddress(
        [](void* engine, platform::Regs& r) { static_cast<Engine*>(engine)->cardTimerHandler(r); }, this);
    tickAddress_ =
        m_.handlerAddress([](void* engine, platform::Regs&) { static_cast<Engine*>(engine)->playerTick(); }, this);
    resetPlayback();
}

Player::Player(platform::Platform& platform) {
    static_assert(sizeof(Engine) <= kEngineBytes && alignof(Engine) <= 8, "make kEngineBytes as large as the engine");
    engine_ = ::new (engineStorage_) Engine(platform);
}

Player::~Player() { engine_->~Engine(); }

InitResult Player::playerInit(std::uint16_t flags, std::uint16_t port, std::uint16_t pspSegment) {
    return engine_->playerInit(flags, port, pspSegment);
}

void Player::playerSetVolume(std::uint8_t volume) { engine_->playerSetVolume(volume); }

LoadResult Player::playerLoad(std::uint16_t flags, platform::FarPtr source, std::uint32_t fileOffset) {
    return engine_->playerLoad(flags, source, fileOffset);
}

LoadResult Player::playerLoadFile(std::string_view dosName, std::uint32_t fileOffset) {
    // DOS reads the name from the PC's memory: a block of its own holds it with its terminator,
    // and the loader refuses a name that is too long. One far beyond that is cut to a segment.
    std::string_view name = dosName.substr(0, 0xFFEF);
    auto block = dosapi::allocate(engine_->platform(), std::uint16_t(name.size() / 16 + 1));
    if (!block) {
        engine_->forgetModule(); // like every failed load
        return {false, kErrorDosMemory, 0, 0};
    }
    platform::Platform& memory = engine_->platform();
    for (std::size_t i = 0; i < name.size(); ++i) memory.write8(*block, std::uint16_t(i), std::uint8_t(name[i]));
    memory.write8(*block, std::uint16_t(name.size()), 0);
    std::uint16_t flags = fileOffset ? kLoadFileOffset : 0;
    LoadResult r = engine_->playerLoad(flags, platform::FarPtr{0, *block}, fileOffset);
    dosapi::release(engine_->platform(), *block);
    return r;
}

std::uint32_t Player::playerStart(std::uint16_t flags) { return engine_->playerStart(flags); }
void Player::playerStop() { engine_->playerStop(); }
void Player::playerTick() { engine_->playerTick(); }

void Player::configure(const PlayerSettings& settings) { engine_->configure(settings); }

const ModuleInformation& Player::moduleInformation() const { return engine_->state().information; }

Position Player::position() const {
    const PlayerState& s = engine_->state();
    Position p;
    p.order = s.playingOrder;
    p.pattern = s.playingPattern;
    p.row = s.playingRow;
    p.speed = engine_->replaySpeed();
    p.tempo = s.tempo;
    p.ticks = s.ticks;
    p.rowsRead = s.rowsRead;
    p.songMs = s.songSeconds * 1000 + s.songMicroseconds / 1000;
    return p;
}

SongProgress Player::progress() const {
    const PlayerState& s = engine_->state();
    return {s.passes, s.halted};
}

ChannelView Player::channel(std::uint8_t channel) const {
    const PlayerState& s = engine_->state();
    if (!s.moduleLoaded || channel >= s.moduleInfo.channelCount || channel >= kChannelRecords) return {};
    return engine_->replayChannel(channel);
}

void Player::seekOrder(std::uint8_t order) {
    engine_->platform().cli();
    engine_->seekOrder(order);
    engine_->platform().sti();
}

std::uint8_t Player::externalRate() const { return engine_->state().externalRate; }

std::uint16_t Player::ticksAskedPerSecond() const {
    const PlayerState& s = engine_->state();
    if (s.timingMode != TimingMode::external || s.tempoReload == 0) return 0;
    return std::uint16_t(std::uint32_t(s.externalRate) * s.tempoStep / s.tempoReload);
}

} // namespace player
