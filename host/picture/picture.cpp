#include "host/picture/picture.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numbers>
#include <sched.h>
#include <thread>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELQUIST_AVX2 1
#endif

namespace host {

namespace {

// Frame values to the tube's light, and light back to output values: tables, because the CRT look
// converts every channel of every pixel both ways.
const std::array<float, 256>& lightOf() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v) t[std::size_t(v)] = std::pow(float(v) / 255.0f, crt::kTubeGamma);
        return t;
    }();
    return table;
}

// Light back to output values goes by the light's floating-point bits: its exponent and the top
// ten bits of its fraction, so steps of under a thousandth of the light (a tenth of an output
// level at most) at every brightness, in a table small enough for the processor's nearest cache.
// Light below the darkest step, 2^-20, is black at the display's gamma.
constexpr std::uint32_t kDarkestLight = 0x35800000; // 2^-20
constexpr int kFractionDropped = 13;

std::uint32_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }

const std::vector<std::uint8_t>& valueOfLight() {
    static const std::vector<std::uint8_t> table = [] {
        std::size_t steps = ((bitsOf(1.0f) - kDarkestLight) >> kFractionDropped) + 1;
        std::vector<std::uint8_t> t(steps);
        for (std::size_t i = 0; i < steps; ++i) {
            // Each step's middle, but for the last, which holds only 1.
            std::uint32_t bits = kDarkestLight + std::uint32_t(i << kFractionDropped) +
                                 (i + 1 < steps ? 1u << (kFractionDropped - 1) : 0);
            double light = std::bit_cast<float>(bits);
            t[i] = std::uint8_t(std::lround(255.0 * std::pow(light, 1.0 / crt::kDisplayGamma)));
        }
        return t;
    }();
    return table;
}

// The table's step of light `v`, clamped to the table.
int stepOf(float v) {
    const float darkest = std::bit_cast<float>(kDarkestLight);
    v = v > darkest ? v : darkest;
    v = v < 1.0f ? v : 1.0f;
    return int((bitsOf(v) - kDarkestLight) >> kFractionDropped);
}

// The loops over every value of the picture also in a version for processors with 256-bit vectors,
// chosen when the program starts. Without fused multiply-adds, which these processors may lack, it
// computes the same values as the other.
#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_ADDRESS__)
#define VELQUIST_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define VELQUIST_WIDE_VECTORS
#endif

int clampIndex(double i, int size) { return std::clamp(int(i), 0, size - 1); }

// Whether this processor has AVX2, whose lane permutes the CRT look's widest loops use.
bool hasAvx2() {
#ifdef VELQUIST_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

} // namespace

// Each scan line lies on whole output rows (a line of a 480-line frame on two or three rows at
// 1080), so that every line has a dark row and no beat between the lines and the rows washes them
// out. A row lies on the line its centre falls in: row r on line floor(((2r + 1) lines + 1/2) / 2
// height). The half keeps a centre off the edge between two lines, where rounding would choose.
int crt::lineOfRow(int row, int lines, int height) {
    return int((std::int64_t(4 * row + 2) * lines + 1) / (std::int64_t(4) * height));
}

int crt::firstRowOf(int line, int lines, int height) {
    std::int64_t above = std::int64_t(4) * line * height - 2 * std::int64_t(lines) - 1;
    return above <= 0 ? 0 : int((above + 4 * std::int64_t(lines) - 1) / (4 * std::int64_t(lines)));
}

// The beam rises along a half cosine from the gap above the line to its peak on the middle row
// (the upper of two) and falls along another to the line's last row, at 1 - depth of the peak,
// where it meets the next line. Each half's rows sum to half their count in swing, so the line's
// rows average to 1 - depth / 2 whatever their number: divided by that, the lines keep the frame's
// light at every size.
float crt::beamOnRow(int row, int rows, float depth) {
    if (rows < 2) return 1;
    int peak = (rows - 1) / 2;
    double t = row <= peak ? double(row + 1) / (peak + 1) : double(rows - 1 - row) / (rows - 1 - peak);
    double light = 1 - depth + depth * (1 - std::cos(std::numbers::pi * t)) / 2;
    return float(light / (1 - depth / 2));
}

