#include "host/wav_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>

namespace host {

namespace {

// The card hands over a few hundred frames at a time; the file takes them a megabyte at a time.
constexpr std::size_t kPendingBytes = 1 << 20;

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, std::uint16_t(v));
    put16(p + 2, std::uint16_t(v >> 16));
}

} // namespace

WavWriter::WavWriter(std::filesystem::path path, std::uint32_t rateHz) : file_(std::move(path)), rateHz_(rateHz) {}

// The header as the samples so far make it: written with the first samples, when their rate is
// known (a stream cannot take it back), and again over itself at the end.
std::array<std::uint8_t, 44> WavWriter::header() const {
    std::array<std::uint8_t, 44> h{};
    bool stream = !file_.seekable();
    std::uint32_t dataBytes = stream ? 0xFFFFFFFFu : std::uint32_t(frames_ * 4);
    std::copy_n("RIFF", 4, h.begin());
    put32(&h[4], stream ? 0xFFFFFFFFu : 36 + dataBytes);
    std::copy_n("WAVEfmt ", 8, h.begin() + 8);
    put32(&h[16], 16);
    put16(&h[20], 1); // PCM
    put16(&h[22], 2);
    put32(&h[24], rateHz_);
    put32(&h[28], rateHz_ * 4);
    put16(&h[32], 4);
    put16(&h[34], 16);
    std::copy_n("data", 4, h.begin() + 36);
    put32(&h[40], dataBytes);
    return h;
}

void WavWriter::write(std::span<const std::int16_t> interleaved, std::uint32_t rateHz) {
    if (interleaved.empty()) return;
    if (frames_ == 0) rateHz_ = rateHz;
    if (rateHz != rateHz_) throw std::runtime_error("the output rate changed during the run; a WAV file has one rate");
    if ((frames_ + interleaved.size() / 2) * 4 > kMaxWavDataBytes)
        throw std::runtime_error("cannot write " + file_.path().string() +
                                 ": a WAV file holds at most 4 GB of sound, and the render is longer");
    writeHeaderOnce();
    if constexpr (std::endian::native == std::endian::little) {
        // The file's little-endian samples are the host's own.
        auto bytes = reinterpret_cast<const std::uint8_t*>(interleaved.data());
        pending_.insert(pending_.end(), bytes, bytes + interleaved.size_bytes());
    } else {
        std::size_t at = pending_.size();
        pending_.resize(at + interleaved.size_bytes());
        for (std::size_t i = 0; i < interleaved.size(); ++i)
            put16(&pending_[at + i * 2], std::uint16_t(interleaved[i]));
    }
    frames_ += interleaved.size() / 2;
    if (pending_.size() >= kPendingBytes) writePending();
}

void WavWriter::writeHeaderOnce() {
    if (headerWritten_) return;
    file_.write(header());
    headerWritten_ = true;
}

void WavWriter::writePending() {
    file_.write(pending_);
    pending_.clear();
}

void WavWriter::finish() {
    writeHeaderOnce();
    writePending();
    if (file_.seekable()) file_.writeAt(0, header());
    file_.commit();
}

} // namespace host
