// The damped cycle against the plain one on a synthetic pattern made here,
// apart from the refinement code: a cubic phase of Gaussian peaks at the
// Bragg angles of a known cell, widths from known Caglioti parameters, a flat
// background and reproducible counting noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "testutil.h"

using namespace korvan_test;

namespace {

constexpr double LAMBDA = 1.5406, CELL = 4.0, U0 = 0.02, V0 = -0.01, W0 = 0.01, BACK = 100.0;

// Counts of the pattern, 2-theta 20 to 100 in steps of 0.02: one Gaussian
// per distinct h^2 + k^2 + l^2 of a primitive cubic cell, with an area that
// falls with the angle.
std::string synthetic_dat() {
    const double pi = std::acos(-1.0), g = 4.0 * std::log(2.0), cg = 2.0 * std::sqrt(std::log(2.0) / pi);
    struct Peak {
        double pos, fwhm, area;
    };
    std::vector<Peak> peaks;
    for (int s = 1; s <= 20; ++s) {
        if (s == 7 || s == 15) continue;  // no three squares sum to these
        const double sn = LAMBDA * std::sqrt(static_cast<double>(s)) / (2.0 * CELL);
        if (sn >= 1.0) break;
        const double th = std::asin(sn), t = std::tan(th);
        peaks.push_back({2.0 * th * 180.0 / pi, std::sqrt(U0 * t * t + V0 * t + W0), 400.0 * std::exp(-0.08 * s)});
    }
    std::mt19937 rng(20261222);
    std::ostringstream out;
    out << "synthetic cubic P, a = 4\nDAT 0 20 0.02 100 295 0 0\n";
    for (int i = 0; i <= 4000; ++i) {
        const double x = 20.0 + 0.02 * i;
        double y = BACK;
        for (const Peak& p : peaks) {
            const double d = (x - p.pos) / p.fwhm;
            y += p.area * cg / p.fwhm * std::exp(-g * d * d);
        }
        // Gaussian noise of the counting statistics, from two uniform draws
        // (Box-Muller on the generator's raw output, the same everywhere).
        const double u1 = (static_cast<double>(rng()) + 1.0) / 4294967297.0;
        const double u2 = static_cast<double>(rng()) / 4294967296.0;
        const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * pi * u2);
        const double obs = std::round(y + z * std::sqrt(y));
        char line[96];
        std::snprintf(line, sizeof line, "%.2f %.0f %.4f 0\n", x, obs, std::sqrt(std::max(obs, 1.0)));
        out << line;
    }
    return out.str();
}

std::string input_file(const std::string& dmp, const std::string& cell, const std::string& hwb) {
    return "TIT> synthetic cubic P\n"
           "COD> 3 1 0 0 0 0 0 1 0\n"
           "FIT> 30 0.1 1 1 1 1 1 1 1 1\n"
           "DAT> syn.dat\n" +
           dmp +
           "BAC> 90 0 0 0 0 0\n"
           "WVL> 1.5406 0 0\n"
           "THE> 20 100 0 0 0\n"
           "COR> 4 0 0 0\n"
           "GLB> 1 0 0 1 0 0 0 0 0 0\n"
           "PHS> Cub P 11 0 0 1\n"
           "INT> syn.int\n"
           "MET> " + cell + " " + cell + " " + cell + " 90 90 90\n"
           "PRO> 0 0 0\n"
           "HWB> " + hwb + "\n"
           "PAR> 0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1\n";
}

struct Refined {
    RunResult run;
    std::map<std::string, std::pair<double, double>> value;  // value and standard deviation
    bool damped = false, converged = false;
    std::string updated;  // the updated INPUT file
    std::string intensities;  // the intensity file written
    fs::path dir;             // where it ran
};

// The last listing line that begins with LABEL: its first two numbers.
bool last_pair(const std::string& out, const std::string& label, std::pair<double, double>& v) {
    bool found = false;
    for (const std::string& l : lines_of(out)) {
        if (l.rfind(label, 0) != 0) continue;
        std::istringstream in(l.substr(label.size()));
        double a = 0, b = 0;
        if (in >> a >> b) {
            v = {a, b};
            found = true;
        }
    }
    return found;
}

