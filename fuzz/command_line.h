#pragma once
// Any bytes as a command's arguments: NUL bytes separate them, after the program's own name.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

class CommandLine {
  public:
    CommandLine(const char* program, const std::uint8_t* data, std::size_t size) : words_{program} {
        if (size > 0) words_.emplace_back();
        for (std::size_t i = 0; i < std::min<std::size_t>(size, 2048); ++i) {
            if (data[i] == 0)
                words_.emplace_back();
            else
                words_.back() += char(data[i]);
        }
        for (const std::string& w : words_) argv_.push_back(w.c_str());
    }
    int argc() const { return int(argv_.size()); }
    const char* const* argv() const { return argv_.data(); }

  private:
    std::vector<std::string> words_;
    std::vector<const char*> argv_;
};

} // namespace fuzz
