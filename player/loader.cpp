// The module loader: the tag decides the channel count, the sample headers become SampleRecords,
// the samples go to card memory one after another from address 0, and the pattern block is put
// where replay reads it.
//
// Module layout: title (20 bytes), 31 sample headers of 30 bytes, song length at 950, the order
// table at 952, the tag at 1080, the patterns (channels x 256 bytes each) at 1084, then the
// samples in order. Sample header words are big-endian and count 16-bit words.
#include "dosapi/dosapi.h"
#include "player/engine.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace player {

namespace {

constexpr std::uint32_t kHeaderBytes = 1084;
constexpr std::uint16_t kHeaderBufferParagraphs = 0x44;
constexpr std::uint32_t kSongLengthOffset = 950;
constexpr std::uint32_t kOrderTableOffset = 952;
constexpr std::uint32_t kTagOffset = 1080;
constexpr std::uint32_t kSampleHeaders = 20;
constexpr std::uint32_t kSampleHeaderBytes = 30;
constexpr std::uint16_t kBytesPerTrack = 256;
constexpr std::uint16_t kBaseRate = 8363;
constexpr std::uint32_t kConventionalEnd = 0xA0000;
constexpr std::size_t kMaxNameBytes = 64; // with its terminator

struct Tag {
    char text[5];
    std::uint8_t channels;
    std::uint8_t sampleHeaders;
};
constexpr Tag kTags[] = {
    {"N.T.", 4, 15}, {"M.K.", 4, 31}, {"FLT4", 4, 31},  {"6CHN", 6, 31},
    {"FLT8", 8, 31}, {"8CHN", 8, 31}, {"16CH", 16, 31}, {"32CH", 32, 31},
};

// Tags that other trackers write and the common players load, taken by the standard replay: "xCHN"
// for 1 to 9 channels, the two 8-channel tags of the Atari's Oktalyzer, and ProTracker's own
// "M!K!" for a module of more than 64 patterns.
std::uint8_t otherTrackerChannels(const std::uint8_t* tag) {
    if (tag[0] >= '1' && tag[0] <= '9' && std::memcmp(tag + 1, "CHN", 3) == 0) return std::uint8_t(tag[0] - '0');
    if (std::memcmp(tag, "CD81", 4) == 0 || std::memcmp(tag, "OKTA", 4) == 0) return 8;
    if (std::memcmp(tag, "M!K!", 4) == 0) return 4;
    return 0;
}

// The bytes are read one at a time on purpose: a compiler joins two adjacent byte loads into a
// word load and a byte swap, and its byte swap (BSWAP) is a 486 instruction, which a 386 lacks.
std::uint16_t bigEndian(const std::uint8_t* p) {
    const volatile std::uint8_t* bytes = p;
    return std::uint16_t(bytes[0] << 8 | bytes[1]);
}
LoadResult failure(std::uint8_t code) { return {false, code, 0, 0}; }

// A sample header's length, loop, finetune and volume as a record holds them.
SampleRecord sampleRecord(const std::uint8_t* h) {
    SampleRecord r;
    std::uint16_t lengthWords = bigEndian(h + 22);
    if (lengthWords == 0) return r;
    std::uint16_t loopStartWords = bigEndian(h + 26);
    std::uint16_t loopWords = bigEndian(h + 28);
    r.length = std::uint32_t(lengthWords) * 2;
    r.loopStart = std::uint32_t(loopStartWords) * 2;
    r.loopEnd = std::min((std::uint32_t(loopStartWords) + loopWords) * 2, r.length);
    if (loopStartWords == 0 && loopWords == 1) r.loopEnd = 0;
    // A loop that would end at or before its start (loop length 0, or a loop start beyond the
    // sample) would hold the voice on one spot: such a sample plays once.
    if (r.loopEnd <= r.loopStart) r.loopEnd = 0;
    r.finetune = std::int8_t(std::int8_t(h[24] << 4) >> 4);
    r.volume = std::min<std::uint8_t>(h[25], 64);
    r.width = 8;
    r.baseRate = kBaseRate;
    return r;
}

} // namespace

struct Engine::Source {
    bool memory = false;
    platform::FarPtr address; // the module (memory) or its file name
    std::uint32_t fileOffset = 0;
    std::uint32_t moduleLinear = 0;
};

