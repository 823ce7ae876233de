#include "tests/dos/compare.h"

#include <fftw3.h>
#include <png.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace dosbox {

Picture readPng(const std::filesystem::path& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
    image.format = PNG_FORMAT_RGB;
    Picture p;
    p.width = int(image.width);
    p.height = int(image.height);
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr))
        throw std::runtime_error("cannot decode " + path.string() + ": " + image.message);
    return p;
}

std::optional<Picture> inVirtualPcTerms(const Picture& shot) {
    // DOSBox's own text mode picture: 80 columns of 8 or 9 dots, 400 lines.
    if (shot.height == 400) return std::nullopt;
    int across = shot.width == 320 ? 2 : 1;
    int down = shot.height == 200 || shot.height == 240 ? 2 : 1;
    if (shot.width * across != 640 || (shot.height * down != 480 && shot.height * down != 400)) return std::nullopt;
    std::uint8_t widened[256];
    std::fill(std::begin(widened), std::end(widened), 0);
    bool isDacValue[256] = {};
    for (int v = 0; v < 64; ++v) {
        isDacValue[v << 2 | v >> 4] = true;
        widened[v << 2 | v >> 4] = std::uint8_t((v * 255 + 31) / 63);
    }
    Picture out;
    out.width = shot.width * across;
    out.height = shot.height * down;
    out.rgb.resize(std::size_t(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const std::uint8_t* from = &shot.rgb[(std::size_t(y / down) * shot.width + x / across) * 3];
            std::uint8_t* to = &out.rgb[(std::size_t(y) * out.width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                if (!isDacValue[from[c]]) return std::nullopt;
                to[c] = widened[from[c]];
            }
        }
    }
    return out;
}

namespace {

std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), {}};
}

std::int16_t sample16(const std::uint8_t* p) { return std::int16_t(p[0] | p[1] << 8); }

Sound fromStereo16(const std::uint8_t* data, std::size_t bytes, std::uint32_t rateHz) {
    Sound s;
    s.rateHz = rateHz;
    s.mono.resize(bytes / 4);
    for (std::size_t i = 0; i < s.mono.size(); ++i)
        s.mono[i] = float(sample16(data + 4 * i) + sample16(data + 4 * i + 2)) / 65536.0f;
    return s;
}

std::uint32_t word32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

} // namespace

Sound readWav(const std::filesystem::path& path) {
    std::vector<std::uint8_t> b = readAll(path);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
        throw std::runtime_error(path.string() + " is not a WAV file");
    std::uint32_t rate = 0;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        std::uint32_t size = word32(&b[at + 4]);
        if (!std::memcmp(&b[at], "fmt ", 4) && size >= 16) {
            if (b[at + 8 + 2] != 2 || b[at + 8 + 14] != 16)
                throw std::runtime_error(path.string() + " is not 16-bit stereo");
            rate = word32(&b[at + 8 + 4]);
        }
        if (!std::memcmp(&b[at], "data", 4)) {
            std::size_t bytes = std::min<std::size_t>(size, b.size() - at - 8);
            return fromStereo16(&b[at + 8], bytes, rate);
        }
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error(path.string() + " has no data chunk");
}

std::vector<double> envelope(const Sound& s, std::size_t blockSamples) {
    std::vector<double> env(s.mono.size() / blockSamples);
    for (std::size_t b = 0; b < env.size(); ++b) {
        double sum = 0;
        for (std::size_t i = 0; i < blockSamples; ++i) {
            double v = s.mono[b * blockSamples + i];
            sum += v * v;
        }
        env[b] = std::sqrt(sum / double(blockSamples));
    }
    return env;
}

