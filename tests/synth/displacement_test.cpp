// The specimen displacement D and the transparency T: a pattern drawn by the
// generator with known D and T (peaks moved by -D cos theta - T sin 2theta)
// is refined by the whole program from D = T = 0, with the zeropoint, the
// background level, the cell, U V W and the intensities.  The SHF line of
// the updated INPUT file holds the refined values with its codes, and the
// final listing names both terms.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "synth/runcase.h"

namespace {

using synth_run::Case;
using synth_run::Outcome;

constexpr double kA = 5.4309;           // the true cell
constexpr double kD = 0.060, kT = 0.025;  // the true displacement and transparency, degrees

// Silicon-like cubic F from 20 to 140 degrees, where cos theta and sin 2theta
// part from each other and from the zeropoint.
Case displaced_case(bool noise) {
    synth::Phase p = synth_run::cubic_f(kA, 31);
    auto e = synth_run::experiment(synth::GAUSS, 20, 140, 0.02);
    e.disp = kD;
    e.transp = kT;
    e.noise = noise;
    e.noise_start = 20270103;
    Case c = synth_run::base_case(noise ? "displacement_noise" : "displacement_exact", e, {p});
    c.in.phases[0].laue = 11;
    c.in.shf = "0 0 1 1";
    c.in.mcycle = 20;
    return c;
}

// Value and standard deviation of a line "  NAME  value  stdd  shift" of the
// final listing.
bool listed(const std::string& out, const std::string& name, double& value, double& stdd) {
    const size_t p = out.rfind("  " + name + " = ");
    if (p == std::string::npos) return false;
    std::istringstream in(out.substr(p + name.size() + 5));
    return static_cast<bool>(in >> value >> stdd);
}

TEST(Displacement, NoiseFreeBackToTheTruth) {
    const Case c = displaced_case(false);
    ASSERT_GT(synth::edge_clearance(c.e, c.truth), 3.0);
    const Outcome o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    ASSERT_TRUE(o.completed) << o.run.out;
    const auto d = o.table.find({"Displace.", 0}), t = o.table.find({"Transpar.", 0});
    const auto z = o.table.find({"Zeropoint", 0}), a = o.table.find({"A", 1});
    ASSERT_NE(d, o.table.end()) << o.run.out;
    ASSERT_NE(t, o.table.end());
    ASSERT_NE(z, o.table.end());
    ASSERT_NE(a, o.table.end());
    // Single precision over the whole range: a thousandth of a degree for
    // the peak-shift terms (a sign or factor wrong is off by hundredths),
    // five decimals for the cell.
    EXPECT_NEAR(d->second.value, kD, 1e-3);
    EXPECT_NEAR(t->second.value, kT, 1e-3);
    EXPECT_NEAR(z->second.value, c.e.t0, 1e-3);
    EXPECT_NEAR(a->second.value, kA, 2e-5);
    // The updated INPUT file: the SHF line with the refined values in F9.5,
    // the codes as they were.
    const auto shf = synth_run::keyword_values(o.input, "SHF");
    ASSERT_EQ(shf.size(), 4U) << o.input;
    EXPECT_NEAR(shf[0], d->second.value, 1e-5);
    EXPECT_NEAR(shf[1], t->second.value, 1e-5);
    EXPECT_EQ(shf[2], 1);
    EXPECT_EQ(shf[3], 1);
    // The listing names both terms with value and standard deviation.
    double v = 0, s = 0;
    ASSERT_TRUE(listed(o.run.out, "Specimen displacement D", v, s)) << o.run.out;
    EXPECT_NEAR(v, d->second.value, 1e-5);
    ASSERT_TRUE(listed(o.run.out, "Transparency T", v, s));
    EXPECT_NEAR(v, t->second.value, 1e-5);
}

class DisplacementNoise : public ::testing::TestWithParam<bool> {};

TEST_P(DisplacementNoise, WithinTwoStandardDeviations) {
    // The plain cycle, and the damped one.
    Case c = displaced_case(true);
    if (GetParam()) {
        c.name += "_damped";
        c.in.dmp = "0.001";
    }
    const Outcome o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    ASSERT_TRUE(o.completed) << o.run.out;
    EXPECT_EQ(o.run.out.find("Damped least-squares cycle") != std::string::npos, GetParam());
    const auto d = o.table.find({"Displace.", 0}), t = o.table.find({"Transpar.", 0});
    const auto a = o.table.find({"A", 1});
    ASSERT_NE(d, o.table.end()) << o.run.out;
    ASSERT_NE(t, o.table.end());
    ASSERT_NE(a, o.table.end());
    ASSERT_GT(d->second.stdd, 0.0);
    ASSERT_GT(t->second.stdd, 0.0);
    EXPECT_NEAR(d->second.value, kD, 2 * d->second.stdd);
    EXPECT_NEAR(t->second.value, kT, 2 * t->second.stdd);
    // The cell on the truth: within two standard deviations and 2E-5 of it.
    EXPECT_NEAR(a->second.value, kA, 2 * a->second.stdd + 1e-5);
    EXPECT_NEAR(a->second.value, kA, 2e-5 * kA);
}

INSTANTIATE_TEST_SUITE_P(Cycles, DisplacementNoise, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "damped" : "plain"; });

TEST(Displacement, WithoutTheTermsTheCellIsOff) {
    // The same pattern refined with the zeropoint alone: the cell takes up
    // what the zeropoint cannot, far beyond its standard deviation, which
    // is what the two terms are for.
    Case c = displaced_case(false);
    c.name = "displacement_left_out";
    c.in.shf.clear();
    const Outcome o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    const auto a = o.table.find({"A", 1});
    ASSERT_NE(a, o.table.end());
    EXPECT_GT(std::fabs(a->second.value - kA), 1e-4 * kA) << a->second.value;
}

}  // namespace
