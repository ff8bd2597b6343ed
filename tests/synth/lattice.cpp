// Cell metric, reflection enumeration and Lorentz-polarisation factor,
// written from the crystallographic definitions in double precision.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "synth/synth.h"

namespace synth {

namespace {

// Radians per degree: multiply to get radians, divide to get degrees.
constexpr double deg = std::numbers::pi / 180;

// The reciprocal metric: the inverse of the direct metric tensor G.
std::array<double, 9> reciprocal_metric(const Cell& c) {
    double ca = std::cos(c.alpha * deg), cb = std::cos(c.beta * deg), cg = std::cos(c.gamma * deg);
    double G[9] = {c.a * c.a,      c.a * c.b * cg, c.a * c.c * cb, c.a * c.b * cg, c.b * c.b,
                   c.b * c.c * ca, c.a * c.c * cb, c.b * c.c * ca, c.c * c.c};
    // The determinant is the squared cell volume; it must not be zero, because every element below
    // is divided by it.
    double det = G[0] * (G[4] * G[8] - G[5] * G[7]) - G[1] * (G[3] * G[8] - G[5] * G[6]) +
                 G[2] * (G[3] * G[7] - G[4] * G[6]);
    std::array<double, 9> R;
    R[0] = (G[4] * G[8] - G[5] * G[7]) / det;
    R[1] = (G[2] * G[7] - G[1] * G[8]) / det;
    R[2] = (G[1] * G[5] - G[2] * G[4]) / det;
    R[3] = R[1];
    R[4] = (G[0] * G[8] - G[2] * G[6]) / det;
    R[5] = (G[2] * G[3] - G[0] * G[5]) / det;
    R[6] = R[2];
    R[7] = R[5];
    R[8] = (G[0] * G[4] - G[1] * G[3]) / det;
    return R;
}

// The C++ remainder takes the sign of the dividend, so negative indices are shifted into 0..n-1:
// mod(-1, 3) is (-1 + 3) % 3 = 2.
int mod(int a, int n) { return ((a % n) + n) % n; }

}  // namespace

// Evaluates the quadratic form H R H. The indices are doubles because satellites have fractional
// ones, h + m q.
double inv_d2(const Cell& cell, const std::array<double, 3>& H) {
    auto R = reciprocal_metric(cell);
    double s = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s += H[i] * R[3 * i + j] * H[j];
    return s;
}

bool centring_allows(char c, int h, int k, int l) {
    switch (c) {
        case 'A': return mod(k + l, 2) == 0;
        case 'B': return mod(h + l, 2) == 0;
        case 'C': return mod(h + k, 2) == 0;
        case 'I': return mod(h + k + l, 2) == 0;
        case 'F': return mod(h + k, 2) == 0 && mod(k + l, 2) == 0;
        // For example (1,0,1) gives -1 + 0 + 1 = 0 and is kept, while (1,0,0) gives -1, which mod
        // turns into 2, and is dropped.
        case 'R': return mod(-h + k + l, 3) == 0;
        default: return true;
    }
}

std::vector<Member> distinct_members(const Cell& cell, char centring, const std::array<double, 3>& q,
                                     int order, double dmin) {
    std::vector<Member> all;
    // No index along a can exceed a / d in size, whatever the cell angles, so this box holds every
    // reflection down to dmin; the satellite shift widens it by order * |q|. With a = 5.64, dmin =
    // 1 and order 0, h runs from -6 to 6.
    int hm = int(cell.a / dmin + order * std::abs(q[0])) + 1;
    int km = int(cell.b / dmin + order * std::abs(q[1])) + 1;
    int lm = int(cell.c / dmin + order * std::abs(q[2])) + 1;
    double lim = 1 / (dmin * dmin);
    for (int h = -hm; h <= hm; ++h)
        for (int k = -km; k <= km; ++k)
            for (int l = -lm; l <= lm; ++l) {
                if (!centring_allows(centring, h, k, l)) continue;
                for (int m = -order; m <= order; ++m) {
                    std::array<double, 3> H{h + m * q[0], k + m * q[1], l + m * q[2]};
                    double s = inv_d2(cell, H);
                    // Drops the origin, whose spacing would be infinite, and the corners of the
                    // box that lie beyond dmin.
                    if (s <= 1e-12 || s > lim) continue;
                    all.push_back({h, k, l, m, 1 / std::sqrt(s)});
                }
            }
    // Largest spacing first, which puts reflections of equal d side by side for the merging pass
    // below.
    std::stable_sort(all.begin(), all.end(), [](const Member& x, const Member& y) { return x.d > y.d; });
    std::vector<Member> out;
    for (const auto& r : all)
        if (out.empty() || std::abs(out.back().d - r.d) > 1e-9 * r.d) out.push_back(r);
    return out;
}

std::vector<double> distinct_d(const Cell& cell, char centring, const std::array<double, 3>& q, int order,
                               double dmin) {
    std::vector<double> d;
    for (const auto& m : distinct_members(cell, centring, q, order, dmin)) d.push_back(m.d);
    return d;
}

double two_theta(double d, double lambda) {
    double s = lambda / (2 * d);
    // Bragg's law has no solution once lambda reaches 2d; 0 marks such a spacing as out of reach.
    if (s >= 1) return 0;
    return 2 * std::asin(s) / deg;
}

// Here theta is half the scattering angle and in radians, whereas cthm and ctha are in degrees.
// Angles up to 1 degree return 0, which also keeps S, zero at theta = 0, out of the divisions.
double lorentz_pol(int igeo, double cthm, double ctha, double theta) {
    if (theta / deg <= 1.0) return 0;
    double c = std::cos(cthm * deg);
    c *= c;
    double c2 = std::cos(2 * theta);
    c2 *= c2;
    double S = 2 * std::sin(2 * theta) * std::sin(theta);
    const double mu = 0.0633;
    switch (igeo) {
        case 1: {
            double g = std::sin(2 * theta + std::numbers::pi / 4);
            return (1 + c * c2) * std::exp(-mu * g) / (S * (1 + c) * g * g);
        }
        case 2: {
            double g = std::sin(2 * theta + std::numbers::pi / 4);
            return (1 + c * c2) * std::exp(-mu * g) / (S * (1 + c) * g);
        }
        case 3: return (1 + c * c2) / (S * (1 + c));
        case 4: {
            double a = std::abs(std::cos(ctha * deg));
            // In this geometry cthm is used directly as a weight between the two polarisation
            // terms, not as an angle; the squared cosine c plays no part.
            return (cthm * a * c2 + (1 - cthm)) / S;
        }
        case 5: return 1 / S;
        case 6: {
            // This equals sin(2 theta - 45 degrees), the mirror image of the angle used in case 1.
            double g = std::sin(std::numbers::pi - 2 * theta + std::numbers::pi / 4);
            return (1 + c * c2) * std::exp(-mu * g) / (S * (1 + c) * g * g);
        }
        default: return 0;
    }
}

}  // namespace synth