std::optional<Look> lookNamed(std::string_view name) {
    for (Look look : {Look::sharp, Look::smooth, Look::crt})
        if (name == nameOf(look)) return look;
    return std::nullopt;
}

const char* nameOf(Look look) {
    switch (look) {
    case Look::sharp: return "sharp";
    case Look::smooth: return "smooth";
    case Look::crt: return "crt";
    }
    return "?";
}

Rect fourByThreeIn(int width, int height) {
    Rect r;
    if (std::int64_t(width) * 3 >= std::int64_t(height) * 4) {
        r.height = height;
        r.width = int((std::int64_t(height) * 4 + 1) / 3);
    } else {
        r.width = width;
        r.height = int((std::int64_t(width) * 3 + 2) / 4);
    }
    r.x = (width - r.width) / 2;
    r.y = (height - r.height) / 2;
    return r;
}

void PictureRenderer::prepare(const pc::Frame& f, Look look, int width, int height, bool planar) {
    if (f.width == frameWidth_ && f.height == frameHeight_ && width == width_ && height == height_ && look == look_ &&
        planar == planar_)
        return;
    planar_ = planar;
    frameWidth_ = f.width;
    frameHeight_ = f.height;
    width_ = width;
    height_ = height;
    look_ = look;
    copies_ = look != Look::crt && width == f.width && height == f.height;

    // For an output pixel centred at source coordinate p, scaled by `scale`, in a line of `size`:
    // sharp takes the source pixel it lies in and blends the next by the share of it that it covers;
    // smooth is bilinear between the two source pixels whose centres are nearest.
    auto sharp = [](double p, double scale, int size) {
        double b = p + 0.5 / scale;
        double i = std::floor(b);
        float t = float(std::clamp((b - i) * scale, 0.0, 1.0));
        return Tap{clampIndex(i - 1, size), clampIndex(i, size), 1 - t, t};
    };
    auto linear = [](double p, int size) {
        double q = p - 0.5;
        double i = std::floor(q);
        float t = float(q - i);
        return Tap{clampIndex(i, size), clampIndex(i + 1, size), 1 - t, t};
    };
    double scaleX = double(width) / f.width, scaleY = double(height) / f.height;
    columns_.resize(std::size_t(width));
    for (int x = 0; x < width; ++x) {
        double p = (x + 0.5) / scaleX;
        columns_[std::size_t(x)] = look == Look::smooth ? linear(p, f.width) : sharp(p, scaleX, f.width);
    }
    rows_.resize(std::size_t(height));
    for (int y = 0; y < height; ++y) {
        double p = (y + 0.5) / scaleY;
        if (look == Look::sharp) {
            rows_[std::size_t(y)] = sharp(p, scaleY, f.height);
        } else if (look == Look::smooth) {
            rows_[std::size_t(y)] = linear(p, f.height);
        } else if (height < f.height) {
            rows_[std::size_t(y)] = sharp(p, scaleY, f.height); // fewer rows than lines: no room for the lines
        } else {
            // Each row shows its line, lit for its place among the line's rows. Below two rows a
            // line some lines would have no gap and the rest would beat against them: flat there.
            int line = crt::lineOfRow(y, f.height, height), first = crt::firstRowOf(line, f.height, height);
            int count = crt::firstRowOf(line + 1, f.height, height) - first;
            float depth = height >= 2 * f.height ? crt::kScanDepth : 0.0f;
            rows_[std::size_t(y)] =
                Tap{line, std::min(line + 1, f.height - 1), crt::beamOnRow(y - first, count, depth), 0};
        }
    }
    if (look != Look::crt) return;

    // An aperture grille of red, green and blue stripes one output pixel wide, faded out below
    // twice the frame's width, where it would only tint the frame's own pixels. Its stripes
    // average to one, and the lines take all the light but the glow's share.
    float depth = crt::kMaskDepth * float(std::clamp(scaleX - 1.0, 0.0, 1.0));
    float share = crt::kBrightness * (1 - crt::kGlow) / (1 - depth * 2 / 3);
    std::size_t n = std::size_t(width) * 3;
    auto sourceIndex = [&](int column, int c) { return planar ? c * f.width + column : column * 3 + c; };
    for (auto* v : {&firstOf_, &secondOf_, &glowOf_}) v->resize(n);
    for (auto* v : {&firstWeightOf_, &secondWeightOf_}) v->resize(n);
    for (int x = 0; x < width; ++x) {
        const Tap& t = columns_[std::size_t(x)];
        int glowColumn = clampIndex(std::floor((x + 0.5) / scaleX), f.width);
        for (int c = 0; c < 3; ++c) {
            std::size_t i = planar ? std::size_t(c) * width + std::size_t(x) : std::size_t(x) * 3 + std::size_t(c);
            float mask = (x % 3 == c ? 1.0f : 1.0f - depth) * share;
            firstOf_[i] = sourceIndex(t.first, c);
            secondOf_[i] = sourceIndex(t.second, c);
            firstWeightOf_[i] = t.firstWeight * mask;
            secondWeightOf_[i] = t.secondWeight * mask;
            glowOf_[i] = sourceIndex(glowColumn, c);
        }
    }
    prepareBlocks();
}

