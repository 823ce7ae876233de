#include "shell/shell.h"

#include "shell/display.h"
#include "shell/dosapi.h"
#include "unpack/lzw.h"

#include <string>

namespace velquist::data {
extern const std::span<const std::uint8_t> modulePacked;
}

namespace shell {

namespace {

constexpr std::uint16_t kPicMask = 0x21;
constexpr std::uint16_t kModuleBufferParagraphs = 0x200;
constexpr char kMemoryMessage[] = "Not enough memory to run the show.";

std::vector<std::uint8_t> dosString(std::string_view text) {
    std::string s(text);
    s += "\r\n$";
    return {s.begin(), s.end()};
}

} // namespace

Shell::Shell(pc::Machine& machine, ImageBuilder& image, player::Player& player,
             std::function<bool()> prepareTitlePicture, Sequence sequence)
    : m_(machine), player_(player), prepareTitlePicture_(std::move(prepareTitlePicture)),
      sequence_(std::move(sequence)) {
    d_.closingLine = image.place(dosString(kClosingLine));
    d_.memoryMessage = image.place(dosString(kMemoryMessage));
    d_.packedModule = image.place(velquist::data::modulePacked);
}

void Shell::main(pc::Regs& entry) {
    d_.pspSegment = entry.es;

    // Keep the block up to the top of the stack; the rest of conventional memory is for DOS.
    std::uint16_t keep = std::uint16_t((entry.ss - d_.pspSegment) + entry.sp / 16 + 1);
    if (!dosResize(m_, d_.pspSegment, keep)) failForMemory();

    waitRetrace(m_);
    m_.out8(kPicMask, std::uint8_t(m_.in8(kPicMask) | 0x02));

    if (!prepareTitlePicture_()) failForMemory();
    startMusic();

    setVideoMode(m_, 0x12);
    for (int i = 0; i < 60; ++i) waitRetrace(m_);

    for (const Effect& effect : sequence_) {
        m_.marker(effect.name);
        effect.run();
    }
    m_.marker("shutdown");

    if (d_.soundEnabled == 1) {
        player_.playerStop();
        dosRelease(m_, d_.moduleBuffer);
    }
    setVideoMode(m_, 0x03);
    dosPrint(m_, d_.closingLine);
    m_.out8(kPicMask, std::uint8_t(m_.in8(kPicMask) & ~0x02));
    dosExit(m_, 0);
}

void Shell::startMusic() {
    if (!player_.playerInit(7, 0, d_.pspSegment).ok) {
        d_.soundEnabled = 0;
        return;
    }
    d_.soundEnabled = 1;
    auto buffer = dosAllocate(m_, kModuleBufferParagraphs);
    if (!buffer) failForMemory();
    d_.moduleBuffer = *buffer;
    unpack::unpackLzw(m_.memory(), d_.packedModule, pc::FarPtr{0, d_.moduleBuffer});
    if (!player_.playerLoad(4, pc::FarPtr{0, d_.moduleBuffer}, 0).ok) {
        dosRelease(m_, d_.moduleBuffer);
        d_.soundEnabled = 0;
        return;
    }
    player_.playerSetVolume(0x40);
    player_.playerStart(2);
}

// DOS could not give the show a block it needs: back to text mode with one line, before any effect.
void Shell::failForMemory() {
    setVideoMode(m_, 0x03);
    dosPrint(m_, d_.memoryMessage);
    m_.out8(kPicMask, std::uint8_t(m_.in8(kPicMask) & ~0x02));
    dosExit(m_, 1);
}

} // namespace shell
