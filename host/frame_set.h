#pragma once
// The --frames folder: one PNG a frame, NNNNNN.png by frame number. The set is written into a
// temporary folder beside the one named, synced to the disk once and renamed when it is complete,
// so that an interrupted render leaves nothing and a finished one costs one sync, not one a file.
#include <cstdint>
#include <filesystem>

namespace host {

class FrameSet {
  public:
    // Throws std::runtime_error with a one-line message when the folder cannot be made.
    explicit FrameSet(std::filesystem::path folder);
    ~FrameSet(); // removes the temporary folder unless commit() succeeded
    FrameSet(const FrameSet&) = delete;
    FrameSet& operator=(const FrameSet&) = delete;

    // The picture of frame `index`, `width` x `height` RGB.
    void write(std::uint64_t index, int width, int height, const std::uint8_t* rgb);
    // Moves the set under its name: the folder itself when it is new or empty, otherwise each
    // picture into it, over any of the same name.
    void commit();

  private:
    std::filesystem::path folder_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

} // namespace host
