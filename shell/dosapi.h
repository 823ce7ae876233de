#pragma once
// The DOS calls of the program, each one INT 21h.
#include "platform/platform.h"

#include <cstdint>
#include <optional>

namespace shell {

// Function 48h: a block of `paragraphs`, or nothing when DOS has too little memory.
std::optional<std::uint16_t> dosAllocate(platform::Platform& p, std::uint16_t paragraphs);
// Function 49h.
bool dosRelease(platform::Platform& p, std::uint16_t segment);
// Function 4Ah.
bool dosResize(platform::Platform& p, std::uint16_t segment, std::uint16_t paragraphs);
// Function 09h: the "$"-terminated string at `text`.
void dosPrint(platform::Platform& p, platform::FarPtr text);
// Function 4Ch; does not return.
[[noreturn]] void dosExit(platform::Platform& p, std::uint8_t code);

} // namespace shell
