#include "fuzz/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fuzz {

namespace {

// A memory file system where there is one, so that each input costs no disk write.
std::filesystem::path scratchDirectory() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

} // namespace

namespace {

struct Built {
    std::uint32_t cardMemoryKb;
    std::unique_ptr<pc::Machine> machine;
    pc::LoadedProgram program;
    std::unique_ptr<native::MachinePlatform> platform;
    std::unique_ptr<player::Player> player;
    std::vector<std::uint8_t> conventional; // 0 to 9FFFFh as it was when built
    pc::Pic pic;
};

Built& built(std::uint32_t cardMemoryKb) {
    static Built b = [&] {
        pc::Gf1Config card;
        card.memoryKb = cardMemoryKb;
        Built n{cardMemoryKb,
                std::make_unique<pc::Machine>(pc::MachineConfig{card, {"ULTRASND=220,1,1,5,7"}}),
                {},
                {},
                {},
                {},
                {}};
        n.program = n.machine->dos().loadTrimmed();
        n.platform = std::make_unique<native::MachinePlatform>(*n.machine, n.program.imageSegment);
        n.player = std::make_unique<player::Player>(*n.platform);
        const std::uint8_t* ram = n.machine->memory().ramData();
        n.conventional.assign(ram, ram + pc::Memory::kVideoFirst);
        n.pic = n.machine->pic();
        return n;
    }();
    if (b.cardMemoryKb != cardMemoryKb) std::abort();
    return b;
}

// The strings, each ending in 0, and a 0 after the last: what the player reads of an environment.
std::vector<std::uint8_t> environmentBlock(const std::vector<std::string>& variables) {
    std::vector<std::uint8_t> block;
    for (const std::string& v : variables) {
        block.insert(block.end(), v.begin(), v.end());
        block.push_back(0);
    }
    block.push_back(0);
    return block;
}

} // namespace

Rig::Rig(const std::vector<std::string>& environment, std::uint32_t cardMemoryKb) {
    Built& b = built(cardMemoryKb);
    std::copy(b.conventional.begin(), b.conventional.end(), b.machine->memory().ramData());
    b.machine->pic() = b.pic;
    machine = b.machine.get();
    program = b.program;
    player = b.player.get();
    if (!environment.empty()) {
        auto segment = block(environmentBlock(environment));
        if (!segment) std::abort();
        machine->memory().write16(program.psp, 0x2C, *segment);
    }
}

std::vector<std::uint8_t> withShortSamples(std::span<const std::uint8_t> module, std::uint16_t maxWords) {
    std::vector<std::uint8_t> bytes(module.begin(), module.end());
    for (std::size_t at = 20 + 22; at + 1 < bytes.size() && at < 20 + 31 * 30; at += 30) {
        if ((bytes[at] << 8 | bytes[at + 1]) <= maxWords) continue;
        bytes[at] = std::uint8_t(maxWords >> 8);
        bytes[at + 1] = std::uint8_t(maxWords);
    }
    return bytes;
}

ScratchFile::ScratchFile(std::span<const std::uint8_t> bytes)
    : path_(scratchDirectory() / ("velquist-fuzz-" + std::to_string(::getpid()) + ".mod")) {
    if (std::FILE* f = std::fopen(path_.c_str(), "wb")) {
        ok_ = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok_ = std::fclose(f) == 0 && ok_;
    }
}

ScratchFile::~ScratchFile() { std::remove(path_.c_str()); }

} // namespace fuzz
