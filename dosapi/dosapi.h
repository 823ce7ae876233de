#pragma once
// The DOS calls of the program, each one INT 21h.
#include "platform/platform.h"

#include <cstdint>
#include <optional>

namespace dosapi {

// Function 48h: a block of `paragraphs`, or nothing when DOS has too little memory.
std::optional<std::uint16_t> allocate(platform::Platform& p, std::uint16_t paragraphs);
// Function 49h.
bool release(platform::Platform& p, std::uint16_t segment);
// Function 4Ah.
bool resize(platform::Platform& p, std::uint16_t segment, std::uint16_t paragraphs);
// Function 09h: the "$"-terminated string at `text`.
void print(platform::Platform& p, platform::FarPtr text);
// Function 4Ch; does not return.
[[noreturn]] void terminate(platform::Platform& p, std::uint8_t code);

} // namespace dosapi
