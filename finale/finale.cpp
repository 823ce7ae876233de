#include "finale/finale.h"

namespace finale {

Finale::Finale(pc::Machine& machine, shell::ImageBuilder&, player::Player& player)
    : m_(machine), player_(player) {}

void Finale::runFinale() {}

} // namespace finale