// Eight output columns take their source values from at most eight source pixels in a row when
// the picture is widened by a third or more: one vector of the row's light per block, permuted.
void PictureRenderer::prepareBlocks() {
    blocks_.clear();
    if (!planar_ || !hasAvx2()) return;
    for (int x = 0; x + 8 <= width_; x += 8) {
        Block b;
        b.first = firstOf_[std::size_t(x)];
        b.glow = glowOf_[std::size_t(x)];
        for (int k = 0; k < 8; ++k) {
            std::size_t i = std::size_t(x + k);
            b.firstLanes[std::size_t(k)] = firstOf_[i] - b.first;
            b.secondLanes[std::size_t(k)] = secondOf_[i] - b.first;
            b.glowLanes[std::size_t(k)] = glowOf_[i] - b.glow;
        }
        for (int lane : {b.firstLanes[7], b.secondLanes[7], b.glowLanes[7]})
            if (lane > 7) {
                blocks_.clear();
                return;
            }
        blocks_.push_back(b);
    }
}

void PictureRenderer::resampleRow(const pc::Frame& f, int y, float* out) const {
    const std::uint8_t* src = f.rgb.data() + std::size_t(y) * f.width * 3;
    for (int x = 0; x < width_; ++x) {
        const Tap& t = columns_[std::size_t(x)];
        const std::uint8_t* a = src + t.first * 3;
        const std::uint8_t* b = src + t.second * 3;
        for (int c = 0; c < 3; ++c) out[x * 3 + c] = float(a[c]) * t.firstWeight + float(b[c]) * t.secondWeight;
    }
}

namespace {

VELQUIST_WIDE_VECTORS
void blendTaps(const float* __restrict src, const int* __restrict first, const float* __restrict a,
               const int* __restrict second, const float* __restrict b, float* __restrict out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = src[first[i]] * a[i] + src[second[i]] * b[i];
}

VELQUIST_WIDE_VECTORS
void gather(const float* __restrict src, const int* __restrict index, float* __restrict out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = src[index[i]];
}

} // namespace

#ifdef VELQUIST_AVX2
// blendTaps and gather on one channel's row, eight columns a block, in the same arithmetic.
__attribute__((target("avx2"))) void PictureRenderer::blendBlocks(const float* src, const Block* blocks,
                                                                  std::size_t count, const float* a, const float* b,
                                                                  float* out) {
    for (std::size_t j = 0; j < count; ++j) {
        const Block& block = blocks[j];
        __m256 light = _mm256_loadu_ps(src + block.first);
        __m256 first = _mm256_permutevar8x32_ps(
            light, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.firstLanes.data())));
        __m256 second = _mm256_permutevar8x32_ps(
            light, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.secondLanes.data())));
        __m256 blend = _mm256_add_ps(_mm256_mul_ps(first, _mm256_loadu_ps(a + 8 * j)),
                                     _mm256_mul_ps(second, _mm256_loadu_ps(b + 8 * j)));
        _mm256_storeu_ps(out + 8 * j, blend);
    }
}

