// A whole run at the limits: 10000 measured points, two triclinic phases
// that fill the reflection table (about 1000 reflections), 500 refined
// variables (the first phase's intensities, its cell and half-widths, the
// zeropoint, t1 and the background) and three cycles: the measured
// pattern and the INPUT file, for the benchmarks and for the tests that
// run it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace korvan_limits_run {

constexpr double LAMBDA = 1.54056;
constexpr int NPOINTS = 10000;
constexpr double START = 10.0, STEP = 0.01;

struct Cell {
    double a, b, c;
};

// 2-theta of every (h, k, l) of one half of reciprocal space of an
// orthogonal cell, inside the range.
inline std::vector<double> positions(const Cell& cl) {
    std::vector<double> out;
    const double smax = std::sin((START + STEP * (NPOINTS - 1)) / 2.0 * M_PI / 180.0);
    for (int h = 0; h <= 12; ++h)
        for (int k = -12; k <= 12; ++k)
            for (int l = -12; l <= 12; ++l) {
                if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
                const double s = LAMBDA / 2.0 * std::sqrt(h * h / (cl.a * cl.a) + k * k / (cl.b * cl.b) + l * l / (cl.c * cl.c));
                if (s < smax && s > std::sin(START / 2.0 * M_PI / 180.0)) out.push_back(2.0 * std::asin(s) * 180.0 / M_PI);
            }
    return out;
}

inline const Cell CELL1{5.0, 5.5, 7.05}, CELL2{5.2, 5.6, 6.9};

inline std::string phase(const std::string& name, const std::string& intfile, const Cell& c, const std::string& codes,
                  const char* angles = "90 90 90") {
    char met[128];
    std::snprintf(met, sizeof met, "%.4f %.4f %.4f %s", c.a, c.b, c.c, angles);
    return "PHS> " + name + " P 1 0 0 100\nINT> " + intfile + "\nMET> " + met +
           "\nPRO> 0 0 0\nHWB> 0.004 -0.002 0.003\nPAR> " + codes + "\n";
}

// The measured pattern (the file limits.dat): Gaussian peaks of both
// phases on a flat background.
inline std::string limits_pattern() {
    std::vector<double> y(NPOINTS, 150.0);
    int n = 0;
    for (const Cell& c : {CELL1, CELL2}) {
        for (double t : positions(c)) {
            const double th = t / 2.0 * M_PI / 180.0, tn = std::tan(th);
            const double f = std::sqrt(0.004 * tn * tn - 0.002 * tn + 0.003);
            const double area = 50.0 + 30.0 * (n++ % 7);
            const int i0 = int((t - 8 * f - START) / STEP), i1 = int((t + 8 * f - START) / STEP) + 1;
            for (int i = std::max(i0, 0); i <= std::min(i1, NPOINTS - 1); ++i) {
                const double x = (START + STEP * i - t) / f;
                y[size_t(i)] += area * 0.9394373 * std::exp(-2.7725887 * x * x) / f;
            }
        }
    }
    std::ostringstream dat;
    dat << "Pattern at the limits\nDAT 1 " << START << " " << STEP << " " << START + STEP * (NPOINTS - 1)
        << " 295.0 0 0\n";
    for (int i = 0; i < NPOINTS; ++i)
        dat << START + STEP * i << " " << std::round(y[size_t(i)]) << " " << std::sqrt(y[size_t(i)]) << " 0\n";
    return dat.str();
}

// The INPUT file limits.inp.  Refined: zeropoint, t1 and c0 .. c5 (8),
// phase 1 U V W and its cell (9), and its intensities; phase 2 fixed.
// GENERAL: the cells refined with angles off 90 degrees, so that no two
// reflections of a phase coincide (and one cell angle held, for 500
// variables still); otherwise the orthogonal cells of the pattern, whose
// reflections (h k l), (h -k l), ... coincide: exact dependences.  LIM, when
// given, is the LIM> line's values.
inline std::string limits_input(bool general, const std::string& lim = "") {
    return "TIT> Whole run at the limits\n" + (lim.empty() ? std::string() : "LIM> " + lim + "\n") +
           "COD> 3 1 0 0 0 0 0 1 0\nFIT> 3 0.01 1 1 1 1 1 1 1 1\nDAT> limits.dat\n"
           "BAC> 150 0 0 0 0 0\nWVL> 1.54056 0 0\nTHE> 0 0 0 0 0\nCOR> 8 0 26.6 0\nGLB> 1 1 0 1 1 1 1 1 1 0\n" +
           (general ? phase("Tri1", "tri1.int", CELL1, "0 0 0 1 1 1 0 0 0 1 1 1 1 1 0 1", "90.4 89.7 90.25") +
                          phase("Tri2", "tri2.int", CELL2, "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "89.8 90.3 90.15")
                    : phase("Tri1", "tri1.int", CELL1, "0 0 0 1 1 1 0 0 0 1 1 1 1 1 1 1") +
                          phase("Tri2", "tri2.int", CELL2, "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"));
}

}  // namespace korvan_limits_run
