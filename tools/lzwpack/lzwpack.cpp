#include "tools/lzwpack/lzwpack.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace tools::lzwpack {

namespace {

constexpr std::uint16_t kLastIndex = 0xFFF;
constexpr unsigned kFirstWidth = 9;
constexpr unsigned kLastWidth = 12;
// Any code but the escape ends a stream; the unpacker reads it and writes nothing of it.
constexpr std::uint16_t kFinalCode = 0x000;

constexpr std::uint16_t escapeOf(unsigned width) { return std::uint16_t((1u << width) - 1); }

class BitWriter {
  public:
    void put(std::uint16_t code, unsigned width) {
        acc_ = acc_ << width | code;
        count_ += width;
        while (count_ >= 8) {
            count_ -= 8;
            out_.push_back(std::uint8_t(acc_ >> count_));
        }
        acc_ &= (1u << count_) - 1;
    }
    std::vector<std::uint8_t> finish() {
        if (count_ > 0) out_.push_back(std::uint8_t(acc_ << (8 - count_)));
        count_ = 0;
        return std::move(out_);
    }
    std::vector<std::uint8_t>& bytes() { return out_; }

  private:
    std::vector<std::uint8_t> out_;
    std::uint32_t acc_ = 0;
    unsigned count_ = 0;
};

class Encoder {
  public:
    explicit Encoder(std::span<const std::uint8_t> in) : in_(in), child_(std::size_t(kLastIndex + 1) * 256, 0) {
        std::uint16_t length = std::uint16_t(in.size());
        out_.bytes() = {std::uint8_t(length & 0xFF), std::uint8_t(length >> 8)};
    }

    std::vector<std::uint8_t> run() {
        std::size_t pos = 0;
        auto [code, length] = longestMatch(pos);
        writeCode(code);
        std::uint16_t previous = code;
        std::size_t previousStart = pos;
        pos += length;
        while (pos < in_.size()) {
            // The entry the unpacker will define on reading the next code: the previous string
            // followed by the next byte, which lies in the input right after it.
            std::size_t pendingLength = pos - previousStart + 1;
            bool pendingMatches = pos + pendingLength <= in_.size() &&
                                  std::equal(in_.begin() + std::ptrdiff_t(previousStart),
                                             in_.begin() + std::ptrdiff_t(pos + 1), in_.begin() + std::ptrdiff_t(pos));
            std::tie(code, length) = longestMatch(pos);
            bool usePending = false;
            for (;;) {
                std::optional<std::uint16_t> pending = nextIndex();
                usePending = pending && pendingMatches && pendingLength > length;
                std::uint16_t candidate = usePending ? *pending : code;
                if (!needsEscape(candidate)) {
                    code = candidate;
                    break;
                }
                writeEscape();
            }
            out_.put(code, width_);
            addEntry(previous, in_[pos]);
            if (usePending) length = pendingLength;
            previous = code;
            previousStart = pos;
            pos += length;
        }
        writeCode(kFinalCode);
        return out_.finish();
    }

  private:
    std::pair<std::uint16_t, std::size_t> longestMatch(std::size_t pos) const {
        std::uint16_t code = in_[pos];
        std::size_t length = 1;
        while (pos + length < in_.size()) {
            std::uint16_t next = child_[std::size_t(code) * 256 + in_[pos + length]];
            if (next == 0) break;
            code = next;
            ++length;
        }
        return {code, length};
    }

    // The index the unpacker's add rule gives at the current width, or nothing when it is full.
    std::optional<std::uint16_t> nextIndex() const {
        if (last_ >= kLastIndex) return std::nullopt;
        std::uint16_t index = std::uint16_t(last_ + 1);
        if (index == escapeOf(width_)) {
            if (index == kLastIndex) return std::nullopt;
            ++index;
        }
        return index;
    }

    bool needsEscape(std::uint16_t code) const {
        if (width_ == kLastWidth) return false;
        return code >= escapeOf(width_) || last_ >= escapeOf(width_ + 1) - 1;
    }

    void writeEscape() {
        out_.put(escapeOf(width_), width_);
        if (last_ == escapeOf(width_) - 1) last_ = escapeOf(width_);
        ++width_;
    }

    void writeCode(std::uint16_t code) {
        while (needsEscape(code)) writeEscape();
        out_.put(code, width_);
    }

    void addEntry(std::uint16_t prefix, std::uint8_t character) {
        std::optional<std::uint16_t> index = nextIndex();
        if (!index) { // full: the index reaches FFFh and nothing more is stored
            last_ = kLastIndex;
            return;
        }
        last_ = *index;
        child_[std::size_t(prefix) * 256 + character] = *index;
    }

    std::span<const std::uint8_t> in_;
    std::vector<std::uint16_t> child_; // (code, next byte) -> entry, 0 where none
    BitWriter out_;
    unsigned width_ = kFirstWidth;
    std::uint16_t last_ = 0xFF;
};

} // namespace

std::vector<std::uint8_t> pack(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kMaxLength)
        throw std::invalid_argument("a packed block holds 1 to 65535 bytes");
    std::vector<std::uint8_t> block = Encoder(bytes).run();
    if (block.size() > kMaxBlockSize) throw std::length_error("the packed block does not fit in 64 KB");
    return block;
}

} // namespace tools::lzwpack