bool Engine::readModuleHeader(const Source& source, bool withRecords) {
    std::array<std::uint8_t, kHeaderBytes> header{};
    if (source.memory) {
        for (std::uint32_t i = 0; i < kHeaderBytes; ++i) header[i] = readLinear(source.moduleLinear + i);
    } else {
        auto buffer = dosapi::allocate(m_, kHeaderBufferParagraphs);
        if (!buffer) return false;
        bool read = false;
        if (auto handle = fileOpen(source.address)) {
            // The standard replay plays what a short file holds: it needs the module's size.
            auto size = s_.replay == Replay::standard ? fileSize(*handle) : std::nullopt;
            if (size && *size > source.fileOffset) s_.moduleBytes = *size - source.fileOffset;
            auto remaining =
                fileSeek(*handle, source.fileOffset) ? fileRead(*handle, {0, *buffer}, kHeaderBytes) : std::nullopt;
            read = remaining && *remaining == 0;
            fileClose(*handle);
        }
        if (read)
            for (std::uint16_t i = 0; i < kHeaderBytes; ++i) header[i] = m_.read8(*buffer, i);
        dosapi::release(m_, *buffer);
        if (!read) return false;
    }

    describeHeader(header.data());
    ModuleInfo info;
    const std::uint8_t* tag = &header[kTagOffset];
    std::uint8_t sampleHeaders = 0;
    for (const Tag& t : kTags) {
        if (std::memcmp(tag, t.text, 4) == 0) {
            info.channelCount = t.channels;
            sampleHeaders = t.sampleHeaders;
            break;
        }
    }
    if (sampleHeaders == 0 && s_.replay == Replay::standard && otherTrackerChannels(tag)) {
        info.channelCount = otherTrackerChannels(tag);
        sampleHeaders = 31;
    }
    if (sampleHeaders == 0 && tag[2] == 'C' && tag[3] == 'H') {
        if (!isDigit(tag[0]) || !isDigit(tag[1])) return false;
        int channels = (tag[0] - '0') * 10 + (tag[1] - '0');
        if (channels < 1 || channels > 32) return false;
        info.channelCount = std::uint8_t(channels);
        sampleHeaders = 31;
    }
    if (sampleHeaders == 0) {
        if (std::memcmp(header.data(), "MTM", 3) != 0) return false;
        info.moduleType = 1;
        info.sampleCount = header[30];
        info.patternCount = header[26];
        info.trackCount = std::uint16_t(header[24] | header[25] << 8);
        info.bytesPerTrack = std::uint16_t(3 * header[32]);
        s_.moduleInfo = info;
        return true;
    }

    // A song of no entries, or an order entry of 255 (the pattern count would not fit 8 bits),
    // cannot be played; lengths beyond the order table are held to it.
    std::uint8_t songLength = header[kSongLengthOffset];
    if (songLength == 0) return false;
    s_.songLength = std::min<std::uint8_t>(songLength, kOrderEntries);
    std::uint8_t largest = 0;
    for (std::uint32_t i = 0; i < kOrderEntries; ++i) {
        s_.orderTable[i] = header[kOrderTableOffset + i];
        largest = std::max(largest, s_.orderTable[i]);
    }
    info.sampleCount = sampleHeaders;
    info.bytesPerTrack = kBytesPerTrack;
    if (s_.moduleBytes != 0) largest = patternsInFile(header.data(), info, largest);
    if (largest == 0xFF) return false;
    info.patternCount = std::uint8_t(largest + 1);
    info.trackCount = std::uint16_t(info.patternCount * info.channelCount);
    s_.moduleInfo = info;
    if (withRecords) readSampleHeaders(source, header.data());
    if (withRecords && s_.moduleBytes != 0) fitSamplesToFile();
    return true;
}

