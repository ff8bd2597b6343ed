// The program recovers the truth: synthetic patterns made by the generator
// from known values are refined by the whole korvan program, started from
// perturbed values (cells 0.02 % long, U V W 20 % off, zeropoint 0.02
// degrees off, shape parameters off, intensities at the default).  Without
// noise every refined value comes back to the truth; with Poisson noise of
// a fixed random start every value lies within 3 standard deviations of it and the
// weighted R value matches the expected one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "synth/runcase.h"

namespace {

using synth_run::Case;
using synth_run::Outcome;

constexpr int kGauss = synth::GAUSS, kPV = synth::PSEUDO_VOIGT, kPM = synth::PEARSON_M, kEdge = synth::EDGEWORTH,
              kDG = synth::DOUBLE_GAUSS;

using synth_run::base_case;
using synth_run::cubic_f;
using synth_run::experiment;
using synth_run::kCellUVW;

struct CaseDef {
    std::string name;
    std::function<Case()> make;
};

std::vector<CaseDef> cases() {
    std::vector<CaseDef> v;
    v.push_back({"cubic_pseudo_voigt", [] {
                     auto p = cubic_f();
                     p.p1 = 0.45;
                     Case c = base_case("cubic_pseudo_voigt", experiment(kPV, 25, 95), {p});
                     c.in.phases[0].laue = 11;
                     c.in.phases[0].pro = {0.30, 0, 0};
                     c.in.phases[0].codes = "1 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1";
                     return c;
                 }});
    v.push_back({"hexagonal_a_b_tied", [] {
                     synth::Phase p;
                     p.cell = {3.2094, 3.2094, 5.2103, 90, 90, 120};
                     p.centring = 'P';
                     p.U = 0.0050, p.V = -0.0025, p.W = 0.0035;
                     p.area_min = 200, p.area_max = 2000;
                     p.draw = 12;
                     Case c = base_case("hexagonal_a_b_tied", experiment(kGauss, 30, 100), {p});
                     c.in.phases[0].laue = 9;
                     c.in.phases[0].cell.c = 5.2103 * 0.9997;  // c off the other way
                     return c;
                 }});
    v.push_back({"kalpha_doublet", [] {
                     auto p = cubic_f(5.4309);
                     auto e = experiment(kGauss, 25, 100);
                     e.lambda2 = 1.544390, e.ratio = 0.5;
                     Case c = base_case("kalpha_doublet", e, {p});
                     c.in.phases[0].laue = 11;
                     return c;
                 }});
    v.push_back({"tetragonal_doublet_shorter_second", [] {
                     // The second wavelength the shorter one: its reflections
                     // lie below their twins and carry RATIO of their intensity.
                     synth::Phase p;
                     p.cell = {4.5937, 4.5937, 2.9587, 90, 90, 90};
                     p.centring = 'P';
                     p.U = 0.0040, p.V = -0.0020, p.W = 0.0030;
                     p.area_min = 200, p.area_max = 2000;
                     p.draw = 17;
                     auto e = experiment(kGauss, 25, 95);
                     e.lambda1 = 1.544390, e.lambda2 = 1.540560, e.ratio = 2.0;
                     Case c = base_case("tetragonal_doublet_shorter_second", e, {p});
                     c.in.phases[0].laue = 5;
                     // Many close reflections, all at the default intensity at
                     // the start: full shifts overshoot in the first cycles.
                     c.in.relax = {0.5, 0.5, 1, 0.5, 1, 0.5, 1, 1};
                     c.in.mcycle = 25;
                     return c;
                 }});
    v.push_back({"modulated_q_refined", [] {
                     Case c = base_case("modulated_q_refined", experiment(kGauss, 20, 64.5),
                                        {synth_run::modulated_phase(13)});
                     c.in.phases[0].laue = 3;
                     c.in.phases[0].q = {0, 0, 0.2840};
                     c.in.phases[0].codes = "0 0 0 1 1 1 0 0 1 1 1 1 0 0 0 1";
                     return c;
                 }});
    v.push_back({"two_phases_shared_width", [] {
                     auto p1 = cubic_f(5.6402);
                     auto p2 = cubic_f(3.3065);
                     p2.centring = 'I';
                     p2.draw = 21;
                     p1.p1 = p2.p1 = 0.40;
                     Case c = base_case("two_phases_shared_width", experiment(kPV, 25, 100), {p1, p2});
                     for (auto& p : c.in.phases) p.laue = 11, p.pro = {0.30, 0, 0};
                     c.in.phases[0].codes = "1 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1";
                     c.in.phases[1].codes = "%1 0 0 %1 %1 %1 0 0 0 1 1 1 0 0 0 1";
                     return c;
                 }});
    v.push_back({"polynomial_background", [] {
                     auto p = cubic_f();
                     auto e = experiment(kGauss, 25, 95);
                     e.c = {220, -35, 18, 6, -4, 2.5};
                     Case c = base_case("polynomial_background", e, {p});
                     c.in.phases[0].laue = 11;
                     c.in.bac = {200, 0, 0, 0, 0, 0};
                     c.in.glb_codes = "1 0 0 1 1 1 1 1 1 0";
                     return c;
                 }});
    v.push_back({"excluded_region", [] {
                     // A region around the 200 reflection left out: its
                     // intensity depends on no point and is held; everything
                     // else is refined as usual.
                     auto p = cubic_f();
                     Case c = base_case("excluded_region", experiment(kGauss, 25, 95), {p});
                     c.in.phases[0].laue = 11;
                     c.in.excluded = {{30.9, 32.5}};
                     return c;
                 }});
    v.push_back({"background_points", [] {
                     auto p = cubic_f();
                     auto e = experiment(kGauss, 25, 95);
                     e.poly_background = false;
                     e.bg_points = {{20, 260}, {40, 180}, {60, 150}, {80, 165}, {100, 140}};
                     Case c = base_case("background_points", e, {p});
                     c.in.phases[0].laue = 11;
                     c.in.glb_codes = "1 0 0 0 0 0 0 0 0 0";
                     return c;
                 }});
    v.push_back({"pearson_vii_m", [] {
                     auto p = cubic_f();
                     p.p1 = 2.5;
                     Case c = base_case("pearson_vii_m", experiment(kPM, 25, 95), {p});
                     c.in.phases[0].laue = 11;
                     c.in.phases[0].pro = {2.0, 0, 0};
                     c.in.phases[0].codes = "1 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1";
                     return c;
                 }});
    v.push_back({"edgeworth_skewness_excess", [] {
                     auto p = cubic_f();
                     p.p1 = 0.010, p.p2 = 0.0030;
                     Case c = base_case("edgeworth_skewness_excess", experiment(kEdge, 25, 95), {p});
                     c.in.phases[0].laue = 11;
                     c.in.phases[0].pro = {0, 0, 0};
                     c.in.phases[0].codes = "1 1 0 1 1 1 0 0 0 1 1 1 0 0 0 1";
                     return c;
                 }});
    v.push_back({"double_gaussian", [] {
                     auto p = cubic_f();
                     Case c = base_case("double_gaussian", experiment(kDG, 25, 95), {p});
                     c.in.phases[0].laue = 11;
                     return c;
                 }});
    v.push_back({"tch_lorentz_widths", [] {
                     // Profile 9: Lorentzian widths X and Y refined beside
                     // U, V, W from a start that has them swapped.
                     auto p = cubic_f();
                     p.X = 0.020, p.Y = 0.012;
                     Case c = base_case("tch_lorentz_widths", experiment(synth::TCH, 25, 95), {p});
                     c.in.phases[0].laue = 11;
                     c.in.phases[0].tch = "0.012 0.020 1 1";
                     // The Gaussian and Lorentzian widths pull against each
                     // other: half shifts of the widths at first.
                     c.in.relax = {1, 0.5, 1, 1, 0.5, 1, 1, 1};
                     c.in.mcycle = 30;
                     return c;
                 }});
    v.push_back({"asymmetry", [] {
                     auto p = cubic_f();
                     p.asym = 0.8;
                     p.U = 0.0100, p.V = -0.0060, p.W = 0.0080;
                     auto e = experiment(kGauss, 25, 95);
                     e.rlim = 50;
                     Case c = base_case("asymmetry", e, {p});
                     c.in.phases[0].laue = 11;
                     c.in.phases[0].pro = {0, 0, 0.2};
                     c.in.phases[0].codes = "0 0 1 1 1 1 0 0 0 1 1 1 0 0 0 1";
                     return c;
                 }});
    return v;
}

// The refined parameters of a case with their true values: (long name as
// the cycle table shows it, phase or 0, truth).
struct Expect {
    std::string name;
    int phase;
    double truth;
    double scale = 0;  // what "relative" refers to
};

std::vector<Expect> expected(const Case& c) {
    std::vector<Expect> x;
    auto code = [](const std::string& codes, int i) {
        std::istringstream in(codes);
        std::string t;
        for (int k = 0; k <= i; ++k) in >> t;
        return t;
    };
    std::vector<std::string> glb;
    {
        std::istringstream in(c.in.glb_codes);
        std::string t;
        while (in >> t) glb.push_back(t);
    }
    if (glb[0] == "1") x.push_back({"Zeropoint", 0, c.e.t0});
    const char* cn[6] = {"c0", "c1", "c2", "c3", "c4", "c5"};
    for (int j = 0; j < 6; ++j)
        if (glb[3 + j] == "1") x.push_back({cn[j], 0, c.e.c[j], std::abs(c.e.c[0])});
    const char* p1name = c.e.shape == kPV ? "Eta" : c.e.shape == kPM ? "Pearson-M" : "Skewness";
    for (size_t ip = 0; ip < c.truth.size(); ++ip) {
        const auto& t = c.truth[ip];
        const std::string& codes = c.in.phases[ip].codes;
        int ph = int(ip) + 1;
        auto refined = [&](int i) { return code(codes, i) != "0"; };
        if (refined(0)) x.push_back({p1name, ph, t.p1});
        if (refined(1)) x.push_back({"Excess", ph, t.p2});
        if (refined(2)) x.push_back({"Asymmetry", ph, t.asym});
        if (refined(3)) x.push_back({"U", ph, t.U});
        if (refined(4)) x.push_back({"V", ph, t.V});
        if (refined(5)) x.push_back({"W", ph, t.W});
        if (refined(6)) x.push_back({"q1", ph, t.q[0]});
        if (refined(7)) x.push_back({"q2", ph, t.q[1]});
        if (refined(8)) x.push_back({"q3", ph, t.q[2]});
        if (refined(9)) x.push_back({"A", ph, t.cell.a});
        if (refined(10)) x.push_back({"B", ph, t.cell.b});
        if (refined(11)) x.push_back({"C", ph, t.cell.c});
        // The codes of a TCH line: its third and fourth values.
        const std::string& tch = c.in.phases[ip].tch;
        if (!tch.empty()) {
            if (code(tch, 2) != "0") x.push_back({"X", ph, t.X});
            if (code(tch, 3) != "0") x.push_back({"Y", ph, t.Y});
        }
    }
    for (auto& e : x)
        if (e.scale == 0) e.scale = std::abs(e.truth);
    return x;
}

// Runs a case; SYNTH_KEEP=folder keeps a copy of every run folder there.
Outcome run_kept(const Case& c, const std::string& variant) {
    Outcome o = synth_run::run_case(c, c.name + "_" + variant);
    if (const char* keep = std::getenv("SYNTH_KEEP")) {
        std::error_code ec;
        auto to = std::filesystem::path(keep) / (c.name + "_" + variant);
        std::filesystem::remove_all(to, ec);
        std::filesystem::create_directories(to, ec);
        std::filesystem::copy(o.dir, to, std::filesystem::copy_options::recursive, ec);
        std::ofstream(to / "screen.txt") << o.run.out;
    }
    return o;
}

void PrintTo(const CaseDef& c, std::ostream* os) { *os << c.name; }

class Recover : public ::testing::TestWithParam<CaseDef> {};

// A group of a phase counts for the intensity check when its window stands
// clear of the ends of the range and of the excluded regions.
bool clear_of_ends(const Case& c, const synth_run::TrueGroup& g) {
    double lo = synth::corrected(c.e, c.e.start), hi = synth::corrected(c.e, c.e.start + (c.e.npoints - 1) * c.e.step);
    for (const auto& [a, b] : c.in.excluded)
        if (g.tth + c.e.wdt * g.fwhm > a && g.tth - c.e.wdt * g.fwhm < b) return false;
    return g.tth - lo > c.e.wdt * g.fwhm && hi - g.tth > c.e.wdt * g.fwhm;
}

TEST_P(Recover, NoiseFreeToTheTruth) {
    Case c = GetParam().make();
    ASSERT_GT(synth::edge_clearance(c.e, c.truth), 3.0) << "a reflection stands at an end of the range";
    Outcome o = run_kept(c, "exact");
    ASSERT_TRUE(o.windows_ordered) << "the windows of the truth do not follow one another";
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    ASSERT_TRUE(o.refined) << o.run.out;
    ASSERT_TRUE(o.completed) << o.run.out.substr(o.run.out.size() > 3000 ? o.run.out.size() - 3000 : 0);
    // A reflection inside an excluded region is held, with a warning naming it.
    if (!c.in.excluded.empty()) {
        EXPECT_NE(o.run.out.find("of phase 1 (variable"), std::string::npos) << "no warning of the held intensity";
    }
    // (Without noise the standard deviations shrink towards the rounding of
    // single precision, so the convergence test need not be met.)
    for (const auto& x : expected(c)) {
        auto it = o.table.find({x.name, x.phase});
        ASSERT_NE(it, o.table.end()) << x.name << " of phase " << x.phase << " is not in the last cycle's table";
        // 1E-4 of the value (of the background level for the background
        // coefficients), the five decimals the table prints, and a few of the
        // standard deviations that the rounding of single precision leaves.
        EXPECT_NEAR(it->second.value, x.truth, 1e-4 * x.scale + 1.5e-5 + 5 * it->second.stdd)
            << x.name << " of phase " << x.phase;
    }
    for (size_t ip = 0; ip < c.truth.size(); ++ip) {
        auto groups = synth_run::true_groups(c, ip);
        auto got = synth_run::program_groups(c, ip, o.ints[ip], groups);
        int checked = 0;
        for (size_t g = 0; g < groups.size(); ++g) {
            if (!clear_of_ends(c, groups[g])) continue;
            ++checked;
            EXPECT_GT(got[g].records, 0) << "no reflection at 2-theta " << groups[g].tth;
            EXPECT_NEAR(got[g].sum, groups[g].sum, 2e-4 * groups[g].sum + 1e-3)
                << "phase " << ip + 1 << ", reflection at 2-theta " << groups[g].tth;
        }
        EXPECT_GT(checked, 3);
    }
}

TEST_P(Recover, PoissonNoiseWithinThreeSigma) {
    Case c = GetParam().make();
    c.e.noise = true;
    c.e.noise_start = 20261222;
    // Fewer counts: standard deviations the printed tables can show.
    for (auto& p : c.truth) p.area_min /= 10, p.area_max /= 10;
    c.e.c[0] /= 10;
    for (auto& b : c.e.bg_points) b.second /= 10;
    if (c.in.ibac == 0)
        for (int j = 0; j < 6; ++j) c.in.bac[j] = j == 0 ? c.e.c[0] * 0.9 : 0.0;
    for (size_t j = 1; j < 6; ++j) c.e.c[j] /= 10;
    for (auto& p : c.in.phases) p.defint /= 10;
    Outcome o = run_kept(c, "noisy");
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    ASSERT_TRUE(o.refined) << o.run.out;
    ASSERT_TRUE(o.completed) << o.run.out.substr(o.run.out.size() > 3000 ? o.run.out.size() - 3000 : 0);
    for (const auto& x : expected(c)) {
        auto it = o.table.find({x.name, x.phase});
        ASSERT_NE(it, o.table.end()) << x.name << " of phase " << x.phase;
        // Within three standard deviations, allowing the five printed decimals.
        EXPECT_NEAR(it->second.value, x.truth, 3 * it->second.stdd + 1.5e-5) << x.name << " of phase " << x.phase;
    }
    // Rwp / Rexp near 1: chi-square per degree of freedom near 1.
    ASSERT_GT(o.rexp, 0);
    EXPECT_NEAR(o.rwp / o.rexp, 1.0, 0.06) << "Rwp " << o.rwp << " Rexp " << o.rexp;
    // Intensities: of a hundred values about one lies beyond three standard
    // deviations by chance; none lies beyond four and a half.
    int n = 0, beyond3 = 0;
    for (size_t ip = 0; ip < c.truth.size(); ++ip) {
        auto groups = synth_run::true_groups(c, ip);
        auto got = synth_run::program_groups(c, ip, o.ints[ip], groups);
        for (size_t g = 0; g < groups.size(); ++g) {
            if (!clear_of_ends(c, groups[g]) || got[g].records == 0) continue;
            ++n;
            double dev = std::abs(got[g].sum - groups[g].sum);
            EXPECT_LE(dev, 4.5 * got[g].sigma + 1e-3) << "phase " << ip + 1 << " at 2-theta " << groups[g].tth;
            if (dev > 3 * got[g].sigma + 1e-3) ++beyond3;
        }
    }
    EXPECT_LE(beyond3, std::max(1, n / 50)) << beyond3 << " of " << n << " intensities beyond 3 sigma";
}

INSTANTIATE_TEST_SUITE_P(Cases, Recover, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<CaseDef>& i) { return i.param.name; });

}  // namespace
