#pragma once
// A contact sheet of the show: one PNG with a grid of labelled thumbnails, a few from each effect
// at moments that show it well.
#include "host/output_file.h"
#include "pc/vga.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

class ContactSheet {
  public:
    static constexpr int kColumns = 4;
    static constexpr int kThumbWidth = 320;
    static constexpr int kThumbHeight = 240;
    static constexpr int kLabelHeight = 20;

    // The frame of `part` (an effect's entry name) that `framesIn` frames after its start is taken;
    // its label names the effect as a viewer reads it.
    struct Moment {
        const char* part;
        std::uint64_t framesIn;
    };
    static const std::vector<Moment>& moments();

    // Offer every frame with the part it belongs to and the frame number at which that part began.
    void offer(const pc::Frame& frame, const std::string& part, std::uint64_t partStart);
    void write(OutputFile& file) const;

  private:
    struct Thumb {
        std::string label;
        std::vector<std::uint8_t> rgb; // kThumbWidth x kThumbHeight
    };
    std::vector<Thumb> thumbs_;
};

} // namespace host