__attribute__((target("avx2"))) void PictureRenderer::gatherBlocks(const float* src, const Block* blocks,
                                                                   std::size_t count, float* out) {
    for (std::size_t j = 0; j < count; ++j) {
        const Block& block = blocks[j];
        __m256 glow = _mm256_loadu_ps(src + block.glow);
        _mm256_storeu_ps(out + 8 * j,
                         _mm256_permutevar8x32_ps(
                             glow, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.glowLanes.data()))));
    }
}
#else
void PictureRenderer::blendBlocks(const float*, const Block*, std::size_t, const float*, const float*, float*) {}
void PictureRenderer::gatherBlocks(const float*, const Block*, std::size_t, float*) {}
#endif

// A scan line's light resampled across and through the grille, from the frame's light.
void PictureRenderer::lineThroughGrille(int y, float* out) const {
    const float* light = light_.data() + std::size_t(y) * frameWidth_ * 3;
    const float *a = firstWeightOf_.data(), *b = secondWeightOf_.data();
    const int *first = firstOf_.data(), *second = secondOf_.data();
    std::size_t width = std::size_t(width_);
    if (blocks_.empty()) {
        blendTaps(light, first, a, second, b, out, 3 * width);
        return;
    }
    for (std::size_t c = 0, row = 0, done = blocks_.size() * 8; c < 3; ++c, row += width) {
        blendBlocks(light + c * std::size_t(frameWidth_), blocks_.data(), blocks_.size(), a + row, b + row, out + row);
        std::size_t rest = row + done;
        blendTaps(light, first + rest, a + rest, second + rest, b + rest, out + rest, width - done);
    }
}

// The glow under an output row, from the glow of source row `y`.
void PictureRenderer::glowUnder(int y, float* out) const {
    const float* glow = glow_.data() + std::size_t(y) * frameWidth_ * 3;
    std::size_t width = std::size_t(width_);
    if (blocks_.empty()) {
        gather(glow, glowOf_.data(), out, 3 * width);
        return;
    }
    for (std::size_t c = 0, row = 0, done = blocks_.size() * 8; c < 3; ++c, row += width) {
        gatherBlocks(glow + c * std::size_t(frameWidth_), blocks_.data(), blocks_.size(), out + row);
        gather(glow, glowOf_.data() + row + done, out + row + done, width - done);
    }
}

namespace {

// The processors this process may run on (as taskset or a container's limit leaves it), which may
// be fewer than the machine has: more threads than that only take turns.
int processorsToRunOn() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return int(std::thread::hardware_concurrency());
}

} // namespace

// A renderer's threads for the drawing's bands, kept from frame to frame, so that a frame's three
// passes do not each start and end threads of their own.
class BandThreads {
  public:
    explicit BandThreads(int threads) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this, i] { serve(i + 1); });
    }
    ~BandThreads() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        start_.notify_all();
    }
    int size() const { return int(threads_.size()) + 1; }

    // Runs band(0) here and band(1) to band(size() - 1) on the threads, and returns when all have.
    void run(const std::function<void(int)>& band) {
        {
            std::lock_guard lock(mutex_);
            band_ = &band;
            pending_ = int(threads_.size());
            ++job_;
        }
        start_.notify_all();
        band(0);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
    }

  private:
    void serve(int index) {
        for (std::uint64_t served = 0;;) {
            const std::function<void(int)>* band;
            {
                std::unique_lock lock(mutex_);
                start_.wait(lock, [&] { return stopping_ || job_ != served; });
                if (stopping_) return;
                served = job_;
                band = band_;
            }
            (*band)(index);
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(int)>* band_ = nullptr;
    int pending_ = 0;
    std::uint64_t job_ = 0;
    bool stopping_ = false;
    std::vector<std::jthread> threads_; // last, so that they end before the rest goes
};

PictureRenderer::PictureRenderer() = default;
PictureRenderer::~PictureRenderer() = default;

// Up to eight threads, one for each processor this process may run on; none on one.
BandThreads* PictureRenderer::threads() {
    static const int kThreads = std::clamp(processorsToRunOn(), 1, 8);
    if (!threads_ && kThreads > 1) threads_ = std::make_unique<BandThreads>(kThreads - 1);
    return threads_.get();
}

namespace {

// Runs `work(first, end)` over bands of [0, count) on `threads`, or at once for small jobs or
// without them.
template <typename Work> void inBands(BandThreads* threads, int count, std::size_t cost, Work&& work) {
    int bands = threads && cost >= 200'000 ? std::min(threads->size(), count) : 1;
    if (bands <= 1) {
        work(0, count);
        return;
    }
    threads->run([&](int b) {
        if (b < bands) work(count * b / bands, count * (b + 1) / bands);
    });
}

} // namespace

namespace {

// A row's light (with two pixels more on each side), its pixels `stride` values apart, blurred
// across, 1 4 6 4 1.
VELQUIST_WIDE_VECTORS
void blurAcross(const float* __restrict r, std::ptrdiff_t stride, float* __restrict out, std::size_t n) {
    for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(n); ++i)
        out[i] = r[i - 2 * stride] + 4 * r[i - stride] + 6 * r[i] + 4 * r[i + stride] + r[i + 2 * stride];
}

// Three rows blurred across, blurred down, 1 2 1, as the glow's share of the light.
VELQUIST_WIDE_VECTORS
void blurDown(const float* __restrict above, const float* __restrict at, const float* __restrict below,
              float* __restrict out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = (above[i] + 2 * at[i] + below[i]) * (crt::kBrightness * crt::kGlow / 64);
}

} // namespace

