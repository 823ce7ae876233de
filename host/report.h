#pragma once
// What a run of the show produced, as the headless report gives it.
#include "host/output_file.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

// One part of the show: the retraces it waited for, those that passed while it did not wait (a
// mode set, an upload), and the pictures the VGA handed over meanwhile.
struct EffectRetraces {
    std::string name;  // as a viewer reads it
    std::string entry; // the program's entry
    std::uint64_t retraces = 0;
    std::uint64_t unwaited = 0;
    std::uint64_t frames = 0;
};

struct RunReport {
    int exitCode = 0;
    std::string closingLine;
    std::uint64_t frames = 0;
    double durationSeconds = 0; // virtual time from power-on to the exit
    std::uint64_t startupRetraces = 0;
    std::vector<EffectRetraces> effects;
    std::string framesSha256;
    std::uint32_t audioRate = 0;
    std::uint64_t audioSamples = 0; // stereo frames
    std::string audioSha256;
};

nlohmann::json toJson(const RunReport& report);
// Writes and commits `file`; throws std::runtime_error with a one-line message.
void writeReport(OutputFile& file, const RunReport& report);
// Writes `json`, indented, and commits the file.
void writeJson(OutputFile& file, const nlohmann::json& json);

} // namespace host
