// A run that ends normally writes no values that stop the next run: the
// squared FWHM U tan^2 + V tan + W of the values as the updated INPUT file
// holds them is positive at every reflection the next run calculates.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/rundata.h"
#include "driver/steps.h"
#include "refine/slots.h"
#include "reflections/hklcode.h"
#include "testutil.h"

using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

constexpr double LAMBDA = 1.5406;

// 2-theta in degrees of reflection H K L of a cubic cell A.
double two_theta(double A, int H, int K, int L) {
    return 2.0 * std::asin(LAMBDA * std::sqrt(H * H + K * K + L * L) / (2.0 * A)) * 180.0 / M_PI;
}

double tan_theta(double TTH) { return std::tan(TTH * M_PI / 360.0); }

std::string fixed3(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", v);
    return b;
}

std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir)) m[e.path().filename().string()] = read_file(e.path());
    return m;
}

// A primitive cubic cell whose 100 reflection lies just below the measured
// range (20 to 60 degrees), where U tan^2 + W is below zero; the peaks are
// measured 0.1 degree high, so that the refined zero point takes the range
// of the next run down over it.
constexpr double A_CUBIC = 4.4467, U_CUBIC = 0.5, W_CUBIC = -0.0155, ZERO = 0.1;

std::string cubic_pattern() {
    std::ostringstream s;
    s << "Cubic P\nDAT 1 20.0 0.01 60.0 295.0 0 0\n";
    std::vector<std::pair<double, double>> peaks;
    for (int h = 1; h <= 3; ++h)
        for (int k = 0; k <= h; ++k)
            for (int l = 0; l <= k; ++l) {
                const double t = two_theta(A_CUBIC, h, k, l), tn = tan_theta(t);
                const double f2 = U_CUBIC * tn * tn + W_CUBIC;
                if (t > 19.0 && t < 61.0 && f2 > 0.0) peaks.push_back({t + ZERO, std::sqrt(f2)});
            }
    for (int i = 0; i <= 4000; ++i) {
        const double t = 20.0 + 0.01 * i;
        double y = 100.0;
        for (const auto& [p, f] : peaks) y += 3000.0 * std::exp(-4.0 * std::log(2.0) * std::pow((t - p) / f, 2));
        char line[80];
        std::snprintf(line, sizeof line, "%.2f %.1f %.2f 0\n", t, y, std::sqrt(y));
        s << line;
    }
    return s.str();
}

// ZERO: the zero point; GLB: its code; DMP: a DMP line or nothing.
std::string cubic_input(const std::string& zero, const std::string& glb = "1", const std::string& dmp = "") {
    return "TIT> Cubic P, zero point refined\n"
           "COD> 3 1 0 0 0 0 0 1 0\n"
           "FIT> 5 0.1 1 1 1 1 1 1 1 1\n"
           "DAT> c.dat\n"
           "BAC> 100 0 0 0 0 0\n"
           "WVL> 1.5406 0.0 0.0\n"
           "THE> 20 60 " + zero + " 0 0\n"
           "COR> 3 0 0 0\n"
           "GLB> " + glb + " 0 0 1 0 0 0 0 0 0\n" + dmp +
           "PHS> Cub P 11 0 0 1000\n"
           "INT> c.int\n"
           "MET> 4.4467 4.4467 4.4467 90 90 90\n"
           "PRO> 0 0 0\n"
           "HWB> 0.5 0 -0.0155\n"
           "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
}

}  // namespace

TEST(NextWidths, ZeroPointThatTakesTheRangeOverANegativeWidthStopsTheRun) {
    // The plain cycle and the damped one, whose steps are checked on this
    // run's reflections only.
    for (const std::string dmp : {"", "DMP> 0.001\n"}) {
        SCOPED_TRACE(dmp);
        auto d = scratch_dir("next_widths_zero");
        write_file(d / "c.dat", cubic_pattern());
        write_file(d / "r.inp", cubic_input("0", "1", dmp));
        const auto before = contents(d);
        const RunResult r = run_korvan(d, {"r.inp"});
        EXPECT_EQ(r.status, 1) << r.out;
        const std::vector<std::string> l = lines_of(r.out);
        ASSERT_GE(l.size(), 4U);
        // The refined zero point (the listing's final value) is the one the
        // pattern was made with.
        EXPECT_NE(r.out.find("Zeropoint =   -.0999"), std::string::npos) << r.out;
        const std::string angle = fixed3(two_theta(A_CUBIC, 1, 0, 0));
        EXPECT_EQ(l[l.size() - 4], "  Error: with the refined U, V and W of phase  1 the FWHM would be") << r.out;
        EXPECT_EQ(l[l.size() - 3], "  lower or equal zero at 2theta = " + angle +
                                       " degree, and the next run would stop there.");
        EXPECT_EQ(l[l.size() - 2], "  Hold U (or narrow the 2theta range) and run again; no file was changed.");
        EXPECT_TRUE(contents(d) == before) << "a file changed, or one was left beside them";

        // What the run would have written stops the next run at its start,
        // at that reflection.
        write_file(d / "r.inp", cubic_input("-.09992", "1", dmp));
        const RunResult next = run_korvan(d, {"r.inp"});
        EXPECT_EQ(next.status, 1) << next.out;
        EXPECT_NE(next.out.find("ERROR: Fwhm at 2theta =  " + angle + " degree lower or equal zero."),
                  std::string::npos)
            << next.out;

        // Held at zero, the same run ends normally: the range keeps the
        // reflection out.
        fs::remove_all(d);
        fs::create_directories(d);
        write_file(d / "c.dat", cubic_pattern());
        write_file(d / "r.inp", cubic_input("0", "0", dmp));
        EXPECT_EQ(run_korvan(d, {"r.inp"}).status, 0);
    }
}