// The glow: the frame's light blurred by a 5x3 binomial kernel (1 4 6 4 1 across, 1 2 1 down),
// clamped at the edges, scaled by its share of the light.
void PictureRenderer::blurForGlow(const pc::Frame& f) {
    const auto& light = lightOf();
    int w = f.width, h = f.height;
    std::size_t line = std::size_t(w) * 3;
    // A block reads a vector from its first source value, up to seven values past the last row.
    light_.resize(line * h + 7);
    across_.resize(line * h);
    glow_.resize(line * h + 7);
    inBands(threads(), h, line * h, [&](int first, int end) {
        // The row's light, kept for the lines, with its edge pixels repeated twice on each side,
        // then blurred across: its pixels side by side, or each channel's row apart.
        std::vector<float> row(line + 12);
        for (int y = first; y < end; ++y) {
            const std::uint8_t* src = f.rgb.data() + std::size_t(y) * line;
            float* kept = light_.data() + std::size_t(y) * line;
            float* across = across_.data() + std::size_t(y) * line;
            if (!planar_) {
                for (std::size_t i = 0; i < line; ++i) kept[i] = light[src[i]];
                std::copy_n(kept, line, row.data() + 6);
                for (int c = 0; c < 6; ++c) {
                    row[std::size_t(c)] = row[6 + std::size_t(c % 3)];
                    row[line + 6 + std::size_t(c)] = row[line + 3 + std::size_t(c % 3)];
                }
                blurAcross(row.data() + 6, 3, across, line);
                continue;
            }
            for (std::size_t c = 0; c < 3; ++c) {
                float* channel = kept + c * std::size_t(w);
                for (std::size_t x = 0; x < std::size_t(w); ++x) channel[x] = light[src[x * 3 + c]];
                float* padded = row.data() + c * std::size_t(w + 4);
                std::copy_n(channel, w, padded + 2);
                padded[0] = padded[1] = padded[2];
                padded[w + 2] = padded[w + 3] = padded[w + 1];
                blurAcross(padded + 2, 1, across + c * std::size_t(w), std::size_t(w));
            }
        }
    });
    inBands(threads(), h, line * h, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const float* above = across_.data() + std::size_t(std::max(y - 1, 0)) * line;
            const float* at = across_.data() + std::size_t(y) * line;
            const float* below = across_.data() + std::size_t(std::min(y + 1, h - 1)) * line;
            blurDown(above, at, below, glow_.data() + std::size_t(y) * line, line);
        }
    });
}

