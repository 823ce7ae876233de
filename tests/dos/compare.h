#pragma once
// Holding what DOSBox showed and played against the virtual PC: its screenshots in the virtual
// PC's colours and frame size, and the two recordings of the music compared by envelope, pitch
// and length.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dosbox {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// A PNG file as 8-bit RGB (DOSBox writes palette images).
Picture readPng(const std::filesystem::path& path);

// DOSBox widens each 6-bit DAC value v to 8 bits as v << 2 | v >> 4, the virtual PC as
// (v × 255 + 31) ÷ 63. A screenshot in the virtual PC's colours, at the size of its frame for the
// same mode (DOSBox keeps the mode's own pixels: 320 × 200 and 320 × 240 become 640 × 400 and
// 640 × 480, every pixel doubled both ways). Nothing when a value is not one the DAC can give,
// or the mode is text (400 lines: DOSBox draws it 640 wide, and the font is each machine's own).
std::optional<Picture> inVirtualPcTerms(const Picture& shot);

struct Sound {
    std::uint32_t rateHz = 0;
    std::vector<float> mono; // -1 to 1
};
// A 16-bit stereo WAV file.
Sound readWav(const std::filesystem::path& path);

// RMS of each block of `blockSamples`.
std::vector<double> envelope(const Sound& s, std::size_t blockSamples);

struct Alignment {
    long lag = 0;           // b[i + lag] lines up with a[i]
    double correlation = 0; // Pearson correlation over the overlap
};
// The lag within [minLag, maxLag] at which b best follows a.
Alignment align(std::span<const double> a, std::span<const double> b, long minLag, long maxLag);

// The pitch of b relative to a in cents, from their average spectra over the stretch of a from
// `aStart` for `samples` samples and of b from `bStart`: the shift of b's spectrum on a log
// frequency axis that best matches a's, searched within ±`rangeCents`.
double pitchShiftCents(const Sound& a, std::size_t aStart, const Sound& b, std::size_t bStart, std::size_t samples,
                       double rangeCents = 100);

// The first and last block whose level is above `fraction` of the loudest.
struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
};
Span audibleSpan(std::span<const double> env, double fraction = 0.02);

// Running a harness: a shell command's exit code and what it printed on both streams, a file's
// text, a path quoted for the shell.
struct Finished {
    int code = -1;
    std::string output;
};
Finished runCommand(const std::string& command);
std::string readText(const std::filesystem::path& path);
std::string quoted(const std::filesystem::path& p);

} // namespace dosbox
