// The synthetic pattern: positions, widths and areas of every phase, the
// background, the sum of the peaks over their windows, Poisson noise.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "synth/synth.h"

namespace synth {

namespace {

constexpr double deg = std::numbers::pi / 180;

// The caller holds the whole state in s, so the same start value gives the same sequence on every
// run.
uint64_t next(uint64_t& s) {  // splitmix64
    s += 0x9e3779b97f4a7c15ULL;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Keeps the upper 53 bits, as many as a double holds exactly, so the result lies from 0 up to but
// not including 1.
double uniform(uint64_t& s) { return double(next(s) >> 11) * 0x1.0p-53; }

bool two_components(const Experiment& e) { return e.lambda2 > 0.001 && e.lambda2 != e.lambda1; }

// The squared width is a quadratic in tan(theta); where it is not positive the width is 0 instead
// of a NaN from the root. With U = V = 0 and W = 0.01 the width is 0.1 at every angle.
double fwhm_at(const Phase& p, double tth) {
    double t = std::tan(tth / 2 * deg);
    double w2 = p.U * t * t + p.V * t + p.W;
    return w2 > 0 ? std::sqrt(w2) : 0;
}

// The shift in degrees of the rays whose axial heights differ by v times
// the goniometer radius, for a reflection at TTH degrees: cos 2phi =
// cos 2theta sqrt(1 + v^2).
double axial_shift(double tth, double v) {
    const double c = std::cos(tth * deg) * std::sqrt(1 + v * v);
    if (!(std::abs(c) < 1)) return (c > 0 ? 0 : 180) - tth;
    return std::acos(c) / deg - tth;
}

// The TCH shape of a position averaged over the axial divergence: the
// height difference u of a sample point (|zs| <= S) and a slit point
// (|zd| <= H), u / L = v, has the weight of the convolution of the two
// uniform laws, min(S/L + H/L - v, 2 min(S/L, H/L)) for v >= 0.  Composite
// Simpson in v, 2000 intervals.
double axial_average(const Phase& p, const Position& pos, double D) {
    const double top = p.sl + p.hl, lo = std::min(p.sl, p.hl);
    const int n = 2000;
    double sum = 0, norm = 0;
    for (int i = 0; i <= n; ++i) {
        const double v = top * i / n;
        // (one of the two of no height: the other's uniform law)
        const double w = (i == 0 || i == n ? 1 : i % 2 == 1 ? 4 : 2) * (lo > 0 ? std::min(top - v, 2 * lo) : 1.0);
        sum += w * shape_value(PSEUDO_VOIGT, (D - axial_shift(pos.tth, v)) / pos.fwhm, pos.eta, 0);
        norm += w;
    }
    return sum / norm;
}

// The Lorentzian FWHM of the TCH shape.
double lorentz_fwhm_at(const Phase& p, double tth) {
    return p.X * std::tan(tth / 2 * deg) + p.Y / std::cos(tth / 2 * deg);
}

// The polynomial runs over the corrected angle xc, scaled to -1 at xmin and +1 at xmax; the
// background points are looked up at the uncorrected x.
double background(const Experiment& e, double x, double xc, double xmin, double xmax) {
    if (e.poly_background) {
        double arg = 2 * (xc - (xmax + xmin) / 2) / (xmax - xmin);
        double b = 0, p = 1;
        for (double c : e.c) {
            b += c * p;
            p *= arg;
        }
        return b;
    }
    const auto& pts = e.bg_points;
    if (pts.empty()) return 0;
    if (x <= pts.front().first) return pts.front().second;
    if (x >= pts.back().first) return pts.back().second;
    // The points must ascend in x. Between (20, 260) and (40, 180), x = 25 gives 260 + 5 * (-80) /
    // 20 = 240. Pairs with equal x are passed over, as they would divide by zero.
    for (size_t k = 0; k + 1 < pts.size(); ++k)
        if (x >= pts[k].first && x <= pts[k + 1].first && pts[k + 1].first > pts[k].first)
            return pts[k].second + (x - pts[k].first) * (pts[k + 1].second - pts[k].second) /
                                       (pts[k + 1].first - pts[k].first);
    return pts.back().second;
}

// Every position of a phase for both components, inside the range or not.
std::vector<Position> all_positions(const Experiment& e, Phase& p, const Cell& lp_cell, double xmax) {
    double lmin = two_components(e) ? std::min(e.lambda1, e.lambda2) : e.lambda1;
    double reach = std::min(179.0, xmax + 5);
    double dmin = lmin / (2 * std::sin(reach / 2 * deg));
    auto members = distinct_members(p.cell, p.centring, p.q, p.order, dmin);
    uint64_t rng = p.draw;
    std::vector<Position> out;
    for (size_t g = 0; g < members.size(); ++g) {
        const auto& m = members[g];
        double draw = p.area_min + (p.area_max - p.area_min) * uniform(rng);
        double area1 = g < p.areas.size() ? p.areas[g] : draw;
        // The program's Lorentz-polarisation factors belong to its starting cell.
        std::array<double, 3> H{m.h + m.m * p.q[0], m.k + m.m * p.q[1], m.l + m.m * p.q[2]};
        double dlp = 1 / std::sqrt(inv_d2(lp_cell, H));
        int ncomp = two_components(e) ? 2 : 1;
        for (int comp = 1; comp <= ncomp; ++comp) {
            double lam = comp == 1 ? e.lambda1 : e.lambda2;
            double tth = two_theta(m.d, lam);
            if (tth <= 0) continue;
            Position pos;
            pos.h = m.h, pos.k = m.k, pos.l = m.l, pos.m = m.m;
            pos.comp = comp;
            pos.d = m.d;
            pos.tth = tth;
            pos.fwhm = fwhm_at(p, tth);
            if (e.shape == TCH) {
                const Voigt v = tch_voigt(pos.fwhm, lorentz_fwhm_at(p, tth));
                pos.fwhm = v.fwhm;
                pos.eta = v.eta;
            }
            pos.group = int(g);
            if (comp == 1) {
                pos.area = area1;
            } else {
                double lp1 = lorentz_pol(e.igeo, e.cthm, e.ctha, two_theta(dlp, e.lambda1) / 2 * deg);
                double lp2 = lorentz_pol(e.igeo, e.cthm, e.ctha, two_theta(dlp, e.lambda2) / 2 * deg);
                pos.area = lp1 > 0 ? e.ratio * area1 * lp2 / lp1 : 0;
            }
            out.push_back(pos);
        }
    }
    return out;
}

}  // namespace

double corrected(const Experiment& e, double x) {
    double xc = x + e.t0 + e.t1 * x + e.t2 * x * x;
    // A displacement and a transparency: D cos(theta) + T sin(2 theta),
    // theta half the measured angle.
    const double rad = std::numbers::pi / 180;
    if (e.disp != 0) xc += e.disp * std::cos(x / 2 * rad);
    if (e.transp != 0) xc += e.transp * std::sin(x * rad);
    return xc;
}
Voigt tch_voigt(double gg, double gl) {
    const double f5 = std::pow(gg, 5) + 2.69269 * std::pow(gg, 4) * gl + 2.42843 * std::pow(gg, 3) * gl * gl +
                      4.47163 * gg * gg * std::pow(gl, 3) + 0.07842 * gg * std::pow(gl, 4) + std::pow(gl, 5);
    Voigt v;
    v.fwhm = std::pow(f5, 0.2);
    const double q = v.fwhm > 0 ? gl / v.fwhm : 0;
    v.eta = 1.36603 * q - 0.47719 * q * q + 0.11116 * q * q * q;
    return v;
}

int64_t poisson(double mu, uint64_t& state) {
    if (!(mu > 0)) return 0;
    // A sum of Poisson deviates of means at most 200, each by inversion.
    int64_t n = int64_t(std::ceil(mu / 200));
    // A mean of 4000 becomes 20 parts of 200. Taken whole, exp(-4000) would underflow to 0 and the
    // inversion could not start.
    double part = mu / double(n);
    int64_t total = 0;
    for (int64_t i = 0; i < n; ++i) {
        double u = uniform(state);
        double p = std::exp(-part), cdf = p;
        int64_t k = 0;
        // The rounded cdf may stop just short of u; the limit on k ends the loop then.
        while (u > cdf && k < 100000) {
            ++k;
            p *= part / double(k);
            cdf += p;
        }
        total += k;
    }
    return total;
}

Pattern make_pattern(const Experiment& e, std::vector<Phase>& phases, const std::vector<Cell>& lp_cells) {
    double xlast = e.start + (e.npoints - 1) * e.step;
    double xmin = corrected(e, e.start), xmax = corrected(e, xlast);
    std::vector<Position> peaks;
    for (size_t ip = 0; ip < phases.size(); ++ip) {
        Phase& p = phases[ip];
        const Cell& lpc = ip < lp_cells.size() ? lp_cells[ip] : p.cell;
        p.positions.clear();
        for (const auto& pos : all_positions(e, p, lpc, xmax))
            if (pos.tth >= xmin && pos.tth <= xmax) p.positions.push_back(pos);
        std::stable_sort(p.positions.begin(), p.positions.end(),
                         [](const Position& a, const Position& b) { return a.tth < b.tth; });
    }
    Pattern pat;
    uint64_t rng = e.noise_start;
    for (int i = 0; i < e.npoints; ++i) {
        double x = e.start + i * e.step;
        double xc = corrected(e, x);
        double b = background(e, x, xc, xmin, xmax);
        double y = b;
        for (const Phase& p : phases)
            for (const Position& pos : p.positions) {
                double D = xc - pos.tth;
                // The axial divergence takes the peak to one side: its
                // window grows there by the largest shift.
                const double reach = p.sl + p.hl > 0 ? axial_shift(pos.tth, p.sl + p.hl) : 0;
                if (D < -e.wdt * pos.fwhm + std::min(reach, 0.0) || D > e.wdt * pos.fwhm + std::max(reach, 0.0))
                    continue;
                double as = 1;
                if (pos.tth <= e.rlim) {
                    double s = D > 0 ? 1 : D < 0 ? -1 : 0;
                    as = 1 - p.asym * s * D * D / std::tan(pos.tth / 2 * deg);
                }
                const bool near = e.axial_wdt <= 0 || (D >= -e.axial_wdt * pos.fwhm + std::min(reach, 0.0) &&
                                                        D <= e.axial_wdt * pos.fwhm + std::max(reach, 0.0));
                const double prof = e.shape != TCH ? shape_value(e.shape, D / pos.fwhm, p.p1, p.p2)
                                    : p.sl + p.hl > 0 && near ? axial_average(p, pos, D)
                                                              : shape_value(PSEUDO_VOIGT, D / pos.fwhm, pos.eta, 0);
                y += pos.area * as * prof / pos.fwhm;
            }
        double obs = e.noise ? double(poisson(y, rng)) : y;
        pat.x.push_back(x);
        pat.truth.push_back(y);
        pat.y.push_back(obs);
        // The standard deviation of the counts: that of the Poisson law itself
        // (weights from the observed counts would bias the fit low by about a
        // count), or the observed counts' square root as a measurement gives it.
        double var = e.noise && e.sigma_from_counts ? obs : y;
        pat.sigma.push_back(std::sqrt(std::max(var, 1.0)));
        pat.back.push_back(b);
    }
    return pat;
}

// Returns the smallest distance of a peak from either end of the range, in widths, counting peaks
// outside the range too; 1e300 if there are none. It works on copies, so the callers' positions
// stay as they are.
double edge_clearance(const Experiment& e, const std::vector<Phase>& phases) {
    double xlast = e.start + (e.npoints - 1) * e.step;
    double xmin = corrected(e, e.start), xmax = corrected(e, xlast);
    double best = 1e300;
    for (const Phase& p0 : phases) {
        Phase p = p0;
        for (const auto& pos : all_positions(e, p, p.cell, xmax)) {
            if (pos.fwhm <= 0) continue;
            best = std::min(best, std::abs(pos.tth - xmin) / pos.fwhm);
            best = std::min(best, std::abs(pos.tth - xmax) / pos.fwhm);
        }
    }
    return best;
}

// Needs the sorted positions from make_pattern; without them it returns true. Neither window end
// may step back: with wdt = 12, a peak at 30.0 of width 0.10 ends at 31.2, but one at 30.5 of
// width 0.05 ends at 31.1, so the result is false.
bool windows_ordered(const Experiment& e, const std::vector<Phase>& phases) {
    for (const Phase& p : phases)
        for (size_t k = 1; k < p.positions.size(); ++k) {
            const auto& a = p.positions[k - 1];
            const auto& b = p.positions[k];
            if (b.tth - e.wdt * b.fwhm < a.tth - e.wdt * a.fwhm) return false;
            if (b.tth + e.wdt * b.fwhm < a.tth + e.wdt * a.fwhm) return false;
        }
    return true;
}

}  // namespace synth
