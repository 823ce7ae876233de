/*
 * Setters that return the builder gather a module's parts, and bytes() lays them out as a file
 * image: header, patterns, then sample data. bytes() changes nothing in the builder, so it can be
 * called again, also after further setters. Sample numbers count from 1; patterns, rows, channels
 * and order indexes count from 0. The caller keeps them in range and gives a tag of four
 * characters. The channel count alone sizes the patterns and is not read from the tag, so the two
 * have to agree.
 */
#pragma once
// A tracker module built cell by cell, for the tests of the player and of the command that plays
// modules: any tag and channel count, up to 31 samples, the orders of the song and any unplayed
// order entries. Sample data bytes are (sample number x 16 + index) mod 256: a sawtooth.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Lengths and loop points are in 16-bit words, as in the module's header. Tests fill the fields by
// position, as in {200, 32, 0, 200}, so their order matters.
struct SampleDefinition {
    std::uint16_t lengthWords = 0;
    std::uint8_t volume = 64;
    std::uint16_t loopStartWords = 0;
    std::uint16_t loopWords = 1;
    std::uint8_t finetune = 0;
};

class ModuleBuilder {
  public:
    explicit ModuleBuilder(std::string tag = "M.K.", int channels = 4) : tag_(std::move(tag)), channels_(channels) {
        orders({0});
    }
    ModuleBuilder& title(std::string text) {
        title_ = std::move(text);
        return *this;
    }
    ModuleBuilder& sample(int number, SampleDefinition s) {
        samples_[number - 1] = s;
        return *this;
    }
    // Data of its own for a sample, in place of the sawtooth; as long as the sample's length.
    ModuleBuilder& sampleData(int number, std::vector<std::uint8_t> bytes) {
        data_[number - 1] = std::move(bytes);
        return *this;
    }
    ModuleBuilder& sampleName(int number, std::string name) {
        names_[number - 1] = std::move(name);
        return *this;
    }
    ModuleBuilder& orders(std::vector<std::uint8_t> list) {
        orders_ = std::move(list);
        return *this;
    }
    ModuleBuilder& orderEntry(int index, std::uint8_t pattern) {
        // Extra entries are written after the song's own, so one with the same index wins, and
        // they leave the song length as it is.
        extra_.push_back({index, pattern});
        return *this;
    }
    ModuleBuilder& cell(int pattern, int row, int channel, std::uint8_t sample, std::uint16_t period,
                        std::uint8_t command = 0, std::uint8_t parameter = 0) {
        cells_.push_back({pattern, row, channel, sample, period, command, parameter});
        return *this;
    }
    int patternCount() const {
        int largest = 0;
        for (auto o : orders_) largest = std::max<int>(largest, o);
        for (auto [i, o] : extra_) largest = std::max<int>(largest, o);
        return largest + 1;
    }
    std::vector<std::uint8_t> bytes() const {
        // 20 bytes of title, 31 x 30 of sample headers, 2 for the song length and the byte after
        // it, 128 order entries and the 4-byte tag make 1084.
        std::vector<std::uint8_t> m(1084, 0);
        std::copy_n(title_.begin(), std::min<std::size_t>(title_.size(), 20), m.begin());
        for (int i = 0; i < 31; ++i) {
            std::uint8_t* h = &m[20 + 30 * i];
            const SampleDefinition& s = samples_[i];
            std::copy_n(names_[i].begin(), std::min<std::size_t>(names_[i].size(), 22), h);
            h[22] = std::uint8_t(s.lengthWords >> 8), h[23] = std::uint8_t(s.lengthWords);
            h[24] = s.finetune;
            h[25] = s.volume;
            h[26] = std::uint8_t(s.loopStartWords >> 8), h[27] = std::uint8_t(s.loopStartWords);
            h[28] = std::uint8_t(s.loopWords >> 8), h[29] = std::uint8_t(s.loopWords);
        }
        m[950] = std::uint8_t(orders_.size());
        for (std::size_t i = 0; i < orders_.size(); ++i) m[952 + i] = orders_[i];
        for (auto [i, o] : extra_) m[952 + i] = o;
        for (int i = 0; i < 4; ++i) m[1080 + i] = std::uint8_t(tag_[i]);
        std::size_t patternBytes = std::size_t(channels_) * 256;
        // Only patterns up to the largest one in the orders get room, so a cell's pattern must
        // also be named by an order entry.
        m.resize(1084 + patternBytes * patternCount(), 0);
        for (const CellDefinition& c : cells_) {
            std::uint8_t* p = &m[1084 + patternBytes * c.pattern + std::size_t(c.row) * channels_ * 4 + c.channel * 4];
            // The sample number is split over two bytes: sample 12h with period 428 (1ACh) gives
            // 11h, ACh, then 2 in the high half of the third byte. The period must stay below
            // 1000h and the command below 10h.
            p[0] = std::uint8_t((c.sample & 0xF0) | (c.period >> 8));
            p[1] = std::uint8_t(c.period);
            p[2] = std::uint8_t((c.sample & 0x0F) << 4 | c.command);
            p[3] = c.parameter;
        }
        for (int i = 0; i < 31; ++i)
            for (std::uint32_t k = 0; k < samples_[i].lengthWords * 2u; ++k)
                m.push_back(k < data_[i].size() ? data_[i][k] : std::uint8_t((i + 1) * 16 + k));
        return m;
    }

  private:
    struct CellDefinition {
        int pattern, row, channel;
        std::uint8_t sample;
        std::uint16_t period;
        std::uint8_t command, parameter;
    };
    std::string title_;
    std::string tag_;
    int channels_;
    std::array<SampleDefinition, 31> samples_{};
    std::array<std::string, 31> names_{};
    std::array<std::vector<std::uint8_t>, 31> data_{};
    std::vector<std::uint8_t> orders_;
    std::vector<std::pair<int, std::uint8_t>> extra_;
    std::vector<CellDefinition> cells_;
};

} // namespace testing_support