// The standard replay loads a module file as the common players do, playing what it holds. The
// patterns are those of all 128 order entries, as the trackers store them; but where the file
// is too short for them and its samples and holds exactly those of the played entries, the
// unplayed entries name patterns that were never stored (such entries then name pattern 0).
// The largest order entry of the patterns the module is read with.
std::uint8_t Engine::patternsInFile(const std::uint8_t* header, const ModuleInfo& info, std::uint8_t largest) {
    std::uint8_t played = 0;
    for (std::uint32_t i = 0; i < s_.songLength; ++i) played = std::max(played, s_.orderTable[i]);
    if (played == largest) return largest;
    std::uint64_t samples = 0;
    for (std::uint32_t i = 0; i < info.sampleCount; ++i)
        samples += std::uint32_t(bigEndian(header + kSampleHeaders + kSampleHeaderBytes * i + 22)) * 2;
    auto end = [&](std::uint8_t last) {
        return kHeaderBytes + (last + 1u) * std::uint64_t(info.channelCount) * kBytesPerTrack + samples;
    };
    if (largest != 0xFF && s_.moduleBytes >= end(largest)) return largest;
    if (largest != 0xFF && s_.moduleBytes < end(played)) return largest;
    for (std::uint32_t i = s_.songLength; i < kOrderEntries; ++i)
        if (s_.orderTable[i] > played) s_.orderTable[i] = 0;
    s_.information.patterns = std::uint8_t(played + 1);
    return played;
}

// A sample that the file ends in plays the bytes there are (its loop held to them); samples
// past the end are empty.
void Engine::fitSamplesToFile() {
    for (std::uint32_t i = 0; i < s_.moduleInfo.sampleCount; ++i) {
        SampleRecord& r = s_.sampleTable[i];
        if (r.length == 0 || r.source + std::uint64_t(r.length) <= s_.moduleBytes) continue;
        if (r.source >= s_.moduleBytes) {
            r = {};
        } else {
            r.length = s_.moduleBytes - r.source;
            r.loopEnd = std::min(r.loopEnd, r.length);
            if (r.loopEnd <= r.loopStart) r.loopEnd = 0;
        }
        SampleInformation& shown = s_.information.samples[i];
        shown.length = r.length;
        shown.loopStart = r.length ? r.loopStart : 0;
        shown.loopEnd = r.loopEnd;
    }
}

// What hosts may show of the header, before it is judged: the texts, the tag's channel count
// (also one the player refuses), the order table's extent and each sample as its record will be.
void Engine::describeHeader(const std::uint8_t* header) {
    ModuleInformation& info = s_.information;
    info = {};
    info.headerRead = true;
    auto text = [](char* to, const std::uint8_t* from, std::size_t length) {
        for (std::size_t i = 0; i < length && from[i] != 0; ++i) to[i] = char(from[i]);
    };
    text(info.title, header, 20);
    std::memcpy(info.tag, header + kTagOffset, 4);
    info.sampleCount = 31;
    for (const Tag& t : kTags) {
        if (std::memcmp(info.tag, t.text, 4) == 0) {
            info.channels = t.channels;
            info.sampleCount = t.sampleHeaders;
        }
    }
    const std::uint8_t* tag = header + kTagOffset;
    if (info.channels == 0 && s_.replay == Replay::standard) info.channels = otherTrackerChannels(tag);
    if (info.channels == 0 && tag[2] == 'C' && tag[3] == 'H' && isDigit(tag[0]) && isDigit(tag[1]))
        info.channels = std::uint8_t((tag[0] - '0') * 10 + (tag[1] - '0'));
    info.mtm = info.channels == 0 && std::memcmp(header, "MTM", 3) == 0;
    info.songLength = header[kSongLengthOffset];
    for (std::uint32_t i = 0; i < kOrderEntries; ++i)
        info.largestOrderEntry = std::max(info.largestOrderEntry, header[kOrderTableOffset + i]);
    info.patterns = std::uint8_t(info.largestOrderEntry + 1);
    for (std::uint32_t i = 0; i < info.sampleCount; ++i) {
        const std::uint8_t* h = header + kSampleHeaders + kSampleHeaderBytes * i;
        SampleInformation& sample = info.samples[i];
        text(sample.name, h, 22);
        SampleRecord r = sampleRecord(h);
        sample.length = r.length;
        sample.loopStart = r.loopStart;
        sample.loopEnd = r.loopEnd;
        sample.volume = r.volume;
        sample.finetune = r.finetune;
    }
}

