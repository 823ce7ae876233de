// A DOS program that runs the rain's averaging pass both ways, the assembly the DOS build uses
// (effects/rain/rain_average.S) and the C++ of the native build, on the same fields, and
// compares their bytes: fields of random words, and a calm field with a few drops of the
// heights the rain gives them, each through passes with and without decay. It prints one line,
// "rain average: equal" or the pass and byte of the first difference, and exits with 0 or 1.
#include "effects/rain/rain.h"
#include "platform/realmode.h"
#include "tests/dos/line.h"

#include <cstdint>

namespace {

using dosline::decimal;
using dosline::text;

using effects::RainDrops;

constexpr std::size_t kBytes = RainDrops::kWaterBytes;

// Past the near data's first 64 KB, as the show's field is.
[[gnu::section(".bulk")]] std::uint8_t cxxField[kBytes];
[[gnu::section(".bulk")]] std::uint8_t asmField[kBytes];

char line[80];
std::uint32_t seed = 0x2545F491;

std::uint16_t nextRandom() {
    seed = seed * 1103515245u + 12345u;
    return std::uint16_t(seed >> 16);
}

[[noreturn]] void finish(std::uint8_t code) { dosline::printAndExit(line, code); }

// Runs both ways and stops at the first byte that differs.
void pass(int number, bool decay) {
    RainDrops::averageWater(cxxField, decay);
    rainAverage(&asmField[2 * RainDrops::kFirstSmoothedWord], RainDrops::kAverageTurns, decay);
    for (std::size_t i = 0; i < kBytes; ++i) {
        if (cxxField[i] == asmField[i]) continue;
        char* p = text(line, "rain average: pass ");
        p = decimal(p, std::uint32_t(number));
        p = text(p, " differs at byte ");
        p = decimal(p, std::uint32_t(i));
        text(p, "\r\n$");
        finish(1);
    }
}

} // namespace

extern "C" [[noreturn]] void dosMain() {
    int number = 0;
    for (int field = 0; field < 2; ++field) {
        for (std::size_t i = 0; i < kBytes; i += 2) {
            const std::uint16_t w = field == 0 ? nextRandom() : 0;
            cxxField[i] = asmField[i] = std::uint8_t(w);
            cxxField[i + 1] = asmField[i + 1] = std::uint8_t(w >> 8);
        }
        if (field == 1) {
            // Drops as the rain makes them: the place is the height, odd places straddling words.
            for (int d = 0; d < 40; ++d) {
                const std::uint16_t r = std::uint16_t(nextRandom() % (RainDrops::kHighestDrop + 1));
                cxxField[RainDrops::kDropBase + r] = asmField[RainDrops::kDropBase + r] = std::uint8_t(r);
                cxxField[RainDrops::kDropBase + r + 1] = asmField[RainDrops::kDropBase + r + 1] = std::uint8_t(r >> 8);
            }
        }
        for (int k = 0; k < 3; ++k) pass(++number, false);
        for (int k = 0; k < 3; ++k) pass(++number, true);
    }
    text(line, "rain average: equal\r\n$");
    finish(0);
}
