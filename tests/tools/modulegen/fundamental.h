#pragma once
// The fundamental of a stretch of mono audio, by normalised autocorrelation: the lag of the first
// strong peak within the allowed range, then the peak near the largest multiple of that lag that still
// leaves two thirds of the stretch to correlate, refined by a parabola and divided by the multiple.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace velquist::test {

inline double correlationAt(std::span<const double> x, int lag) {
    double sum = 0.0, e0 = 0.0, e1 = 0.0;
    for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < x.size(); ++i) {
        sum += x[i] * x[i + lag];
        e0 += x[i] * x[i];
        e1 += x[i + lag] * x[i + lag];
    }
    return e0 > 0.0 && e1 > 0.0 ? sum / std::sqrt(e0 * e1) : 0.0;
}

// The lag of the highest correlation within [lo, hi], refined by a parabola through its neighbours.
inline double peakLag(std::span<const double> x, int lo, int hi) {
    int best = lo;
    double bestR = -2.0;
    for (int lag = lo; lag <= hi; ++lag) {
        const double r = correlationAt(x, lag);
        if (r > bestR) {
            bestR = r;
            best = lag;
        }
    }
    const double a = correlationAt(x, best - 1), b = bestR, c = correlationAt(x, best + 1);
    const double denominator = a - 2.0 * b + c;
    return best + (denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0);
}

inline double fundamentalHz(std::span<const double> x, double rateHz, double lowHz, double highHz) {
    while (!x.empty() && std::abs(x.back()) < 1.0) x = x.first(x.size() - 1); // the silence after a note
    const int minLag = static_cast<int>(rateHz / highHz);
    const int maxLag = static_cast<int>(rateHz / lowHz) + 1;
    if (minLag < 2 || 2 * maxLag + 2 >= static_cast<int>(x.size())) return 0.0;
    std::vector<double> r(static_cast<std::size_t>(maxLag + 2), 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) r[lag] = correlationAt(x, lag);
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[lag]);
    // The first peak within 5% of the best: a lag of two periods correlates almost as well as one.
    for (int lag = minLag; lag <= maxLag; ++lag) {
        if (r[lag] >= 0.95 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const int multiple = std::max(1, static_cast<int>(x.size() / 3 / lag));
            const int around = multiple * lag;
            const int slack = std::max(2, around / 50);
            return rateHz * multiple / peakLag(x, around - slack, around + slack);
        }
    }
    return 0.0;
}

inline double centsBetween(double measuredHz, double wantedHz) { return 1200.0 * std::log2(measuredHz / wantedHz); }

} // namespace velquist::test
