// modulegen SCORE MODULE [--lzw BLOCK] [--wav FILE [--seconds N]]
// Writes the module that the score describes; with --lzw also the packed block that the show embeds,
// with --wav what the show's player makes of it on the card (61.5 seconds, the whole song, unless told).
#include "tools/common/files.h"
#include "tools/lzwpack/lzwpack.h"
#include "tools/modulegen/module.h"
#include "tools/modulegen/playback.h"
#include "tools/modulegen/score.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

namespace {

void putLittleEndian(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>(value >> (8 * i) & 0xFF));
}

bool writeWav(const char* path, const std::vector<std::int16_t>& interleaved, std::uint32_t rateHz) {
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(interleaved.size() * 2);
    out.write("RIFF", 4);
    putLittleEndian(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, 1, 2); // PCM
    putLittleEndian(out, 2, 2); // stereo
    putLittleEndian(out, rateHz, 4);
    putLittleEndian(out, rateHz * 4, 4);
    putLittleEndian(out, 4, 2);
    putLittleEndian(out, 16, 2);
    out.write("data", 4);
    putLittleEndian(out, dataBytes, 4);
    for (std::int16_t v : interleaved)
        putLittleEndian(out, static_cast<std::uint16_t>(v), 2);
    return static_cast<bool>(out);
}

int usage() {
    std::fprintf(stderr, "usage: modulegen SCORE MODULE [--lzw BLOCK] [--wav FILE [--seconds N]]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const char* wavPath = nullptr;
    const char* lzwPath = nullptr;
    double seconds = 61.5;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lzw") == 0 && i + 1 < argc) {
            lzwPath = argv[++i];
        } else if (std::strcmp(argv[i], "--wav") == 0 && i + 1 < argc) {
            wavPath = argv[++i];
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            // An hour at most: a WAV file's sizes are 32 bits.
            if (*end != '\0' || !(seconds > 0.0 && seconds <= 3600.0)) return usage();
        } else {
            return usage();
        }
    }
    std::string text;
    std::vector<std::uint8_t> module;
    try {
        text = tools::readFile(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "modulegen: %s\n", e.what());
        return 1;
    }
    try {
        module = tools::modulegen::buildModule(tools::modulegen::parseScore(text));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "modulegen: %s: %s\n", argv[1], e.what());
        return 1;
    }
    try {
        tools::writeFile(argv[2], module);
        if (lzwPath) tools::writeFile(lzwPath, tools::lzwpack::pack(module));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "modulegen: %s\n", e.what());
        return 1;
    }
    if (wavPath) {
        tools::modulegen::Playback played;
        try {
            played = tools::modulegen::playModule(module, seconds);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "modulegen: %s: %s\n", argv[2], e.what());
            return 1;
        }
        if (!writeWav(wavPath, played.frames, played.rateHz)) {
            std::fprintf(stderr, "modulegen: cannot write %s\n", wavPath);
            return 1;
        }
    }
    return 0;
}