void Engine::readSampleHeaders(const Source& source, const std::uint8_t* header) {
    std::uint32_t position = kHeaderBytes + std::uint32_t(s_.moduleInfo.trackCount) * kBytesPerTrack;
    if (source.memory) position += source.moduleLinear;
    for (std::uint32_t i = 0; i < s_.moduleInfo.sampleCount; ++i) {
        const std::uint8_t* h = header + kSampleHeaders + kSampleHeaderBytes * i;
        SampleRecord& r = s_.sampleTable[i];
        r = sampleRecord(h);
        if (r.length == 0) continue;
        r.source = position;
        position += r.length;
    }
}

void Engine::forgetModule() {
    if (s_.timingMode != TimingMode::none) playerStop();
    s_.moduleLoaded = false;
    s_.information = {};
    s_.moduleInfo = {};
    s_.sampleTable = {};
    s_.cardEnd = 0;
    s_.moduleBytes = 0;
    if (s_.filePatternSegment) {
        dosapi::release(m_, s_.filePatternSegment);
        s_.filePatternSegment = 0;
    }
}

LoadResult Engine::playerLoad(std::uint16_t flags, platform::FarPtr source, std::uint32_t fileOffset) {
    forgetModule();
    s_.flags = flags;
    s_.replay = settings_.replay;
    s_.stereoSeparation = std::min<std::uint8_t>(settings_.stereoSeparation, 100);
    if (!s_.cardReady) return failure(kErrorCardMemory);

    Source src;
    src.memory = flags & kLoadMemory;
    src.address = source;
    src.fileOffset = (!src.memory && (flags & kLoadFileOffset)) ? fileOffset : 0;
    src.moduleLinear = source.linear();
    if (!src.memory) {
        bool terminated = false;
        for (std::size_t i = 0; i < kMaxNameBytes && !terminated; ++i)
            terminated = m_.read8(source.segment, std::uint16_t(source.offset + i)) == 0;
        if (!terminated) return failure(kErrorFormat);
    }

    if (!readModuleHeader(src, true)) return failure(kErrorFormat);
    if (s_.moduleInfo.moduleType != 0) return failure(kErrorFormat);
    const ModuleInfo& info = s_.moduleInfo;

    std::uint32_t sampleBytes = 0;
    for (std::uint32_t i = 0; i < info.sampleCount; ++i) sampleBytes += s_.sampleTable[i].length;
    if (sampleBytes > std::uint32_t(s_.cardMemoryKb) * 1024) return failure(kErrorCardMemory);
    std::uint32_t patternSize = std::uint32_t(info.trackCount) * kBytesPerTrack;
    if (src.memory && std::uint64_t(src.moduleLinear) + kHeaderBytes + patternSize + sampleBytes > kConventionalEnd)
        return failure(kErrorFormat);

    // A module of 14 channels or fewer leaves the register as the reset left it, unless a wider
    // module loaded since the reset has raised it.
    std::uint8_t voices = std::max<std::uint8_t>(info.channelCount, 14);
    if (info.channelCount > 14 || s_.activeVoices != voices) setActiveVoices(voices);
    s_.outputRate = rateTable[voices - 14];

    std::optional<std::uint16_t> handle;
    if (!src.memory) {
        handle = fileOpen(source);
        if (!handle) return failure(kErrorFileData);
    }
    std::uint8_t error = loadSamples(src, handle);
    std::uint16_t paragraphs = 0;
    if (error == 0) error = placePatterns(src, handle, paragraphs);
    if (handle) fileClose(*handle);
    if (error != 0) return failure(error);

    resetPlayback();
    s_.moduleLoaded = true;
    return {true, 0, s_.cardEnd, std::uint16_t(src.memory ? paragraphs : 0)};
}

