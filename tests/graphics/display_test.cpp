#include "graphics/display.h"
#include "native/machine_platform.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Write {
    std::uint16_t port;
    std::uint16_t value;
    friend bool operator==(const Write&, const Write&) = default;
};

std::vector<Write> writesAfterModeSet(pc::Machine& m, std::uint8_t colour) {
    native::MachinePlatform p{m, 0x1000};
    std::vector<Write> writes;
    bool recording = false;
    pc::FarPtr video = m.memory().readFar(0, 0x40);
    m.memory().writeFar(0, 0x40, m.installRoutine(0x5000, [&](pc::Regs& r) {
        recording = false;
        m.farCall(video, r);
        recording = true;
    }));
    m.setTraceSink([&](const pc::BusAccess& a) {
        if (recording && a.direction == pc::Direction::Out) writes.push_back({a.port, a.value});
    });
    graphics::setUnchainedMode(p, colour);
    m.setTraceSink({});
    return writes;
}

TEST(Display, SetUnchainedModeWritesTheRegistersInItsOrder) {
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    std::vector<Write> got = writesAfterModeSet(m, 4);

    std::vector<Write> want{{0x3C8, 0x00}};
    for (int i = 0; i < 768; ++i) want.push_back({0x3C9, 0x00});
    auto pair = [&](std::uint16_t port, std::uint8_t index, std::uint8_t value) {
        want.push_back({port, index});
        want.push_back({std::uint16_t(port + 1), value});
    };
    pair(0x3C4, 0x04, 0x06);
    pair(0x3C4, 0x02, 0x0F);
    pair(0x3CE, 0x05, 0x40);
    pair(0x3CE, 0x06, 0x05);
    pair(0x3D4, 0x13, 0x28);
    pair(0x3D4, 0x14, 0x00);
    pair(0x3D4, 0x17, 0xE3);
    want.push_back({0x3C2, 0xE3});
    pair(0x3D4, 0x16, 0x06);
    pair(0x3D4, 0x15, 0xE7);
    pair(0x3D4, 0x12, 0xDF);
    pair(0x3D4, 0x11, 0x2A); // unprotects 00h-07h before they are written
    pair(0x3D4, 0x10, 0xEA);
    pair(0x3D4, 0x07, 0x3E);
    pair(0x3D4, 0x06, 0x0D);
    EXPECT_EQ(got, want);
}

TEST(Display, SetUnchainedModeFillsEveryByteOfEveryPlane) {
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    graphics::setUnchainedMode(p, 4);
    pc::Memory& mem = m.memory();
    for (std::uint8_t plane = 0; plane < 4; ++plane) {
        graphics::writeIndexed(p, graphics::kGraphics, 0x04, plane);
        for (std::uint32_t offset : {0u, 1u, 0x4AFFu, 0x4B00u, 0x9600u, 0xFFFFu})
            EXPECT_EQ(mem.read8(0xA000, std::uint16_t(offset)), 4) << "plane " << int(plane) << " at " << offset;
    }
}

TEST(Display, ShowPageWritesTheStartAddressHighThenLow) {
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    std::vector<Write> writes;
    m.setTraceSink([&](const pc::BusAccess& a) { writes.push_back({a.port, a.value}); });
    graphics::showPage(p, graphics::kPage1);
    graphics::showPage(p, graphics::kPage1 ^ graphics::kPageToggle);
    EXPECT_EQ(writes, (std::vector<Write>{{0x3D4, 0x0C},
                                          {0x3D5, 0x4B},
                                          {0x3D4, 0x0D},
                                          {0x3D5, 0x00},
                                          {0x3D4, 0x0C},
                                          {0x3D5, 0x00},
                                          {0x3D4, 0x0D},
                                          {0x3D5, 0x00}}));
}

TEST(Display, LoadDacWritesTheIndexThenThreeBytesAnEntry) {
    pc::Machine m;
    native::MachinePlatform p{m, 0x1000};
    std::vector<Write> writes;
    m.setTraceSink([&](const pc::BusAccess& a) { writes.push_back({a.port, a.value}); });
    const std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    graphics::loadDac(p, 9, rgb);
    EXPECT_EQ(writes,
              (std::vector<Write>{{0x3C8, 9}, {0x3C9, 1}, {0x3C9, 2}, {0x3C9, 3}, {0x3C9, 4}, {0x3C9, 5}, {0x3C9, 6}}));
}

} // namespace
