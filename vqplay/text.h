#pragma once
// Text built in a fixed buffer, for a program without a C library: strings, numbers and times
// appended in turn and cut at the buffer's end. Always zero-terminated.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vqplay {

class Text {
  public:
    Text(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) { clear(); }

    void clear() {
        length_ = 0;
        buffer_[0] = 0;
    }
    Text& add(char c) {
        if (length_ + 1 < capacity_) {
            buffer_[length_++] = c;
            buffer_[length_] = 0;
        }
        return *this;
    }
    Text& add(std::string_view s) {
        for (char c : s) add(c);
        return *this;
    }
    // Decimal, right-aligned in `width` characters (padded with `fill`).
    Text& number(std::uint32_t value, unsigned width = 0, char fill = ' ') {
        char digits[10];
        unsigned n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (unsigned i = n; i < width; ++i) add(fill);
        while (n > 0) add(digits[--n]);
        return *this;
    }
    Text& hex(std::uint32_t value, unsigned digits) {
        for (unsigned i = digits; i-- > 0;) add("0123456789ABCDEF"[(value >> (4 * i)) & 15]);
        return *this;
    }
    // Minutes, seconds and tenths: 1:05.3.
    Text& time(std::uint32_t ms) {
        number(ms / 60000).add(':').number(ms / 1000 % 60, 2, '0').add('.').number(ms / 100 % 10);
        return *this;
    }
    // Kilobytes, rounded up: "12 KB".
    Text& kilobytes(std::uint32_t bytes) { return number(bytes / 1024 + (bytes % 1024 != 0)).add(" KB"); }
    // Pads with blanks to `column` characters.
    Text& padTo(std::size_t column) {
        while (length_ < column && length_ + 1 < capacity_) add(' ');
        return *this;
    }

    std::string_view view() const { return {buffer_, length_}; }
    const char* c_str() const { return buffer_; }
    std::size_t size() const { return length_; }

  private:
    char* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

// A Text with its own buffer.
template <std::size_t N> class TextBuffer : public Text {
  public:
    TextBuffer() : Text(storage_, N) {}
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

  private:
    char storage_[N];
};

} // namespace vqplay