namespace {

// One cubic phase of cell A after a refinement of one cycle, its table the
// reflections HKL (first wavelength only), the range 20 to 60 degrees.
std::unique_ptr<korvan::RunData> refined_phase(double A, char centring, int32_t IFIS,
                                              const std::vector<std::array<int, 3>>& HKL, float U, float V,
                                              float W) {
    auto R = std::make_unique<korvan::RunData>();
    R->IX = 1;
    R->NPHASE = 1;
    R->IFIS = IFIS;
    R->RLAMDA(1) = static_cast<float>(LAMBDA);
    R->THMIN = 20.0F;
    R->THMAX = 60.0F;
    R->XMIN = 20.0F;
    R->XMAX = 60.0F;
    R->INTAUS(1) = korvan::Text<1>(std::string(1, centring));
    for (int k = 1; k <= 3; ++k) R->GITTER(k, 1) = static_cast<float>(A);
    for (int k = 4; k <= 6; ++k) R->GITTER(k, 1) = 90.0F;
    R->PAR(korvan::PAR_U, 1) = U;
    R->PAR(korvan::PAR_V, 1) = V;
    R->PAR(korvan::PAR_W, 1) = W;
    R->IC(1) = static_cast<int32_t>(HKL.size());
    for (size_t i = 0; i < HKL.size(); ++i)
        R->IREF(static_cast<int32_t>(i + 1), 1) = korvan::ICODHKL(HKL[i][0], HKL[i][1], HKL[i][2], 0, 1);
    return R;
}

}  // namespace

TEST(NextWidths, TheWidthsOfTheNextRunDecide) {
    // The rounding case: a cell whose 111 reflection has tan^2 theta just
    // above a multiple of 1E-5, so that W = -tan^2 + 4.9E-6 (U = 1, V = 0)
    // gives a positive square that the five decimals of the HWB line take
    // below zero.
    double A_ROUND = 0.0, W_ROUND = 0.0;
    for (double a = 4.0; a < 5.0 && A_ROUND == 0.0; a += 0.0001) {
        const double a4 = std::round(a * 1.0E4) / 1.0E4;
        const double t2 = std::pow(tan_theta(two_theta(a4, 1, 1, 1)), 2);
        const double k = std::ceil(-t2 * 1.0E5) - 1.0;  // the written W, in units of 1E-5
        const double delta = t2 + k * 1.0E-5;          // the square the next run forms
        if (delta < -1.5E-6 && delta > -3.5E-6) {
            A_ROUND = a4;
            W_ROUND = k * 1.0E-5 + 4.9E-6;
        }
    }
    ASSERT_GT(A_ROUND, 0.0);

    // The F-centred cell of the 111 and 200 reflections, with widths whose
    // square is below zero only around 2-theta 23.1 (where the absent 110
    // would be): tan^2 in (0.0416, 0.0420).
    const double t110 = tan_theta(two_theta(5.4309, 1, 1, 0));
    struct Case {
        const char* what;
        double A;
        char centring;
        int32_t IFIS;
        std::vector<std::array<int, 3>> HKL;
        double U, V, W;
        std::string angle;  // where the run stops; empty: it goes on
    };
    const double gap = t110 * t110;
    const std::vector<Case> cases = {
        {"sound widths", 5.4309, 'F', 1, {{1, 1, 1}, {2, 0, 0}}, 0.01, -0.005, 0.006, ""},
        {"sound widths, table", 5.4309, 'F', 0, {{1, 1, 1}, {2, 0, 0}}, 0.01, -0.005, 0.006, ""},
        {"negative at a table reflection", 5.4309, 'F', 0, {{1, 1, 1}, {2, 0, 0}}, 0.0, 1.0, -0.27, 
         fixed3(two_theta(5.4309, 1, 1, 1))},
        {"negative only where the centring leaves no reflection", 5.4309, 'F', 1, {{1, 1, 1}, {2, 0, 0}},
         1.0, -2.0 * std::sqrt(gap), gap - 4.0E-5, ""},
        {"the same gap in a primitive cell", 5.4309, 'P', 1, {{1, 1, 0}}, 1.0, -2.0 * std::sqrt(gap), gap - 4.0E-5,
         fixed3(two_theta(5.4309, 1, 1, 0))},
        {"positive, but not as written", A_ROUND, 'P', 0, {{1, 1, 1}}, 1.0, 0.0, W_ROUND,
         fixed3(two_theta(A_ROUND, 1, 1, 1))},
        {"positive, but not as written; generated", A_ROUND, 'P', 1, {{1, 1, 1}}, 1.0, 0.0, W_ROUND, "window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto R = refined_phase(c.A, c.centring, c.IFIS, c.HKL, static_cast<float>(c.U), static_cast<float>(c.V),
                               static_cast<float>(c.W));
        Outcome o = capture([&] { korvan::step_widths(*R); });
        if (c.angle.empty()) {
            EXPECT_FALSE(o.stopped) << o.screen;
            EXPECT_EQ(o.screen, "");
            continue;
        }
        ASSERT_TRUE(o.stopped) << o.screen;
        EXPECT_EQ(o.status, 1);
        if (c.angle == "window") continue;  // the first reflection the walk meets
        EXPECT_NE(o.screen.find("lower or equal zero at 2theta = " + c.angle + " degree"), std::string::npos)
            << o.screen;
    }

    // A run without cycles writes the values it read: it goes on.
    auto R = refined_phase(5.4309, 'F', 0, {{1, 1, 1}}, 0.0F, 1.0F, -0.27F);
    R->IX = 0;
    EXPECT_FALSE(capture([&] { korvan::step_widths(*R); }).stopped);
}