Refined refine(const std::string& name, const std::string& inp, const std::string& intensities = "") {
    fs::path d = scratch_dir(name);
    write_file(d / "syn.dat", synthetic_dat());
    write_file(d / "syn.inp", inp);
    if (!intensities.empty()) write_file(d / "syn.int", intensities);
    Refined r;
    r.dir = d;
    r.run = run_korvan(d, {"syn.inp"});
    for (const char* label : {"  A     =", "  U =", "  V =", "  W =", "  Zeropoint =", "  c0 ="}) {
        std::pair<double, double> v;
        if (last_pair(r.run.out, label, v)) r.value[label] = v;
    }
    r.damped = r.run.out.find("Refined with the damped (Marquardt) cycle") != std::string::npos;
    r.converged = r.run.out.find("Forced termination") != std::string::npos;
    r.updated = read_file(d / "syn.inp");
    r.intensities = read_file(d / "syn.int");
    return r;
}

}  // namespace

// From a start where the plain cycle converges (intensities of a first
// refinement, a cell and widths a little off), the damped one reaches the
// same values within their standard deviations, and both the true ones.
TEST(DampedCycle, ReachesThePlainCyclesValues) {
    Refined first = refine("first", input_file("DMP> 0.001\n", "4.0", "0.02 -0.01 0.01"));
    ASSERT_TRUE(first.converged) << first.run.out;
    const std::string start_cell = "4.0015", start_hwb = "0.02 -0.01 0.015";
    Refined plain = refine("plain", input_file("", start_cell, start_hwb), first.intensities);
    Refined damped = refine("damped", input_file("DMP> 0.001\n", start_cell, start_hwb), first.intensities);
    ASSERT_TRUE(plain.converged) << plain.run.out;
    ASSERT_TRUE(damped.converged) << damped.run.out;
    EXPECT_FALSE(plain.damped);
    EXPECT_TRUE(damped.damped);
    EXPECT_EQ(plain.run.out.find("Damped"), std::string::npos);
    const std::map<std::string, double> truth = {
        {"  A     =", CELL}, {"  U =", U0}, {"  V =", V0}, {"  W =", W0}, {"  Zeropoint =", 0.0}, {"  c0 =", BACK}};
    for (const auto& [label, t] : truth) {
        ASSERT_TRUE(plain.value.count(label)) << label << "\n" << plain.run.out;
        ASSERT_TRUE(damped.value.count(label)) << label << "\n" << damped.run.out;
        const auto [p, sp] = plain.value[label];
        const auto [q, sq] = damped.value[label];
        EXPECT_GT(sp, 0.0) << label;
        EXPECT_NEAR(q, p, std::max(sp, sq)) << label;
        EXPECT_NEAR(sq, sp, 0.05 * sp + 1e-6) << label << ": the damped cycle's standard deviation is the plain one's";
        // Weights from the observed counts pull a background about one count low.
        EXPECT_NEAR(q, t, 4.0 * sq + (label == "  c0 =" ? 1.5 : 0.0)) << label;
    }
}

// Far from the solution (a cell 0.15 % off, widths from another
// instrument) the damped cycle still finds the true values; the updated
// INPUT file keeps its DMP line.
TEST(DampedCycle, ConvergesFromAFarStartAndKeepsItsLine) {
    Refined damped = refine("far", input_file("DMP> 0.01\n", "4.006", "0.1 -0.05 0.05"));
    ASSERT_TRUE(damped.converged) << damped.run.out;
    ASSERT_TRUE(damped.value.count("  A     =")) << damped.run.out;
    const auto [a, sa] = damped.value["  A     ="];
    EXPECT_NEAR(a, CELL, 4.0 * sa + 1e-5);
    const auto [w, sw] = damped.value["  W ="];
    EXPECT_NEAR(w, W0, 4.0 * sw);
    EXPECT_NE(damped.updated.find("\nDMP> 0.01\n"), std::string::npos) << damped.updated;
    EXPECT_EQ(damped.run.out.find("WARNING"), std::string::npos) << damped.run.out;
}