namespace {

double pearson(std::span<const double> a, std::span<const double> b) {
    std::size_t n = std::min(a.size(), b.size());
    if (n < 2) return 0;
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= double(n);
    mb /= double(n);
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

} // namespace

Alignment align(std::span<const double> a, std::span<const double> b, long minLag, long maxLag) {
    Alignment best{minLag, -2};
    for (long lag = minLag; lag <= maxLag; ++lag) {
        // a[i] against b[i + lag], over the indices both have.
        long aFirst = std::max(0L, -lag);
        long aEnd = std::min(long(a.size()), long(b.size()) - lag);
        if (aEnd - aFirst < 2) continue;
        double c = pearson(a.subspan(std::size_t(aFirst), std::size_t(aEnd - aFirst)),
                           b.subspan(std::size_t(aFirst + lag), std::size_t(aEnd - aFirst)));
        if (c > best.correlation) best = {lag, c};
    }
    return best;
}

namespace {

constexpr std::size_t kWindow = 16384;

// The average power spectrum of windows of s from `start` over `samples`.
std::vector<double> averageSpectrum(const Sound& s, std::size_t start, std::size_t samples) {
    std::vector<double> power(kWindow / 2 + 1, 0.0);
    double* in = fftw_alloc_real(kWindow);
    fftw_complex* out = fftw_alloc_complex(kWindow / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(int(kWindow), in, out, FFTW_ESTIMATE);
    for (std::size_t at = start; at + kWindow <= start + samples && at + kWindow <= s.mono.size(); at += kWindow / 2) {
        for (std::size_t i = 0; i < kWindow; ++i) {
            double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(kWindow - 1));
            in[i] = s.mono[at + i] * hann;
        }
        fftw_execute(plan);
        for (std::size_t k = 0; k < power.size(); ++k) power[k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return power;
}

// The spectrum on a log frequency axis, one point a cent from `lowHz`, as log power.
std::vector<double> onCents(const std::vector<double>& power, std::uint32_t rateHz, double lowHz, int cents) {
    std::vector<double> out(static_cast<std::size_t>(cents));
    double binHz = double(rateHz) / double(kWindow);
    for (int c = 0; c < cents; ++c) {
        double bin = lowHz * std::pow(2.0, c / 1200.0) / binHz;
        auto k = std::size_t(bin);
        double f = bin - double(k);
        double p = k + 1 < power.size() ? power[k] * (1 - f) + power[k + 1] * f : 0;
        out[std::size_t(c)] = std::log(1e-12 + p);
    }
    return out;
}

} // namespace

double pitchShiftCents(const Sound& a, std::size_t aStart, const Sound& b, std::size_t bStart, std::size_t samples,
                       double rangeCents) {
    constexpr double kLowHz = 100;
    constexpr int kSpan = 6 * 1200; // six octaves: 100 Hz to 6.4 kHz
    int range = int(std::ceil(rangeCents));
    std::vector<double> sa = onCents(averageSpectrum(a, aStart, samples), a.rateHz, kLowHz, kSpan + 2 * range);
    std::vector<double> sb = onCents(averageSpectrum(b, bStart, samples), b.rateHz, kLowHz, kSpan + 2 * range);
    // b's spectrum shifted down by s cents lines up with a's when b is s cents higher.
    std::span<const double> ref(sa.data() + range, std::size_t(kSpan));
    auto score = [&](int s) {
        return pearson(ref, std::span<const double>(sb.data() + range + s, std::size_t(kSpan)));
    };
    int best = -range;
    for (int s = -range; s <= range; ++s)
        if (score(s) > score(best)) best = s;
    // A parabola through the best shift and its neighbours gives the fraction of a cent.
    if (best == -range || best == range) return best;
    double l = score(best - 1), m = score(best), r = score(best + 1);
    double d = l - 2 * m + r;
    return d != 0 ? best + 0.5 * (l - r) / d : best;
}

Span audibleSpan(std::span<const double> env, double fraction) {
    double loudest = env.empty() ? 0 : *std::max_element(env.begin(), env.end());
    Span s;
    bool found = false;
    for (std::size_t i = 0; i < env.size(); ++i) {
        if (env[i] <= loudest * fraction) continue;
        if (!found) s.first = i;
        s.last = i;
        found = true;
    }
    return s;
}

Finished runCommand(const std::string& command) {
    Finished f;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return f;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) f.output.append(buffer, n);
    int status = pclose(pipe);
    f.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

} // namespace dosbox
