// The one place that knows there are two replays: the load keeps the one its settings chose
// (PlayerState::replay), and every call that depends on the rules goes to that one.
#include "player/engine.h"

namespace player {

void Engine::replayTick() {
    if (!s_.moduleLoaded || s_.moduleInfo.moduleType != 0) return;
    ++s_.ticks;
    addTickTime();
    if (s_.replay == Replay::standard)
        standard_.tick();
    else
        demo_.tick();
}

void Engine::resetReplay() {
    if (s_.replay == Replay::standard)
        standard_.reset();
    else
        demo_.reset();
}

// After playerStart has set up its timing source, before the first interrupt or call.
void Engine::startReplay() {
    if (s_.replay == Replay::standard) standard_.start();
}

void Engine::seekReplay(std::uint8_t order) {
    if (s_.replay == Replay::standard)
        standard_.seekOrder(order);
    else
        demo_.seekOrder(order);
}

std::uint16_t Engine::replaySpeed() const {
    return s_.replay == Replay::standard ? standard_.state().song.speed : demo_.state().speed;
}

ChannelView Engine::replayChannel(std::uint8_t channel) const {
    if (s_.replay == Replay::standard) {
        const StandardChannel& ch = standard_.state().channels[channel];
        return {ch.playingIndex, ch.playingIndex == 0xFF ? std::uint8_t(0) : ch.volume};
    }
    const ChannelState& ch = demo_.state().channelTable[channel];
    return {ch.sampleIndex, ch.volume};
}

} // namespace player
