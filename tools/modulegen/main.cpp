// modulegen SCORE MODULE [--lzw BLOCK] [--wav FILE [--seconds N]]
// Writes the module that the score describes; with --lzw also the packed block that the show embeds,
// with --wav what the show's player makes of it on the card (61.5 seconds, the whole song, unless told).
#include "host/wav_writer.h"
#include "tools/common/files.h"
#include "tools/lzwpack/lzwpack.h"
#include "tools/modulegen/module.h"
#include "tools/modulegen/playback.h"
#include "tools/modulegen/score.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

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
        try {
            host::WavWriter wav(wavPath, played.rateHz);
            wav.write(played.frames, played.rateHz);
            wav.finish();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "modulegen: %s\n", e.what());
            return 1;
        }
    }
    return 0;
}