std::uint8_t Engine::loadSamples(const Source& source, std::optional<std::uint16_t> handle) {
    const ModuleInfo& info = s_.moduleInfo;
    std::optional<std::uint16_t> sampleBuffer;
    if (handle) {
        std::uint32_t largest = 0;
        for (std::uint32_t i = 0; i < info.sampleCount; ++i) largest = std::max(largest, s_.sampleTable[i].length);
        sampleBuffer = dosapi::allocate(m_, std::uint16_t(largest / 16 + 1));
        if (!sampleBuffer) return kErrorDosMemory;
    }

    s_.nextCardAddress = 0;
    for (std::uint32_t i = 0; i < info.sampleCount; ++i) {
        SampleRecord& r = s_.sampleTable[i];
        if (r.length == 0) continue;
        r.cardStart = s_.nextCardAddress;
        r.cardLoopStart = r.cardStart + r.loopStart;
        if (r.loopEnd != 0) {
            r.cardEnd = r.cardStart + r.loopEnd - 1;
            r.mode = gus::kVoiceLoop;
        } else {
            r.cardEnd = r.cardStart + r.length - 1;
            r.mode = 0;
        }
        s_.cardEnd = r.cardEnd + 1;
        if (r.width != 8) r.mode |= gus::kVoice16Bit;
        s_.nextCardAddress = r.cardStart + r.length;

        platform::FarPtr data = normalized(r.source);
        if (handle) {
            auto remaining = fileSeek(*handle, source.fileOffset + r.source)
                                 ? fileRead(*handle, {0, *sampleBuffer}, r.length)
                                 : std::nullopt;
            if (!remaining || *remaining != 0) {
                dosapi::release(m_, *sampleBuffer);
                return kErrorFileData;
            }
            data = {0, *sampleBuffer};
        }
        driver_.gf1Upload(data, r.length, r.cardStart);
    }

    for (std::uint32_t i = 0; i < info.sampleCount; ++i) {
        SampleRecord& r = s_.sampleTable[i];
        r.rateFactor = 4 * (std::uint32_t(r.baseRate) * 57600 / s_.outputRate);
    }
    if (sampleBuffer) dosapi::release(m_, *sampleBuffer);
    return 0;
}

// Memory source: the patterns move down to the paragraph at or after the module's first byte,
// over the header, copied from the first byte on (the destination lies below the source).
// File source: they get a DOS block of their own.
std::uint8_t Engine::placePatterns(const Source& source, std::optional<std::uint16_t> handle,
                                   std::uint16_t& paragraphs) {
    std::uint32_t size = std::uint32_t(s_.moduleInfo.trackCount) * kBytesPerTrack;
    std::uint32_t blockParagraphs = (size + 15) / 16;
    if (source.memory) {
        std::uint32_t destination = (source.moduleLinear + 15) & ~std::uint32_t(15);
        std::uint32_t from = source.moduleLinear + kHeaderBytes;
        for (std::uint32_t i = 0; i < size; ++i) writeLinear(destination + i, readLinear(from + i));
        s_.patternBlock = destination;
        paragraphs = std::uint16_t(blockParagraphs);
        return 0;
    }
    if (blockParagraphs > 0xFFFF) return kErrorDosMemory;
    auto block = dosapi::allocate(m_, std::uint16_t(blockParagraphs));
    if (!block) return kErrorDosMemory;
    auto remaining =
        fileSeek(*handle, source.fileOffset + kHeaderBytes) ? fileRead(*handle, {0, *block}, size) : std::nullopt;
    // The standard replay plays a file that ends in its patterns with the missing rows empty.
    if (remaining && *remaining != 0 && s_.moduleBytes != 0) {
        for (std::uint32_t i = size - *remaining; i < size; ++i) writeLinear((std::uint32_t(*block) << 4) + i, 0);
        remaining = 0;
    }
    if (!remaining || *remaining != 0) {
        dosapi::release(m_, *block);
        return kErrorFileData;
    }
    s_.filePatternSegment = *block;
    s_.patternBlock = std::uint32_t(*block) << 4;
    return 0;
}

void Engine::setActiveVoices(std::uint8_t voices) {
    driver_.gf1SetActiveVoices(std::uint8_t(voices - 1)); // the card takes the count minus one
    s_.activeVoices = voices;
}

// The song's start: the shared part here, then the chosen replay's own.
void Engine::resetPlayback() {
    std::uint16_t channels = s_.moduleInfo.channelCount;
    s_.rowBytes = std::uint16_t(channels * 4);
    s_.patternBytes = std::uint16_t(channels * 256);
    s_.tempo = 125;
    s_.playingOrder = 0xFF;
    s_.playingPattern = 0;
    s_.playingRow = 0;
    s_.ticks = 0;
    s_.rowsVisited = {};
    s_.rowsRead = 0;
    s_.passes = 0;
    s_.halted = false;
    s_.songSeconds = s_.songMicroseconds = 0;
    resetReplay();
}

} // namespace player
