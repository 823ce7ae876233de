#pragma once
// The progress bar of a headless render, on standard error: frames done, total, and the part of
// the show being rendered. On a terminal it redraws one line; elsewhere it prints a line a part.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

class Progress {
  public:
    Progress(std::FILE* out, std::uint64_t totalFrames);
    void update(std::uint64_t frames, const std::string& part);
    void finish(std::uint64_t frames);
    // Ends the bar's line, for a message of its own; the next update draws the bar again.
    void interrupt();

  private:
    void draw(std::uint64_t frames, const std::string& part);

    std::FILE* out_;
    bool terminal_;
    std::uint64_t total_;
    std::string part_;
    std::chrono::steady_clock::time_point lastDraw_{};
    bool drawn_ = false; // the bar is on the line the cursor is on
};

} // namespace host
