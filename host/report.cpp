#include "host/report.h"

#include <fstream>
#include <stdexcept>

namespace host {

nlohmann::json toJson(const RunReport& r) {
    nlohmann::json effects = nlohmann::json::array();
    for (const EffectRetraces& e : r.effects) effects.push_back({{"name", e.name}, {"retraces", e.retraces}});
    return {
        {"exit_code", r.exitCode},
        {"closing_line", r.closingLine},
        {"frames", r.frames},
        {"startup_retraces", r.startupRetraces},
        {"effects", effects},
        {"frames_sha256", r.framesSha256},
        {"audio", {{"rate", r.audioRate}, {"samples", r.audioSamples}, {"sha256", r.audioSha256}}},
    };
}

void writeReport(const std::filesystem::path& path, const RunReport& report) {
    std::filesystem::path temporary = path;
    temporary += ".part";
    {
        std::ofstream out(temporary);
        out << toJson(report).dump(2) << '\n';
        if (!out.flush()) {
            std::filesystem::remove(temporary);
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    std::filesystem::rename(temporary, path);
}

} // namespace host
