#pragma once
// The virtual PC as every front-end builds it from the host's settings, and what the program left
// on its screen. Only the machine is needed here, so the web page builds it too.
#include "pc/machine.h"

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// Settings of the virtual PC; the DOS program itself reads no command line.
struct MachineSettings {
    bool card = true;
    std::uint16_t cardPort = 0x220;
    std::uint32_t cardMemoryKb = 1024;
    std::optional<std::string> ultrasnd; // default: "<port>,1,1,5,7" with a card, none without
};

pc::MachineConfig makeMachineConfig(const MachineSettings& settings);

// The first line of the text screen that holds any characters.
std::string closingLineOf(pc::Machine& machine);

} // namespace host
