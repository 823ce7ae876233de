#include "tools/consolefont/consolefont.h"

#include <zlib.h>

#include <algorithm>

namespace tools::consolefont {

// clang-format off
const std::array<char16_t, 256> kCp437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

namespace {

constexpr std::uint8_t kPsf1Magic0 = 0x36;
constexpr std::uint8_t kPsf1Magic1 = 0x04;
constexpr std::uint8_t kMode512 = 0x01;
constexpr std::uint8_t kModeHasTable = 0x02;
constexpr std::uint16_t kSeparator = 0xFFFF;
constexpr std::uint16_t kSequenceStart = 0xFFFE;

// Block elements are pure geometry: halves and shades of the 8x16 cell.
std::optional<std::array<std::uint8_t, kHeight>> blockElement(char32_t c) {
    std::array<std::uint8_t, kHeight> g{};
    for (int row = 0; row < kHeight; ++row) {
        bool odd = row & 1;
        switch (c) {
        case 0x2580: g[row] = row < 8 ? 0xFF : 0x00; break; // upper half
        case 0x2584: g[row] = row < 8 ? 0x00 : 0xFF; break; // lower half
        case 0x2588: g[row] = 0xFF; break;                  // full block
        case 0x258C: g[row] = 0xF0; break;                  // left half
        case 0x2590: g[row] = 0x0F; break;                  // right half
        case 0x2591: g[row] = odd ? 0x88 : 0x22; break;     // light shade
        case 0x2592: g[row] = odd ? 0xAA : 0x55; break;     // medium shade
        case 0x2593: g[row] = odd ? 0x77 : 0xDD; break;     // dark shade
        default: return std::nullopt;
        }
    }
    return g;
}

} // namespace

std::optional<std::vector<std::uint8_t>> readGzipFile(const std::filesystem::path& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[16384];
    for (;;) {
        int n = gzread(f, buffer, sizeof buffer);
        if (n < 0) {
            gzclose(f);
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    gzclose(f);
    return out;
}

std::optional<PsfFont> parsePsf1(std::span<const std::uint8_t> bytes, std::string& error) {
    if (bytes.size() < 4 || bytes[0] != kPsf1Magic0 || bytes[1] != kPsf1Magic1) {
        error = "not a PSF1 font";
        return std::nullopt;
    }
    PsfFont font;
    std::uint8_t mode = bytes[2];
    font.height = bytes[3];
    font.count = (mode & kMode512) ? 512 : 256;
    if (!(mode & kModeHasTable)) {
        error = "the font has no Unicode table";
        return std::nullopt;
    }
    std::size_t glyphBytes = std::size_t(font.count) * std::size_t(font.height);
    if (font.height == 0 || bytes.size() < 4 + glyphBytes) {
        error = "the font is truncated";
        return std::nullopt;
    }
    font.glyphs.assign(bytes.begin() + 4, bytes.begin() + 4 + std::ptrdiff_t(glyphBytes));

    // The table: for each glyph, little-endian UCS-2 values, then sequences after FFFEh, then FFFFh.
    int glyph = 0;
    bool inSequence = false;
    for (std::size_t i = 4 + glyphBytes; i + 1 < bytes.size() && glyph < font.count; i += 2) {
        std::uint16_t u = std::uint16_t(bytes[i] | bytes[i + 1] << 8);
        if (u == kSeparator) {
            ++glyph;
            inSequence = false;
        } else if (u == kSequenceStart) {
            inSequence = true;
        } else if (!inSequence) {
            font.glyphOf.try_emplace(char32_t(u), glyph);
        }
    }
    return font;
}

std::array<std::uint8_t, kFontBytes> buildCp437Font(const PsfFont& font, std::vector<int>* missing) {
    std::array<std::uint8_t, kFontBytes> out{};
    // Fonts taller than 16 rows lose their bottom rows; shorter ones are padded with blank rows.
    int rows = std::min(font.height, kHeight);
    for (int code = 0; code < kGlyphs; ++code) {
        char32_t c = kCp437[code];
        std::uint8_t* cell = &out[std::size_t(code) * kHeight];
        if (auto it = font.glyphOf.find(c); it != font.glyphOf.end()) {
            const std::uint8_t* src = &font.glyphs[std::size_t(it->second) * std::size_t(font.height)];
            std::copy(src, src + rows, cell);
        } else if (auto block = blockElement(c)) {
            std::copy(block->begin(), block->end(), cell);
        } else if (c != 0x0000 && missing) {
            missing->push_back(code);
        }
    }
    return out;
}

} // namespace tools::consolefont