namespace {

// The inner loops of an output row, on arrays that do not overlap, so that they vectorise.
void blendRows(const float* __restrict upper, const float* __restrict lower, float a, float b,
               std::uint8_t* __restrict out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(upper[i] * a + lower[i] * b + 0.5f);
}

// The CRT's light of each channel of an output row: its line's light through the grille, times
// the row's share of it (two lines blended where there are fewer rows than lines), with the glow
// added, as a step of the table that gives its output value.
VELQUIST_WIDE_VECTORS
void lightOfRow(const float* __restrict upper, float a, const float* __restrict glow, int* __restrict step,
                std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) { step[i] = stepOf(upper[i] * a + glow[i]); }
}

VELQUIST_WIDE_VECTORS
void lightOfRows(const float* __restrict upper, float a, const float* __restrict lower, float b,
                 const float* __restrict glow, int* __restrict step, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) { step[i] = stepOf(upper[i] * a + lower[i] * b + glow[i]); }
}

// Output values from the table's steps; apart, so that the stores, which may alias anything, do
// not make the compiler load the table's address again for every value. Most of the show lies on
// black, whose light is the darkest step: a run of those is black at once.
VELQUIST_WIDE_VECTORS
void encodeRow(const int* __restrict step, const std::uint8_t* __restrict table, std::uint8_t* __restrict out,
               std::size_t n) {
    constexpr std::size_t kRun = 16;
    std::size_t i = 0;
    for (; i + kRun <= n; i += kRun) {
        int lit = 0;
        for (std::size_t k = 0; k < kRun; ++k) lit |= step[i + k];
        if (lit == 0)
            std::fill_n(out + i, kRun, table[0]);
        else
            for (std::size_t k = 0; k < kRun; ++k) out[i + k] = table[step[i + k]];
    }
    for (; i < n; ++i) out[i] = table[step[i]];
}

} // namespace

bool PictureRenderer::drawable(const pc::Frame& f) const {
    return f.width > 0 && f.height > 0 && f.rgb.size() >= std::size_t(f.width) * f.height * 3;
}

void PictureRenderer::drawRow(const pc::Frame& f, int y, Band& band, std::uint8_t* out) const {
    std::size_t n = std::size_t(width_) * 3;
    if (copies_) {
        std::copy_n(f.rgb.data() + std::size_t(y) * n, n, out);
        return;
    }
    bool crt = look_ == Look::crt;
    if (band.upper.size() != n) {
        band = Band{};
        for (auto* v : {&band.upper, &band.lower, &band.glow}) v->resize(n);
        band.step.resize(crt ? n : 0);
    }
    auto fill = [&](int row, std::vector<float>& into) {
        if (crt)
            lineThroughGrille(row, into.data());
        else
            resampleRow(f, row, into.data());
    };
    const Tap& r = rows_[std::size_t(y)];
    if (band.upperRow != r.first) {
        if (band.lowerRow == r.first) {
            std::swap(band.upper, band.lower);
            std::swap(band.upperRow, band.lowerRow);
        } else {
            fill(r.first, band.upper);
            band.upperRow = r.first;
        }
    }
    bool blends = r.secondWeight != 0;
    if (blends && band.lowerRow != r.second) {
        fill(r.second, band.lower);
        band.lowerRow = r.second;
    }
    if (!crt) {
        blendRows(band.upper.data(), blends ? band.lower.data() : band.upper.data(), r.firstWeight, r.secondWeight, out,
                  n);
        return;
    }
    double scaleY = double(height_) / f.height;
    if (int g = clampIndex(std::floor((y + 0.5) / scaleY), f.height); g != band.glowRow) {
        band.glowRow = g;
        glowUnder(g, band.glow.data());
    }
    if (blends) // fewer rows than lines: two lines blended, no scan lines
        lightOfRows(band.upper.data(), r.firstWeight, band.lower.data(), r.secondWeight, band.glow.data(),
                    band.step.data(), n);
    else
        lightOfRow(band.upper.data(), r.firstWeight, band.glow.data(), band.step.data(), n);
    encodeRow(band.step.data(), valueOfLight().data(), out, n);
}