// The trial steps of the last cycle do not stay in the pattern: the plot
// file holds the pattern the last cycle started from, whose Rwp that cycle
// printed (here two cycles from a far start, where the last step changes the
// pattern much).
TEST(DampedCycle, ReportsGetTheLastCyclesPattern) {
    std::string inp = input_file("DMP> 0.001\n", "4.004", "0.05 -0.02 0.02");
    inp.replace(inp.find("FIT> 30"), 7, "FIT> 2 ");
    Refined r = refine("last", inp);
    ASSERT_NE(r.run.out.find("Fit in cycle  2:"), std::string::npos) << r.run.out;
    double printed = -1;
    for (const std::string& l : lines_of(r.run.out)) {
        const size_t at = l.find("Rwp    =");
        if (l.rfind("  Rp    =", 0) == 0 && at != std::string::npos) printed = std::stod(l.substr(at + 8));
    }
    ASSERT_GT(printed, 0.0);
    // Rwp of the plot file's observed and calculated counts, weighted as
    // the DAT file's standard deviations say.
    const std::vector<std::string> plot = lines_of(read_file(r.dir / "syn.plt"));
    ASSERT_GT(plot.size(), 4000U);
    double num = 0, den = 0;
    int points = 0;
    for (size_t i = 2; i < plot.size(); ++i) {
        std::istringstream in(plot[i]);
        double x = 0, o = 0, c = 0;
        if (!(in >> x >> o >> c)) continue;
        const double w = 1.0 / std::max(o, 1.0);
        num += w * (o - c) * (o - c);
        den += w * o * o;
        ++points;
    }
    ASSERT_EQ(points, 4001);
    const double from_plot = 100.0 * std::sqrt(num / den);
    EXPECT_NEAR(from_plot, printed, 0.01 * printed) << "the plot file's pattern is not the last cycle's start";
}

// Nothing to refine: the damped cycle, as the plain one, runs three cycles
// and ends by the convergence test with the pattern unchanged.
TEST(DampedCycle, NoVariablesRunsThreeCycles) {
    std::string inp = input_file("DMP> 0.001\n", "4.0", "0.02 -0.01 0.01");
    inp.replace(inp.find("GLB> 1 0 0 1"), 12, "GLB> 0 0 0 0");
    inp.replace(inp.find("PAR> 0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1"), 37, "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    Refined r = refine("none", inp);
    EXPECT_TRUE(r.converged) << r.run.out;
    EXPECT_TRUE(r.damped);
    EXPECT_NE(r.run.out.find("Fit in cycle  3:"), std::string::npos) << r.run.out;
    EXPECT_EQ(r.run.out.find("Fit in cycle  4:"), std::string::npos) << r.run.out;
}

// With the first wavelength refined alone, each trial step must be judged on
// the pattern at the trial wavelength: from a start 0.45 % off the full step
// of the first cycle raises chi-square there, so it is refused and retried
// with more damping (judged at the old wavelength it would pass at once),
// and the refinement still reaches the true wavelength (the intensities are
// those of a refinement at the true one).
TEST(DampedCycle, FirstWavelengthRefinedAloneReachesTheTrueOne) {
    Refined first = refine("l1_first", input_file("", "4.0", "0.02 -0.01 0.01"));
    ASSERT_EQ(first.run.status, 0) << first.run.out;
    std::string inp = input_file("DMP> 0.001\n", "4.0", "0.02 -0.01 0.01");
    auto swap = [&](const std::string& from, const std::string& to) {
        const size_t at = inp.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        inp.replace(at, from.size(), to);
    };
    swap("WVL> 1.5406 0 0\n", "WVL> 1.5476 0 0\n");
    swap("GLB> 1 0 0 1 0 0 0 0 0 0\n", "GLB> 0 0 0 0 0 0 0 0 0 1\n");
    swap("PAR> 0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1\n", "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    Refined l1 = refine("l1_alone", inp, first.intensities);
    ASSERT_TRUE(l1.damped) << l1.run.out;
    EXPECT_NE(l1.run.out.find(" tries)"), std::string::npos) << l1.run.out;
    EXPECT_TRUE(l1.converged) << l1.run.out;
    std::pair<double, double> v;
    ASSERT_TRUE(last_pair(l1.run.out, "  Wavelength L1 =", v)) << l1.run.out;
    EXPECT_NEAR(v.first, LAMBDA, std::max(4.0 * v.second, 2e-5)) << l1.run.out;
}
