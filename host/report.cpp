#include "host/report.h"

namespace host {

nlohmann::json toJson(const RunReport& r) {
    nlohmann::json effects = nlohmann::json::array();
    for (const EffectRetraces& e : r.effects)
        effects.push_back({{"name", e.name},
                           {"entry", e.entry},
                           {"retraces", e.retraces},
                           {"retraces_without_wait", e.unwaited},
                           {"frames", e.frames}});
    return {
        {"exit_code", r.exitCode},
        {"closing_line", r.closingLine},
        {"frames", r.frames},
        {"duration_seconds", r.durationSeconds},
        {"startup_retraces", r.startupRetraces},
        {"effects", effects},
        {"frames_sha256", r.framesSha256},
        {"audio", {{"rate", r.audioRate}, {"samples", r.audioSamples}, {"sha256", r.audioSha256}}},
    };
}

void writeJson(OutputFile& file, const nlohmann::json& json) {
    std::string text = json.dump(2) + "\n";
    file.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    file.commit();
}

void writeReport(OutputFile& file, const RunReport& report) { writeJson(file, toJson(report)); }

} // namespace host
