#pragma once
// Whole files for the generators' commands. Each throws std::runtime_error "cannot read PATH" or
// "cannot write PATH", the line a command prints after its own name.
#include <cstdint>
#include <span>
#include <string>

namespace tools {

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace tools
