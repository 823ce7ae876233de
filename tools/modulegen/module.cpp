#include "tools/modulegen/module.h"

#include "tools/modulegen/synth.h"

#include <algorithm>
#include <string>

namespace tools::modulegen {

namespace {

void putText(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

void putWordBigEndian(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t word) {
    out[at] = static_cast<std::uint8_t>(word >> 8);
    out[at + 1] = static_cast<std::uint8_t>(word & 0xFF);
}

// Speed and tempo other than the replayer's 6 and 125 go into the song's first row as Fxx commands,
// in the first channels whose effect column is free.
void placeSpeedAndTempo(const Score& score, std::vector<Pattern>& patterns) {
    Row& first = patterns[score.orders[0]][0];
    auto place = [&](std::uint8_t parameter) {
        for (Cell& cell : first) {
            if (cell.command == 0 && cell.parameter == 0) {
                cell.command = 0xF;
                cell.parameter = parameter;
                return;
            }
        }
        throw ModuleError("the song's first row has no free effect column for its speed or tempo");
    };
    if (score.speed != 6) place(static_cast<std::uint8_t>(score.speed));
    if (score.tempo != 125) place(static_cast<std::uint8_t>(score.tempo));
}

void checkSamplesNamed(const Score& score) {
    for (std::size_t p = 0; p < score.patterns.size(); ++p) {
        for (const Row& row : score.patterns[p]) {
            for (const Cell& cell : row) {
                if (cell.sample == 0) continue;
                const SampleDefinition& sample = score.samples[cell.sample - 1];
                if (!sample.declared) {
                    throw ModuleError("pattern " + std::to_string(p) + " names sample " + std::to_string(cell.sample) +
                                      ", which the score does not declare");
                }
            }
        }
    }
}

} // namespace

std::array<std::uint8_t, 4> encodeCell(const Cell& cell) {
    return {static_cast<std::uint8_t>((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F)),
            static_cast<std::uint8_t>(cell.period & 0xFF),
            static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | (cell.command & 0x0F)), cell.parameter};
}

std::vector<std::uint8_t> buildModule(const Score& score) {
    const std::size_t patternCount = 1u + *std::max_element(score.orders.begin(), score.orders.end());
    if (score.patterns.size() != patternCount) {
        throw ModuleError("the score writes " + std::to_string(score.patterns.size()) +
                          " patterns but the order list plays " + std::to_string(patternCount));
    }
    checkSamplesNamed(score);

    std::vector<std::vector<std::int8_t>> data;
    std::size_t sampleBytes = 0;
    for (const SampleDefinition& sample : score.samples) {
        data.push_back(synthesise(sample));
        sampleBytes += data.back().size();
    }
    const std::size_t total = kHeaderBytes + patternCount * kPatternBytes + sampleBytes;
    if (total > kModuleBufferBytes) {
        throw ModuleError("the module takes " + std::to_string(total) + " bytes, more than the " +
                          std::to_string(kModuleBufferBytes) + " of the module buffer");
    }

    std::vector<std::uint8_t> out(total, 0);
    putText(out, 0, score.title);
    for (int i = 0; i < kSampleSlots; ++i) {
        const SampleDefinition& sample = score.samples[i];
        const std::size_t at = 20 + 30 * static_cast<std::size_t>(i);
        putText(out, at, sample.name);
        putWordBigEndian(out, at + 22, static_cast<std::uint16_t>(data[i].size() / 2));
        out[at + 24] = 0; // finetune
        out[at + 25] = static_cast<std::uint8_t>(sample.volume);
        putWordBigEndian(out, at + 26, 0); // loop start
        putWordBigEndian(out, at + 28, 1); // loop length of one word: the sample does not loop
    }
    out[950] = static_cast<std::uint8_t>(score.orders.size());
    out[951] = 0x7F; // restart position, which the replayer does not read
    std::copy(score.orders.begin(), score.orders.end(), out.begin() + 952);
    putText(out, 1080, "M.K.");

    std::vector<Pattern> patterns = score.patterns;
    placeSpeedAndTempo(score, patterns);
    std::size_t at = kHeaderBytes;
    for (const Pattern& pattern : patterns) {
        for (const Row& row : pattern) {
            for (const Cell& cell : row) {
                const auto bytes = encodeCell(cell);
                std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
                at += 4;
            }
        }
    }
    for (const auto& sample : data) {
        for (std::int8_t v : sample) out[at++] = static_cast<std::uint8_t>(v);
    }
    return out;
}

} // namespace tools::modulegen
