#pragma once
// The progress bar of a headless render, on standard error: frames done, total, the time taken
// and an estimate of the time left, and the part of the show being rendered. On a terminal it
// redraws one line, never wider than the terminal; elsewhere it prints a line a part.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

class Progress {
  public:
    // `columns`: the terminal's width, or 0 to ask the terminal `out` is (when it is one).
    Progress(std::FILE* out, std::uint64_t totalFrames, int columns = 0);
    // Ends the bar's line, so that what is written next starts on a line of its own.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(std::uint64_t frames, const std::string& part);
    void finish(std::uint64_t frames);
    // Ends the bar's line, for a message of its own; the next update draws the bar again.
    void interrupt();

  private:
    void draw(std::uint64_t frames, const std::string& part);
    int columns() const;

    std::FILE* out_;
    bool terminal_;
    int columns_;
    std::uint64_t total_;
    std::string part_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw_{};
    bool drawn_ = false; // the bar is on the line the cursor is on
};

} // namespace host
