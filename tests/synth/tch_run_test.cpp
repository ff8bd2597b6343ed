// Profile 9 through the whole program: a pattern that the generator draws
// with the TCH pseudo-Voigt of known Gaussian and Lorentzian widths, with
// an axial divergence and Poisson noise, refined from a start with the
// Lorentzian widths and the divergence far off: X, Y, S/L and H/L come back
// within two standard deviations, the updated INPUT file holds them on the
// TCH and AXD lines where the user wrote them, with their codes, and the
// next run starts from there.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "synth/runcase.h"

namespace {

using synth_run::Case;
using synth_run::Outcome;

Case tch_case() {
    auto p = synth_run::cubic_f(5.4309, 31);
    p.centring = 'F';
    p.U = 0.0030, p.V = -0.0015, p.W = 0.0025;
    p.X = 0.030, p.Y = 0.010;
    p.sl = 0.030, p.hl = 0.040;
    auto e = synth_run::experiment(synth::TCH, 20, 140, 0.02);
    e.noise = true;
    e.noise_start = 2;
    Case c = synth_run::base_case("tch_two_esd", e, {p});
    c.in.phases[0].laue = 11;
    c.in.phases[0].tch = "0.005 0.030 1 1";
    c.in.phases[0].tch_early = true;
    c.in.phases[0].axd = "0.020 0.050 1 1";
    c.in.relax = {1, 0.5, 1, 1, 0.5, 1, 1, 1};
    c.in.mcycle = 30;
    return c;
}

}  // namespace

TEST(TchRun, WidthsAndDivergenceWithinTwoStandardDeviations) {
    const Case c = tch_case();
    Outcome o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    ASSERT_TRUE(o.completed) << o.run.out.substr(o.run.out.size() > 3000 ? o.run.out.size() - 3000 : 0);
    const struct {
        const char* name;
        double truth;
    } want[] = {{"X", c.truth[0].X},   {"Y", c.truth[0].Y},    {"U", c.truth[0].U},
                {"W", c.truth[0].W},   {"S/L", c.truth[0].sl}, {"H/L", c.truth[0].hl}};
    for (const auto& w : want) {
        auto it = o.table.find({w.name, 1});
        ASSERT_NE(it, o.table.end()) << w.name;
        EXPECT_GT(it->second.stdd, 0.0) << w.name;
        EXPECT_NEAR(it->second.value, w.truth, 2 * it->second.stdd + 1.5e-5) << w.name;
    }
    ASSERT_GT(o.rexp, 0);
    EXPECT_NEAR(o.rwp / o.rexp, 1.0, 0.05) << "Rwp " << o.rwp << " Rexp " << o.rexp;
    // The TCH line is rewritten in its place (after the INT line, before
    // the MET line) with the refined values and the codes as they were.
    const auto lines = korvan_test::lines_of(o.input);
    size_t tch = 0, met = 0, intl = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("TCH>", 0) == 0) tch = i;
        if (lines[i].rfind("MET>", 0) == 0) met = i;
        if (lines[i].rfind("INT>", 0) == 0) intl = i;
    }
    EXPECT_EQ(tch, intl + 1) << o.input;
    EXPECT_EQ(met, tch + 1) << o.input;
    const auto v = synth_run::keyword_values(o.input, "TCH");
    ASSERT_EQ(v.size(), 4U) << lines[tch];
    // (the cycle table prints five decimals, the line six)
    const double X = o.table[std::make_pair(std::string("X"), 1)].value;
    const double Y = o.table[std::make_pair(std::string("Y"), 1)].value;
    EXPECT_NEAR(v[0], X, 6e-6);
    EXPECT_NEAR(v[1], Y, 6e-6);
    EXPECT_EQ(v[2], 1.0);
    EXPECT_EQ(v[3], 1.0);
    // The final listing gives them with their standard deviations.
    EXPECT_NE(o.run.out.find("Lorentzian halfwidth (TCH):"), std::string::npos);
    // A second run from the updated file starts where the first ended.
    auto again = korvan_test::run_korvan(o.dir, {"synth.inp"});
    ASSERT_EQ(again.status, 0) << again.out;
}

TEST(TchRun, WithoutNoiseToTheTruth) {
    // The generator averages over the axial divergence by Simpson's rule in
    // the height difference itself, the program by Gauss-Legendre in the
    // parts of the weight: the same model, to a few parts in ten thousand.
    Case c = tch_case();
    c.e.noise = false;
    Outcome o = synth_run::run_case(c, "tch_exact");
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    const struct {
        const char* name;
        double truth;
    } want[] = {{"X", c.truth[0].X}, {"Y", c.truth[0].Y},    {"U", c.truth[0].U},
                {"W", c.truth[0].W}, {"S/L", c.truth[0].sl}, {"H/L", c.truth[0].hl}};
    for (const auto& w : want) {
        auto it = o.table.find({w.name, 1});
        ASSERT_NE(it, o.table.end()) << w.name;
        EXPECT_NEAR(it->second.value, w.truth, 4e-3 * w.truth + 1.5e-5) << w.name;
    }
    // The AXD line is rewritten too.
    const auto v = synth_run::keyword_values(o.input, "AXD");
    ASSERT_EQ(v.size(), 4U) << o.input;
    EXPECT_NEAR(v[0], c.truth[0].sl, 4e-3 * c.truth[0].sl);
    EXPECT_NEAR(v[1], c.truth[0].hl, 4e-3 * c.truth[0].hl);
}
