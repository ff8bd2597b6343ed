// korvan-fit on Bragg-Brentano patterns drawn by the generator with a known
// specimen displacement D and transparency T (Poisson noise of a fixed
// random start): the fit adds the SHF line, refines D with the zeropoint from
// the first stage, prints D with its standard deviation and as micrometres
// for the radius given, and reaches the true cell; on a pattern without a
// displacement it fixes D at 0 and says why.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <regex>
#include <string>

#include "synth/runcase.h"
#include "tool_run.h"

namespace fs = std::filesystem;
using namespace korvan_test;

namespace {

constexpr double kA = 5.4309;

struct Fitted {
    RunResult run;
    std::string input;  // the INPUT file after the fit
};

// Silicon-like cubic F from 20 to 140 degrees with displacement D and
// transparency T, fitted from the perturbed start of the synthetic cases.
Fitted fit_displaced(const std::string& name, double D, double T, const std::vector<std::string>& options) {
    synth::Phase p = synth_run::cubic_f(kA, 31);
    auto e = synth_run::experiment(synth::PSEUDO_VOIGT, 20, 140, 0.03);
    p.p1 = 0.4;
    e.disp = D;
    e.transp = T;
    e.noise = true;
    e.noise_start = 8086;
    synth_run::Case c = synth_run::base_case(name, e, {p});
    c.in.phases[0].laue = 11;
    c.in.phases[0].pro = {0.5, 0, 0};
    c.in.dmp = "0.001";  // as korvan-new writes it
    const fs::path dir = scratch_dir(name);
    auto pat = synth::make_pattern(c.e, c.truth);
    synth::write_text((dir / c.in.datfile).string(), synth::dat_text("displaced", c.e, pat));
    synth::write_text((dir / "fit.inp").string(), synth::input_text(c.in));
    std::vector<std::string> args = {"fit.inp", "--no-plot"};
    args.insert(args.end(), options.begin(), options.end());
    Fitted f;
    f.run = run_program(dir, KORVAN_FIT_BIN, args);
    f.input = read_file(dir / "fit.inp");
    return f;
}

// A stand-in for a laboratory LaB6 line standard: primitive cubic, a =
// 4.15689, copper K-alpha 1 and 2 from 20 to 148 degrees, a displacement
// of 0.08 degrees (170 micrometres on 240 mm) and a transparency of 0.02,
// started by korvan-new from a cell 340 ppm short.
Fitted fit_standard(const std::string& name) {
    const double a = 4.15689;
    synth::Phase p = synth_run::cubic_f(a, 41);
    p.centring = 'P';
    p.p1 = 0.5;
    auto e = synth_run::experiment(synth::PSEUDO_VOIGT, 20, 150, 0.02);
    e.lambda2 = 1.544390, e.ratio = 0.5;
    e.disp = 0.08;
    e.transp = 0.02;
    e.noise = true;
    e.noise_start = 4156;
    e = synth_run::clear_ends(e, {p});
    std::vector<synth::Phase> truth{p};
    const fs::path dir = scratch_dir(name);
    auto pat = synth::make_pattern(e, truth);
    synth::write_text((dir / "std.dat").string(), synth::dat_text("LaB6 stand-in", e, pat));
    Fitted f;
    f.run = run_program(dir, KORVAN_NEW_BIN, {"std.dat", "--wavelength", "1.540560,1.544390,0.5", "--phase",
                                              "LaB6:Pm-3m:4.1555", "-o", "lab6.inp"});
    if (f.run.status != 0) return f;
    f.run = run_program(dir, KORVAN_FIT_BIN, {"lab6.inp", "--no-plot"});
    f.input = read_file(dir / "lab6.inp");
    return f;
}

}  // namespace

