#pragma once
// The standard replay's tables: the tracker's periods for each finetune, the vibrato and tremolo
// sine and the Amiga's sample clock; and the bounds its values keep.
#include <algorithm>
#include <array>
#include <cstdint>

namespace player {

// The tracker's periods, C-1 to B-3, for each finetune: row n is for the header's 4-bit finetune
// n, 0 to 7 and then -8 to -1 (8 to 15). Each step of finetune is an eighth of a semitone, but the
// periods were rounded by hand, not by a formula: the table is the data.
inline constexpr std::size_t kNotes = 36;
inline constexpr std::array<std::array<std::uint16_t, kNotes>, 16> kPeriodTables = {{
    // finetune 0
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, //
     428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226, //
     214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    // finetune +1
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, //
     425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 239, 225, //
     213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    // finetune +2
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, //
     422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237, 224, //
     211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    // finetune +3
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, //
     419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235, 222, //
     209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    // finetune +4
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, //
     416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233, 220, //
     208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    // finetune +5
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, //
     413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232, 219, //
     206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    // finetune +6
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, //
     410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230, 217, //
     205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    // finetune +7
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, //
     407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228, 216, //
     204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    // finetune -8
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, //
     453, 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, //
     226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    // finetune -7
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, //
     450, 425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 238, //
     225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    // finetune -6
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, //
     447, 422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237, //
     223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    // finetune -5
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, //
     444, 419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235, //
     222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    // finetune -4
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, //
     441, 416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233, //
     220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    // finetune -3
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, //
     437, 413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232, //
     219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    // finetune -2
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, //
     434, 410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230, //
     217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    // finetune -1
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, //
     431, 407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228, //
     216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
}};
inline constexpr const std::array<std::uint16_t, kNotes>& kNotePeriods = kPeriodTables[0];
// Notes and slides stay at or above B-3's period at finetune 0; slides also at or below C-1's.
inline constexpr std::uint16_t kLowestTrackerPeriod = 113;
inline constexpr std::uint16_t kHighestTrackerPeriod = 856;

// A quarter of the vibrato and tremolo sine, 255 x sin(pi x i / 32) for i = 0..31, the half wave.
inline constexpr std::array<std::uint8_t, 32> kHalfSine = {0,   25,  50,  74,  98,  120, 142, 162, 180, 197, 212,
                                                           225, 236, 244, 250, 254, 255, 254, 250, 244, 236, 225,
                                                           212, 197, 180, 162, 142, 120, 98,  74,  50,  25};

// The Amiga's (PAL) sample clock: a period P plays 3,546,895 / P samples a second.
inline constexpr std::uint32_t kAmigaClockHz = 3546895;

// The table of a finetune of -8..7.
inline const std::array<std::uint16_t, kNotes>& periodTable(std::int8_t finetune) {
    return kPeriodTables[std::size_t(finetune) & 0x0F];
}

// A note's period at a finetune, kept at or above the lowest period: B-3 with a positive finetune
// starts at 113, not at the table's 112 to 108.
inline std::uint16_t notePeriod(std::uint8_t note, std::int8_t finetune) {
    return std::max(periodTable(finetune)[note], kLowestTrackerPeriod);
}

// The first note of a finetune's table whose period is at or below `period` (kNotes when the
// period is below them all): the tracker's way of finding the note a period plays.
inline std::uint8_t noteAtOrAbove(std::uint16_t period, std::int8_t finetune) {
    const std::array<std::uint16_t, kNotes>& table = periodTable(finetune);
    std::uint8_t n = 0;
    while (n < kNotes && period < table[n]) ++n;
    return n;
}

// The note of the tracker's table nearest to a period at finetune 0.
inline std::uint8_t nearestNote(std::uint16_t period) {
    std::uint8_t best = 0;
    int bestDistance = 0x7FFF;
    for (std::uint8_t n = 0; n < kNotePeriods.size(); ++n) {
        int distance = period > kNotePeriods[n] ? period - kNotePeriods[n] : kNotePeriods[n] - period;
        if (distance < bestDistance) best = n, bestDistance = distance;
    }
    return best;
}

// The period `steps` notes above table note `note` (kNotes and beyond for a period below the
// table), as the tracker's table lookup finds it: past B-3 it reads on into the table's end mark,
// period 0, and then the same table again from C-1.
inline constexpr std::uint16_t kEndMark = 0;
inline std::uint16_t periodAbove(std::uint8_t note, std::uint8_t steps, std::int8_t finetune) {
    std::size_t n = std::size_t(note) + steps;
    if (n < kNotes) return std::max(periodTable(finetune)[n], kLowestTrackerPeriod);
    if (n == kNotes) return kEndMark;
    return periodTable(finetune)[(n - kNotes - 1) % kNotes];
}

inline std::uint8_t clampVolume(int v) { return std::uint8_t(std::clamp(v, 0, 64)); }

} // namespace player
