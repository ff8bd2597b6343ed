/*
 * Works out the scale of normalised counts from their point-to-point noise, and turns a scale into
 * standard deviations or warning text. The estimate takes two passes of one routine, since the
 * noise level from the first is needed to tell peaks from background for the second. No state is
 * kept between calls, and a missing estimate travels as an empty optional.
 */
#include "weights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "source.h"

namespace korvan_import {

namespace {

constexpr double CHI2_1_MEDIAN = 0.45493642311957283;  // median of chi-square, one degree of freedom
constexpr size_t RUN_HALF = 15;                        // the running median: 15 points either side
constexpr double PEAK_SIGMAS = 3.0;                    // a peak point lies this far above it
constexpr size_t PEAK_MARGIN = 5;                      // and so do 5 points either side
constexpr size_t MIN_POINTS = 20;

// Sorts its own copy, so the caller's point order survives. V must not be empty: n = 0 would index
// before the start.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::optional<double> scatter_estimate(const std::vector<double>& y, const std::vector<bool>& use) {
    std::vector<double> r;
    for (size_t i = 1; i + 1 < y.size(); ++i) {
        // Y[i] is a divisor below, so zero, negative and NaN values must not get through.
        if (!use[i] || !(y[i] > 0) || !(y[i - 1] > 0) || !(y[i + 1] > 0)) continue;
        const double d2 = y[i - 1] - 2.0 * y[i] + y[i + 1];
        r.push_back(d2 * d2 / (6.0 * y[i]));
    }
    if (r.size() < MIN_POINTS) return std::nullopt;
    const double m = median(std::move(r));
    // When over half the second differences are 0, as on a flat stretch, the median is 0 and
    // cannot be divided by.
    if (!(m > 0)) return std::nullopt;
    return CHI2_1_MEDIAN / m;
}

}  // namespace

bool normalised_counts(const std::vector<double>& y) {
    for (double v : y)
        if (std::isfinite(v) && v != std::floor(v)) return true;
    return false;
}

std::optional<double> counts_per_unit(const std::vector<double>& y) {
    const size_t n = y.size();
    auto first = scatter_estimate(y, std::vector<bool>(n, true));
    if (!first) return std::nullopt;
    std::vector<bool> background(n, true);
    for (size_t i = 0; i < n; ++i) {
        const size_t a = i >= RUN_HALF ? i - RUN_HALF : 0;
        const size_t b = std::min(n, i + RUN_HALF + 1);
        const double base = median(std::vector<double>(y.begin() + static_cast<long>(a), y.begin() + static_cast<long>(b)));
        // One standard deviation in units of y is sqrt(base / K): with base 100 and K 4 it is 5,
        // so points above 115 count as peak.
        if (base > 0 && y[i] - base > PEAK_SIGMAS * std::sqrt(base / *first)) {
            const size_t lo = i >= PEAK_MARGIN ? i - PEAK_MARGIN : 0;
            for (size_t j = lo; j < std::min(n, i + PEAK_MARGIN + 1); ++j) background[j] = false;
        }
    }
    auto second = scatter_estimate(y, background);
    // Masking peaks can leave too few points; the first estimate then stands.
    return second ? second : first;
}

// For count 50 and scale 2: sqrt(100) / 2 = 5. Scale must not be 0.
double scaled_sigma(double count, double scale) { return counting_sigma(count * scale) / scale; }

std::string normalised_warning(const std::string& file, const std::optional<double>& estimate) {
    std::string t = file +
                    ": the counts are not whole numbers (normalised?) and there are no standard deviations: they "
                    "are taken as sqrt(count), in proportion to the right ones when the counts were scaled by one "
                    "factor, so the refined values are right but Rexp, Gof and the standard deviations of the fit "
                    "are on an unknown scale";
    if (estimate) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3g", *estimate);
        t += std::string("; the scatter of neighbouring points suggests about ") + buf +
             " counted events per unit (--counts-per-unit " + buf + ", or auto, gives sqrt(count/K))";
    }
    return t;
}

}  // namespace korvan_import
