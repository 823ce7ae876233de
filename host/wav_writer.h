#pragma once
// 16-bit stereo PCM in a RIFF WAVE file. Its sizes are 32-bit: a file holds at most
// kMaxWavDataBytes of samples (6 h 45 min at 44100 Hz), and a longer render is refused. Written to
// a stream (a pipe, standard output) the header cannot be rewritten at the end: it gives the
// largest sizes, which readers of streamed WAV take as "until the end".
#include "host/output_file.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace host {

inline constexpr std::uint64_t kMaxWavDataBytes = 0xFFFFFFFFu - 36;

// The longest sound a WAV file holds at `rateHz`, in seconds.
inline double maxWavSeconds(std::uint32_t rateHz) { return double(kMaxWavDataBytes / 4) / rateHz; }

class WavWriter {
  public:
    WavWriter(std::filesystem::path path, std::uint32_t rateHz);
    // Interleaved left/right frames. The rate is fixed by the first block; a block at another rate
    // is refused (std::runtime_error), since one file has one rate, and so is a block that would
    // take the file past its 4 GB.
    void write(std::span<const std::int16_t> interleaved, std::uint32_t rateHz);
    void finish();

  private:
    std::array<std::uint8_t, 44> header() const;
    void writeHeaderOnce();
    void writePending();

    OutputFile file_;
    std::vector<std::uint8_t> pending_; // samples not yet handed to the file, in its byte order
    std::uint32_t rateHz_;
    std::uint64_t frames_ = 0;
    bool headerWritten_ = false;
};

} // namespace host
