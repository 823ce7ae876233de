/*
 * Turns the host's settings into a machine configuration before a run, and afterwards finds the
 * first non-empty row of the 25-row text screen.
 */
#include "host/machine_setup.h"

#include <cstdio>

namespace host {

pc::MachineConfig makeMachineConfig(const MachineSettings& s) {
    pc::MachineConfig config;
    if (s.card) config.card = pc::Gf1Config{s.cardPort, s.cardMemoryKb, 5};
    // An explicit setting goes in as it stands, even with the card switched off.
    if (s.ultrasnd) {
        config.environment.push_back("ULTRASND=" + *s.ultrasnd);
    } else if (s.card) {
        char value[32];
        std::snprintf(value, sizeof value, "ULTRASND=%X,1,1,5,7", s.cardPort);
        config.environment.push_back(value);
    }
    return config;
}

std::string closingLineOf(pc::Machine& machine) {
    for (int row = 0; row < 25; ++row)
        if (std::string text = machine.vga().textRow(row); !text.empty()) return text;
    return {};
}

} // namespace host