void PictureRenderer::render(const pc::Frame& f, Look look, int width, int height, std::uint8_t* rgb,
                             std::size_t pitch) {
    if (width <= 0 || height <= 0) return;
    if (!drawable(f)) {
        for (int y = 0; y < height; ++y) std::fill_n(rgb + std::size_t(y) * pitch, std::size_t(width) * 3, 0);
        return;
    }
    prepare(f, look, width, height, false);
    if (look == Look::crt) blurForGlow(f);
    std::size_t n = std::size_t(width) * 3;
    inBands(threads(), height, n * height, [&](int first, int end) {
        Band band;
        for (int y = first; y < end; ++y) drawRow(f, y, band, rgb + std::size_t(y) * pitch);
    });
}

namespace {

std::uint8_t lumaOf(const std::uint8_t* __restrict p) {
    return std::uint8_t(16 + ((47 * p[0] + 157 * p[1] + 16 * p[2] + 128) >> 8));
}

// Two rows of pixels: their luma, and the colour differences of each 2x2 block.
void convertRowPair(const std::uint8_t* __restrict top, std::size_t pitch, std::uint8_t* __restrict y,
                    std::size_t lumaPitch, std::uint8_t* __restrict cb, std::uint8_t* __restrict cr, int blocks) {
    const std::uint8_t* bottom = top + pitch;
    for (int x = 0; x < blocks; ++x) {
        const std::uint8_t* a = top + 6 * x;
        const std::uint8_t* b = bottom + 6 * x;
        y[2 * x] = lumaOf(a);
        y[2 * x + 1] = lumaOf(a + 3);
        y[lumaPitch + 2 * x] = lumaOf(b);
        y[lumaPitch + 2 * x + 1] = lumaOf(b + 3);
        int r = a[0] + a[3] + b[0] + b[3], g = a[1] + a[4] + b[1] + b[4], bl = a[2] + a[5] + b[2] + b[5];
        cb[x] = std::uint8_t(128 + ((-26 * r - 86 * g + 112 * bl + 512) >> 10));
        cr[x] = std::uint8_t(128 + ((112 * r - 102 * g - 10 * bl + 512) >> 10));
    }
}

// The same from rows of red, green and blue apart, as the CRT look draws them for the encoder:
// loops the compiler turns into vector instructions.
VELQUIST_WIDE_VECTORS
void convertPlanarRowPair(const std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom, std::size_t plane,
                          std::uint8_t* __restrict y, std::size_t lumaPitch, std::uint8_t* __restrict cb,
                          std::uint8_t* __restrict cr, int blocks) {
    for (const std::uint8_t* rgb : {top, bottom}) {
        const std::uint8_t* __restrict r = rgb;
        const std::uint8_t* __restrict g = rgb + plane;
        const std::uint8_t* __restrict b = rgb + 2 * plane;
        for (int x = 0; x < 2 * blocks; ++x)
            y[x] = std::uint8_t(16 + ((47 * r[x] + 157 * g[x] + 16 * b[x] + 128) >> 8));
        y += lumaPitch;
    }
    const std::uint8_t *r0 = top, *g0 = top + plane, *b0 = top + 2 * plane;
    const std::uint8_t *r1 = bottom, *g1 = bottom + plane, *b1 = bottom + 2 * plane;
    for (int x = 0; x < blocks; ++x) {
        int r = r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1];
        int g = g0[2 * x] + g0[2 * x + 1] + g1[2 * x] + g1[2 * x + 1];
        int bl = b0[2 * x] + b0[2 * x + 1] + b1[2 * x] + b1[2 * x + 1];
        cb[x] = std::uint8_t(128 + ((-26 * r - 86 * g + 112 * bl + 512) >> 10));
        cr[x] = std::uint8_t(128 + ((112 * r - 102 * g - 10 * bl + 512) >> 10));
    }
}

} // namespace

