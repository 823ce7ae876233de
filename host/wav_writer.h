#pragma once
// 16-bit stereo PCM in a RIFF WAVE file.
#include "host/output_file.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace host {

class WavWriter {
  public:
    WavWriter(std::filesystem::path path, std::uint32_t rateHz);
    // Interleaved left/right frames. The rate is fixed by the first block; a block at another rate
    // is refused (std::runtime_error), since one file has one rate.
    void write(std::span<const std::int16_t> interleaved, std::uint32_t rateHz);
    void finish();

  private:
    std::array<std::uint8_t, 44> header() const;
    void writePending();

    OutputFile file_;
    std::vector<std::uint8_t> pending_; // samples not yet handed to the file, in its byte order
    std::uint32_t rateHz_;
    std::uint64_t frames_ = 0;
};

} // namespace host
