#include "host/contact_sheet.h"

#include "host/png_writer.h"
#include "host/video_encoder.h"
#include "pc/rom_font.h"
#include "shell/sequence.h"

#include <cstdio>
#include <span>

namespace host {

const std::vector<ContactSheet::Moment>& ContactSheet::moments() {
    static const std::vector<Moment> kMoments = [] {
        std::vector<Moment> all;
        for (const shell::Effect& effect : shell::kSequence)
            for (std::uint16_t framesIn : effect.moments)
                if (framesIn) all.push_back({effect.entry.data(), framesIn}); // the entries are literals
        return all;
    }();
    return kMoments;
}

namespace {

void drawText(std::vector<std::uint8_t>& rgb, int width, int x, int y, const std::string& text) {
    for (unsigned char c : text) {
        for (int row = 0; row < 16; ++row) {
            std::uint8_t bits = velquist::data::font8x16.size() >= 4096 ? velquist::data::font8x16[c * 16 + row] : 0;
            for (int col = 0; col < 8; ++col)
                if (bits & (0x80 >> col)) {
                    std::size_t at = (std::size_t(y + row) * std::size_t(width) + std::size_t(x + col)) * 3;
                    rgb[at] = rgb[at + 1] = rgb[at + 2] = 0xE0;
                }
        }
        x += 8;
    }
}

} // namespace

void ContactSheet::offer(const pc::Frame& frame, const std::string& part, std::uint64_t partStart) {
    for (const Moment& m : moments()) {
        if (part != m.part || frame.index != partStart + m.framesIn) continue;
        std::vector<std::uint8_t> full;
        scaleTo4By3(frame, full);
        Thumb t;
        t.rgb.resize(std::size_t(kThumbWidth) * kThumbHeight * 3);
        // Half size, each thumbnail pixel the mean of four.
        for (int y = 0; y < kThumbHeight; ++y)
            for (int x = 0; x < kThumbWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    auto at = [&](int yy, int xx) { return full[(std::size_t(yy) * 640 + std::size_t(xx)) * 3 + c]; };
                    int sum = at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) + at(2 * y + 1, 2 * x + 1);
                    t.rgb[(std::size_t(y) * kThumbWidth + std::size_t(x)) * 3 + c] = std::uint8_t((sum + 2) / 4);
                }
        char label[96];
        double seconds = double(frame.time) / double(pc::kSecond);
        const shell::Effect* effect = shell::effectOf(part);
        const std::string name = effect ? std::string(effect->displayName) : part;
        // "Logo slide-out and fade  1:00.7  #2043", the longest, fits a thumbnail's width.
        std::snprintf(label, sizeof label, "%s  %d:%04.1f  #%llu", name.c_str(), int(seconds) / 60,
                      seconds - 60 * (int(seconds) / 60), static_cast<unsigned long long>(frame.index));
        t.label = label;
        thumbs_.push_back(std::move(t));
    }
}

void ContactSheet::write(OutputFile& file) const {
    const int cellHeight = kThumbHeight + kLabelHeight;
    int rows = int((thumbs_.size() + kColumns - 1) / kColumns);
    if (rows == 0) rows = 1;
    const int width = kColumns * kThumbWidth, height = rows * cellHeight;
    std::vector<std::uint8_t> sheet(std::size_t(width) * height * 3, 0x20);
    for (std::size_t i = 0; i < thumbs_.size(); ++i) {
        int x0 = int(i % kColumns) * kThumbWidth, y0 = int(i / kColumns) * cellHeight;
        for (int y = 0; y < kThumbHeight; ++y)
            std::copy_n(thumbs_[i].rgb.data() + std::size_t(y) * kThumbWidth * 3, kThumbWidth * 3,
                        sheet.data() + (std::size_t(y0 + y) * width + std::size_t(x0)) * 3);
        drawText(sheet, width, x0 + 4, y0 + kThumbHeight + 2, thumbs_[i].label);
    }
    writePng(file, width, height, sheet.data());
}

} // namespace host