// BT.709's matrix in video range, scaled by 256: Y' = 16 + (47 R + 157 G + 16 B) / 256, and the
// colour differences from the average of each 2x2 block.
void rgbToYuv420(const std::uint8_t* rgb, int width, int height, std::vector<std::uint8_t>& yuv) {
    std::size_t luma = std::size_t(width) * height, chroma = luma / 4;
    yuv.resize(luma + 2 * chroma);
    std::uint8_t* y = yuv.data();
    std::uint8_t* cb = y + luma;
    std::uint8_t* cr = cb + chroma;
    int halfWidth = width / 2;
    for (int pair = 0; pair < height / 2; ++pair)
        convertRowPair(rgb + std::size_t(2 * pair) * width * 3, std::size_t(width) * 3,
                       y + std::size_t(2 * pair) * width, std::size_t(width), cb + std::size_t(pair) * halfWidth,
                       cr + std::size_t(pair) * halfWidth, halfWidth);
}

void PictureRenderer::renderFitted(const pc::Frame& f, Look look, int width, int height,
                                   std::vector<std::uint8_t>& rgb) {
    rgb.resize(std::size_t(width) * height * 3);
    Rect r = fourByThreeIn(width, height);
    std::size_t pitch = std::size_t(width) * 3;
    // Black bars where the rectangle leaves room.
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = rgb.data() + std::size_t(y) * pitch;
        if (y < r.y || y >= r.y + r.height) {
            std::fill_n(row, pitch, 0);
        } else {
            std::fill_n(row, std::size_t(r.x) * 3, 0);
            std::fill(row + std::size_t(r.x + r.width) * 3, row + pitch, 0);
        }
    }
    render(f, look, r.width, r.height, rgb.data() + std::size_t(r.y) * pitch + std::size_t(r.x) * 3, pitch);
}

void PictureRenderer::renderFittedYuv420(const pc::Frame& f, Look look, int width, int height,
                                         std::vector<std::uint8_t>& yuv) {
    std::size_t luma = std::size_t(width) * height, chroma = luma / 4;
    yuv.resize(luma + 2 * chroma);
    Rect r = fourByThreeIn(width, height);
    bool drawing = r.width > 0 && r.height > 0 && drawable(f);
    // The CRT look draws each row's reds, greens and blues apart, which the conversion takes in
    // whole vectors; the others draw pixels.
    bool planar = look == Look::crt;
    if (drawing) {
        prepare(f, look, r.width, r.height, planar);
        if (look == Look::crt) blurForGlow(f);
    }
    std::uint8_t* y = yuv.data();
    std::uint8_t* cb = y + luma;
    std::uint8_t* cr = cb + chroma;
    std::size_t pitch = std::size_t(width) * 3, inside = std::size_t(r.width);
    int halfWidth = width / 2;
    inBands(threads(), height / 2, luma * 3, [&](int first, int end) {
        // Two rows of the picture, black where the rectangle leaves room.
        std::vector<std::uint8_t> rows(2 * pitch, 0), drawn(planar ? 3 * inside : 0);
        Band band;
        for (int pair = first; pair < end; ++pair) {
            for (int k = 0; k < 2; ++k) {
                int row = 2 * pair + k;
                std::uint8_t* out = rows.data() + std::size_t(k) * pitch;
                bool in = drawing && row >= r.y && row < r.y + r.height;
                if (!planar) {
                    if (in)
                        drawRow(f, row - r.y, band, out + std::size_t(r.x) * 3);
                    else
                        std::fill_n(out + std::size_t(r.x) * 3, inside * 3, 0);
                    continue;
                }
                if (in) drawRow(f, row - r.y, band, drawn.data());
                for (std::size_t c = 0; c < 3; ++c) {
                    std::uint8_t* plane = out + c * std::size_t(width) + std::size_t(r.x);
                    if (in)
                        std::copy_n(drawn.data() + c * inside, inside, plane);
                    else
                        std::fill_n(plane, inside, 0);
                }
            }
            std::uint8_t* lumaRows = y + std::size_t(2 * pair) * width;
            std::uint8_t* blueDifference = cb + std::size_t(pair) * halfWidth;
            std::uint8_t* redDifference = cr + std::size_t(pair) * halfWidth;
            if (planar)
                convertPlanarRowPair(rows.data(), rows.data() + pitch, std::size_t(width), lumaRows, std::size_t(width),
                                     blueDifference, redDifference, halfWidth);
            else
                convertRowPair(rows.data(), pitch, lumaRows, std::size_t(width), blueDifference, redDifference,
                               halfWidth);
        }
    });
}

} // namespace host
