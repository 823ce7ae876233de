#include "tools/modulegen/preview.h"

#include "tools/modulegen/pitch.h"

#include <algorithm>
#include <cmath>

namespace tools::modulegen {

namespace {

constexpr std::uint16_t kRowBytes = 16;
constexpr std::uint16_t kPatternBytes = 1024;
constexpr std::uint16_t kTempoReload = 0xFA09;
constexpr double kInterruptSeconds = 2386.0 / 1193182.0;
constexpr std::array<int, 4> kPans{6, 9, 9, 6};

std::uint16_t bigEndianWord(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// The master volume table at full volume: the card's exponent and mantissa for k x 32640.
std::array<std::uint16_t, 65> fullVolumeTable() {
    std::array<std::uint16_t, 65> table{};
    for (std::uint32_t k = 1; k <= 64; ++k) {
        const std::uint32_t level = k * 64 * 510;
        int bit = 31;
        while (!(level >> bit & 1))
            --bit;
        const int exponent = bit - 5;
        const std::uint32_t mantissa = 4 * level >> exponent;
        table[k] = static_cast<std::uint16_t>(exponent * 4096 + mantissa * 16);
    }
    return table;
}

double volumeGain(std::uint16_t reg) {
    const int v = reg >> 4;
    if (v == 0) return 0.0;
    return (1.0 + (v & 0xFF) / 256.0) * std::ldexp(1.0, (v >> 8) - 16);
}

} // namespace

Preview::Preview(std::span<const std::uint8_t> module) : volumeTable_(fullVolumeTable()) {
    songLength_ = module[950];
    std::copy(module.begin() + 952, module.begin() + 1080, orders_.begin());
    const int patternCount = 1 + *std::max_element(orders_.begin(), orders_.end());
    const std::size_t patternEnd = 1084 + static_cast<std::size_t>(patternCount) * kPatternBytes;
    patterns_.assign(module.begin() + 1084, module.begin() + static_cast<std::ptrdiff_t>(patternEnd));
    std::size_t data = patternEnd;
    for (int i = 0; i < 31; ++i) {
        const std::uint8_t* header = module.data() + 20 + 30 * i;
        Sample& s = samples_[i];
        s.length = 2u * bigEndianWord(header + 22);
        s.volume = std::min<std::uint8_t>(header[25], 64);
        s.cardStart = static_cast<std::uint32_t>(card_.size());
        for (std::uint32_t b = 0; b < s.length; ++b)
            card_.push_back(static_cast<std::int8_t>(module[data + b]));
        data += s.length;
    }
    card_.push_back(0); // what the card holds past the last sample
}

void Preview::writeFrequency(int c) {
    const Channel& ch = channels_[c];
    if (ch.period == 0) return;
    voices_[c].frequency = ch.sample >= 0 && samples_[ch.sample].length ? frequencyValue(ch.period) : 0;
}

void Preview::writeVolume(int c) {
    voices_[c].volume = volumeTable_[channels_[c].volume];
}

void Preview::restart(int c, std::uint32_t start) {
    const Channel& ch = channels_[c];
    Voice& v = voices_[c];
    if (ch.sample < 0 || samples_[ch.sample].length == 0) {
        v.running = false; // the empty record: card start and end 0, volume 0
        return;
    }
    const Sample& s = samples_[ch.sample];
    v.end = s.cardStart + s.length - 1;
    v.position = std::min(start, v.end) << 10;
    v.running = true;
}

void Preview::tickEffect(int c) {
    Channel& ch = channels_[c];
    using Effect = Channel::Effect;
    switch (ch.effect) {
    case Effect::none:
        break;
    case Effect::slideUp:
        ch.period = static_cast<std::uint16_t>(ch.period + ch.slideUpStep);
        if (static_cast<std::int16_t>(ch.period) <= 83) {
            ch.period = 83;
            ch.effect = Effect::none;
        }
        writeFrequency(c);
        break;
    case Effect::slideDown:
        if (ch.period == 0) {
            ch.period = 832;
            ch.effect = Effect::none;
        } else {
            ch.period = static_cast<std::uint16_t>(ch.period + ch.slideDownStep);
            if (ch.period >= 832) {
                ch.period = 832;
                ch.effect = Effect::none;
            }
        }
        writeFrequency(c);
        break;
    case Effect::tonePortamento:
        if (ch.toneTarget < ch.period) {
            const int next = ch.period - ch.toneSpeed;
            if (next < 0 || next < ch.toneTarget) {
                ch.period = ch.toneTarget;
                ch.effect = Effect::none;
            } else {
                ch.period = static_cast<std::uint16_t>(next);
            }
        } else {
            const int next = ch.period + ch.toneSpeed;
            if (next > ch.toneTarget) {
                ch.period = ch.toneTarget;
                ch.effect = Effect::none;
            } else {
                ch.period = static_cast<std::uint16_t>(next);
            }
        }
        writeFrequency(c);
        break;
    case Effect::volumeSlide: {
        const int v = static_cast<std::int8_t>(ch.volume + ch.volumeSlide);
        if (v < 0) {
            ch.volume = 0;
            ch.effect = Effect::none;
        } else if (v >= 64) {
            ch.volume = 64;
            ch.effect = Effect::none;
        } else {
            ch.volume = v;
        }
        writeVolume(c);
        break;
    }
    case Effect::noteCut:
        if (--ch.cutCountdown == 0) {
            voices_[c].running = false;
            ch.effect = Effect::none;
        }
        break;
    }
}

void Preview::patternLoop(Channel& ch, int y) {
    auto jump = [&] {
        if (ch.loopPosition != orderPosition_) currentPattern_ = orders_[ch.loopPosition];
        rowOffset_ = ch.loopRowOffset;
    };
    auto countDown = [&] {
        if (--ch.loopCounter == 0) ch.loopCounter = 0xFE;
    };
    if (y == 0) {
        if (ch.loopCounter == 0) {
            ch.loopCounter = 0xFF;
            ch.loopPosition = orderPosition_;
            ch.loopRowOffset = static_cast<std::uint16_t>(rowOffset_ - kRowBytes);
        }
        return;
    }
    if (ch.loopCounter == 0) {
        jump();
        ch.loopCounter = 0xFF;
    } else if (ch.loopCounter == 0xFF) {
        ch.loopCounter = static_cast<std::uint8_t>(y);
        jump();
        countDown();
    } else if (ch.loopCounter == 0xFE) {
        ch.loopCounter = 0;
    } else {
        jump();
        countDown();
    }
}

void Preview::processCell(int c, const std::uint8_t* cell) {
    Channel& ch = channels_[c];
    const int s = (cell[0] & 0xF0) | (cell[2] >> 4);
    const std::uint16_t p = static_cast<std::uint16_t>((cell[0] & 0x0F) << 8 | cell[1]);
    const int e = cell[2] & 0x0F;
    const int x = cell[3], xh = x >> 4, xl = x & 0x0F;
    bool restartFlag = false, volumeFlag = false, frequencyFlag = false, takesNote = true;
    std::uint32_t offset = 0;
    using Effect = Channel::Effect;
    if (s != 0) {
        ch.sample = s - 1;
        ch.volume = samples_[ch.sample].volume;
        restartFlag = volumeFlag = true;
    }
    switch (e) {
    case 0x1:
        ch.slideUpStep = static_cast<std::int16_t>(-x);
        ch.effect = Effect::slideUp;
        break;
    case 0x2:
        ch.slideDownStep = static_cast<std::uint16_t>(x);
        ch.effect = Effect::slideDown;
        break;
    case 0x3:
        if (x) ch.toneSpeed = static_cast<std::uint16_t>(x);
        if (p) ch.toneTarget = p;
        ch.effect = Effect::tonePortamento;
        takesNote = false;
        break;
    case 0x9:
        offset = 256u * x;
        restartFlag = true;
        break;
    case 0xA:
        if (x) {
            ch.volumeSlide = static_cast<std::int16_t>(xh - xl);
            ch.effect = Effect::volumeSlide;
        }
        break;
    case 0xB:
        orderPosition_ = static_cast<std::uint8_t>(x - 1);
        rowOffset_ = kPatternBytes - kRowBytes;
        break;
    case 0xC:
        ch.volume = std::min(x, 64);
        volumeFlag = true;
        break;
    case 0xD:
        if (x == 0) {
            rowOffset_ = kPatternBytes - kRowBytes;
        } else {
            if (++orderPosition_ == songLength_) orderPosition_ = 0;
            currentPattern_ = orders_[orderPosition_];
            rowOffset_ = static_cast<std::uint16_t>((x - 1) * kRowBytes);
        }
        break;
    case 0xE:
        switch (xh) {
        case 0x1:
        case 0x2:
            if (p) {
                ch.period = xh == 1 ? static_cast<std::uint16_t>(std::min(p + xl, 832))
                                    : static_cast<std::uint16_t>(std::max(p - xl, 83));
                frequencyFlag = true;
            }
            takesNote = false;
            break;
        case 0x6:
            patternLoop(ch, xl);
            break;
        case 0xA:
            if (ch.volume + xl <= 64) {
                ch.volume += xl;
                volumeFlag = true;
            }
            break;
        case 0xB:
            if (ch.volume - xl >= 0) {
                ch.volume -= xl;
                volumeFlag = true;
            }
            break;
        case 0xC:
            if (xl) {
                ch.cutCountdown = static_cast<std::uint8_t>(xl);
                ch.effect = Effect::noteCut;
            }
            break;
        case 0xF:
            restartFlag = true;
            break;
        default:
            break;
        }
        break;
    case 0xF:
        if (x < 32) {
            speed_ = tickCounter_ = static_cast<std::uint16_t>(x);
        } else {
            tempoStep_ = static_cast<std::uint16_t>(std::uint32_t{kTempoReload} * x / 1250);
        }
        break;
    default:
        break;
    }
    if (takesNote && p) {
        ch.period = p;
        frequencyFlag = restartFlag = true; // every sample of these modules is a one-shot
    }
    if (volumeFlag) writeVolume(c);
    if (frequencyFlag) writeFrequency(c);
    if (restartFlag && ch.sample >= 0)
        restart(c, samples_[ch.sample].cardStart + offset);
    else if (restartFlag)
        voices_[c].running = false;
}

void Preview::rowPass() {
    const std::size_t base = std::size_t{currentPattern_} * kPatternBytes + rowOffset_;
    lastRow_ = {orderPosition_, currentPattern_, rowOffset_ / kRowBytes};
    for (int c = 0; c < 4; ++c) {
        channels_[c].effect = Channel::Effect::none;
        processCell(c, patterns_.data() + base + 4 * c);
    }
    rowRead_ = true;
}

void Preview::tick() {
    for (int c = 0; c < 4; ++c)
        tickEffect(c);
    if (--tickCounter_ != 0) return;
    tickCounter_ = speed_;
    rowOffset_ = static_cast<std::uint16_t>(rowOffset_ + kRowBytes);
    if (rowOffset_ == kPatternBytes) {
        rowOffset_ = 0;
        if (++orderPosition_ == songLength_) orderPosition_ = 0;
        currentPattern_ = orders_[orderPosition_];
    }
    rowPass();
}

SongPosition Preview::nextRow() {
    rowRead_ = false;
    while (!rowRead_)
        tick();
    return lastRow_;
}

bool Preview::timerInterrupt() {
    const std::uint16_t before = tempoAccumulator_;
    tempoAccumulator_ = static_cast<std::uint16_t>(tempoAccumulator_ - tempoStep_);
    if (tempoStep_ <= before) return false;
    tempoAccumulator_ = static_cast<std::uint16_t>(tempoAccumulator_ + kTempoReload);
    return true;
}

std::array<double, 2> Preview::mixFrame(int onlyVoice) {
    std::array<double, 2> sum{};
    for (int c = 0; c < 4; ++c) {
        Voice& v = voices_[c];
        if (!v.running) continue;
        const std::uint32_t at = v.position >> 10;
        const double fraction = ((v.position & 0x3FF) >> 1) / 512.0;
        const double s0 = card_[at], s1 = card_[at + 1];
        const double value = (s0 + (s1 - s0) * fraction) * 256.0 * volumeGain(v.volume);
        if (onlyVoice < 0) {
            sum[0] += value * std::sqrt((15 - kPans[c]) / 15.0);
            sum[1] += value * std::sqrt(kPans[c] / 15.0);
        } else if (c == onlyVoice) {
            sum[0] += value;
        }
        v.position += v.frequency;
        if ((v.position >> 10) > v.end) {
            v.position = v.end << 10;
            v.running = false;
        }
    }
    return sum;
}

std::vector<std::int16_t> Preview::run(double seconds, int onlyVoice) {
    const std::size_t frames = static_cast<std::size_t>(seconds * kOutputRateHz);
    const int width = onlyVoice < 0 ? 2 : 1;
    const double scale = onlyVoice < 0 ? 0.5 : 1.0;
    std::vector<std::int16_t> out;
    out.reserve(frames * width);
    std::size_t done = 0;
    for (std::uint64_t interrupt = 1; done < frames; ++interrupt) {
        const std::size_t until =
            std::min(frames, static_cast<std::size_t>(interrupt * kInterruptSeconds * kOutputRateHz));
        for (; done < until; ++done) {
            const auto frame = mixFrame(onlyVoice);
            for (int i = 0; i < width; ++i) {
                out.push_back(
                    static_cast<std::int16_t>(std::clamp(std::lround(frame[i] * scale), -32768L, 32767L)));
            }
        }
        if (timerInterrupt()) {
            rowRead_ = false;
            tick();
            if (rowRead_) rowStarts_.push_back({lastRow_, done});
        }
    }
    return out;
}

std::vector<std::int16_t> Preview::render(double seconds) {
    return run(seconds, -1);
}
std::vector<std::int16_t> Preview::renderVoice(double seconds, int voice) {
    return run(seconds, voice);
}

} // namespace tools::modulegen
