#include "shell/shell.h"

#include "dosapi/dosapi.h"
#include "graphics/display.h"
#include "shell/program.h"
#include "shell/sequence.h"
#include "unpack/lzw.h"

namespace shell {

namespace {

constexpr std::uint16_t kPicMask = 0x21;
constexpr std::uint16_t kModuleBufferParagraphs = 0x200;

} // namespace

Shell::Shell(platform::Platform& platform, player::Player& player, Program& program, const Blocks& blocks)
    : p_(platform), player_(player), program_(program) {
    d_.closingLine = blocks.closingLine;
    d_.memoryMessage = blocks.memoryMessage;
    d_.packedModule = blocks.packedModule;
}

void Shell::main(platform::Regs& entry) {
    d_.pspSegment = entry.es;

    // Keep the block up to the top of the stack; the rest of conventional memory is for DOS.
    std::uint16_t keep = std::uint16_t((entry.ss - d_.pspSegment) + entry.sp / 16 + 1);
    if (!dosapi::resize(p_, d_.pspSegment, keep)) failForMemory();

    graphics::waitRetrace(p_);
    p_.out8(kPicMask, std::uint8_t(p_.in8(kPicMask) | 0x02));

    if (!program_.title.prepareTitlePicture()) failForMemory();
    startMusic();

    graphics::setVideoMode(p_, 0x12);
    for (int i = 0; i < 60; ++i) graphics::waitRetrace(p_);

    for (const Effect& effect : kSequence) {
        p_.note(effect.entry.data());
        effect.run(program_);
    }
    p_.note("shutdown");

    if (d_.soundEnabled == 1) {
        player_.playerStop();
        dosapi::release(p_, d_.moduleBuffer);
    }
    graphics::setVideoMode(p_, 0x03);
    dosapi::print(p_, d_.closingLine);
    p_.out8(kPicMask, std::uint8_t(p_.in8(kPicMask) & ~0x02));
    dosapi::terminate(p_, 0);
}

void Shell::startMusic() {
    if (!player_.playerInit(7, 0, d_.pspSegment).ok) {
        d_.soundEnabled = 0;
        return;
    }
    d_.soundEnabled = 1;
    auto buffer = dosapi::allocate(p_, kModuleBufferParagraphs);
    if (!buffer) failForMemory();
    d_.moduleBuffer = *buffer;
    unpack::unpackLzw(p_, d_.packedModule, platform::FarPtr{0, d_.moduleBuffer});
    if (!player_.playerLoad(4, platform::FarPtr{0, d_.moduleBuffer}, 0).ok) {
        dosapi::release(p_, d_.moduleBuffer);
        d_.soundEnabled = 0;
        return;
    }
    player_.playerSetVolume(0x40);
    player_.playerStart(2);
}

// DOS could not give the show a block it needs: back to text mode with one line, before any effect.
void Shell::failForMemory() {
    graphics::setVideoMode(p_, 0x03);
    dosapi::print(p_, d_.memoryMessage);
    p_.out8(kPicMask, std::uint8_t(p_.in8(kPicMask) & ~0x02));
    dosapi::terminate(p_, 1);
}

} // namespace shell
