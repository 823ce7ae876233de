#include "player/player.h"

namespace player {

Player::Player(pc::Machine& machine, std::uint16_t codeSegment)
    : m_(machine), codeSegment_(codeSegment), driver_(machine) {}

InitResult Player::playerInit(std::uint16_t flags, std::uint16_t port, std::uint16_t) {
    gus::DetectResult d = driver_.gf1Detect(flags & 1, port);
    return {d.found, d.basePort, d.memoryKb};
}
void Player::playerSetVolume(std::uint8_t) {}
LoadResult Player::playerLoad(std::uint16_t, pc::FarPtr, std::uint32_t) { return {false, 1, 0, 0}; }
std::uint32_t Player::playerStart(std::uint16_t) { return 0; }
void Player::playerStop() {}
void Player::playerTick() {}

} // namespace player