TEST(FitDisplacement, AStandardOnItsCertifiedCell) {
    // Without the displacement term the cell of this pattern comes out
    // about 170 ppm short; with it, within 30 ppm.
    const Fitted f = fit_standard("fit_standard");
    ASSERT_EQ(f.run.status, 0) << f.run.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(f.run.out, m, std::regex("phase 1 LaB6: a = ([0-9.]+)\\("))) << f.run.out;
    EXPECT_NEAR(std::stod(m[1]), 4.15689, 30e-6 * 4.15689) << f.run.out;
    double d = 0, sd = 0;
    ASSERT_TRUE(with_esd(f.run.out, "specimen displacement D", d, sd)) << f.run.out;
    // (D as printed, rounded to its deviation; the residuals of this fit
    // are serially correlated, Berar-Lelann factor 1.4)
    EXPECT_NEAR(d, 0.08, 3 * sd) << f.run.out;
    double t = 0, st = 0;
    ASSERT_TRUE(with_esd(f.run.out, "transparency T", t, st)) << f.run.out;
    EXPECT_NEAR(t, 0.02, 3 * st) << f.run.out;
    EXPECT_NE(f.run.out.find("for a goniometer radius of 240 mm (the default"), std::string::npos);
}

TEST(FitDisplacement, RefinedWithTheZeropointAndGivenInMicrometres) {
    const double D = 0.06, T = 0.025;
    const Fitted f = fit_displaced("fit_displaced", D, T, {"--radius", "200"});
    ASSERT_EQ(f.run.status, 0) << f.run.out;
    double d = 0, sd = 0;
    ASSERT_TRUE(with_esd(f.run.out, "specimen displacement D", d, sd)) << f.run.out;
    EXPECT_GT(sd, 0.0);
    EXPECT_NEAR(d, D, 2 * sd) << f.run.out;
    // s = D R pi / 360 for R = 200 mm, in micrometres, worked from the D
    // printed; the radius given, no default named.
    const std::regex um("the surface (-?[0-9.]+)\\(([0-9]+)\\) micrometres below the axis for a goniometer radius of 200 mm\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(f.run.out, m, um)) << f.run.out;
    const double s = d * 200 * std::numbers::pi / 360 * 1000;
    EXPECT_NEAR(std::stod(m[1]), s, 0.5 + 0.01 * std::fabs(s)) << f.run.out;
    // The cell on the truth.
    const std::regex cell("phase 1 Ph1: a = ([0-9.]+)\\(");
    ASSERT_TRUE(std::regex_search(f.run.out, m, cell)) << f.run.out;
    EXPECT_NEAR(std::stod(m[1]), kA, 3e-5 * kA) << f.run.out;
    // The SHF line korvan-fit added holds the refined D, coded 1.
    const auto shf = synth_run::keyword_values(f.input, "SHF");
    ASSERT_EQ(shf.size(), 4U) << f.input;
    EXPECT_NEAR(shf[0], d, sd);  // d as printed, to the digits of its deviation
    EXPECT_EQ(shf[2], 1);
    // The transparency: its stage kept with its value, or not kept.
    double t = 0, st = 0;
    if (with_esd(f.run.out, "transparency T", t, st)) {
        EXPECT_NEAR(t, T, 2 * st) << f.run.out;
        EXPECT_EQ(shf[3], 1);
    } else {
        EXPECT_NE(f.run.out.find("5 transparency"), std::string::npos) << f.run.out;
        EXPECT_EQ(shf[3], 0);
    }
}

TEST(FitDisplacement, NoneInTheDataIsFixedAtZero) {
    const Fitted f = fit_displaced("fit_not_displaced", 0.0, 0.0, {});
    ASSERT_EQ(f.run.status, 0) << f.run.out;
    EXPECT_NE(f.run.out.find("the data show no specimen displacement"), std::string::npos) << f.run.out;
    EXPECT_EQ(f.run.out.find("specimen displacement D ="), std::string::npos) << f.run.out;
    const auto shf = synth_run::keyword_values(f.input, "SHF");
    ASSERT_EQ(shf.size(), 4U) << f.input;
    EXPECT_EQ(shf[0], 0);
    EXPECT_EQ(shf[2], 0);
}
