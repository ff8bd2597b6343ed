// Observed intensities after a refinement: on a synthetic pattern of known
// integrated intensities, the observed intensity the program shares out to
// each well-separated reflection is the true one, within the counting noise
// of the points under it; the Bragg R factor is small for the right model
// and large for a wrong one.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "synth/runcase.h"

namespace {

struct Observed {
    int comp, h, k, l, mult;
    double pos, icalc, iobs;
};

// The lists of observed intensities on the screen, one per phase.
std::vector<std::vector<Observed>> observed_lists(const std::string& screen) {
    std::vector<std::vector<Observed>> v;
    bool in = false;
    for (const auto& l : korvan_test::lines_of(screen)) {
        if (l.find("   No. Co.     h   k   l  Mult    Pos.       Icalc        Iobs       Diff.") == 0) {
            v.emplace_back();
            in = true;
            continue;
        }
        if (!in) continue;
        std::istringstream s(l);
        int no;
        Observed o;
        double diff;
        if (!(s >> no >> o.comp >> o.h >> o.k >> o.l >> o.mult >> o.pos >> o.icalc >> o.iobs >> diff)) {
            in = false;
            continue;
        }
        v.back().push_back(o);
    }
    return v;
}

synth_run::Case iobs_case(bool noise) {
    synth::Experiment e = synth_run::experiment(synth::GAUSS, 25, 93);  // 6801 points
    e.c = {30, 0, 0, 0, 0, 0};
    e.noise = noise;
    e.noise_start = 7;
    synth::Phase p = synth_run::cubic_f(5.6402, 31);
    p.area_min = 40, p.area_max = 400;
    synth_run::Case c;
    c.name = noise ? "iobs_noisy" : "iobs_exact";
    c.e = e;
    c.truth = {p};
    c.in = synth_run::perturbed_input(e, c.truth);
    c.in.istru = 1;
    c.in.mcycle = 12;
    c.in.glb_codes = "1 0 0 1 0 0 0 0 0 0";
    c.in.phases[0].laue = 11;
    c.in.phases[0].defint = 10;
    c.in.phases[0].codes = "0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1";
    return c;
}

// The derived Bragg R factor of a one-phase run (-1 when not printed).
double bragg_r(const std::string& screen) {
    const std::string key = "  Derived BRAGG R-Factor = ";
    for (const auto& l : korvan_test::lines_of(screen))
        if (l.rfind(key, 0) == 0) return std::atof(l.substr(key.size()).c_str());
    return -1;
}

class ObservedIntensities : public ::testing::TestWithParam<bool> {};

TEST_P(ObservedIntensities, WellSeparatedReflectionsGetTheirTrueIntensity) {
    bool noise = GetParam();
    auto c = iobs_case(noise);
    auto o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    auto lists = observed_lists(o.run.out);
    ASSERT_EQ(lists.size(), 1u) << o.run.out;

    // The truth: the integrated intensity of each position and the noise of
    // the counts under its window.
    synth::Experiment e = c.e;
    auto truth = c.truth;
    std::vector<synth::Cell> start{c.in.phases[0].cell};
    auto pat = synth::make_pattern(e, truth, start);
    const auto& pos = truth[0].positions;
    int checked = 0;
    for (size_t g = 0; g < pos.size(); ++g) {
        double gap = 1e9;
        if (g > 0) gap = std::min(gap, pos[g].tth - pos[g - 1].tth);
        if (g + 1 < pos.size()) gap = std::min(gap, pos[g + 1].tth - pos[g].tth);
        double lo = pat.x.front(), hi = pat.x.back();
        double reach = e.wdt * pos[g].fwhm;
        if (gap < 2 * reach || pos[g].tth - reach < lo || pos[g].tth + reach > hi) continue;
        // The observed intensity of the position: the sum over its reflections.
        double iobs = 0;
        int found = 0;
        for (const auto& r : lists[0]) {
            double d = 1 / std::sqrt(synth::inv_d2(truth[0].cell, {double(r.h), double(r.k), double(r.l)}));
            if (std::abs(d - pos[g].d) <= 1e-9 * d) iobs += r.iobs, ++found;
        }
        ASSERT_GT(found, 0) << "no observed intensity at 2-theta " << pos[g].tth;
        double var = 0;
        for (size_t i = 0; i < pat.x.size(); ++i)
            if (std::abs(synth::corrected(e, pat.x[i]) - pos[g].tth) <= reach) var += e.step * e.step * pat.truth[i];
        double sigma = std::sqrt(var);
        ++checked;
        if (noise)
            EXPECT_NEAR(iobs, pos[g].area, 3 * sigma + 0.01) << "at 2-theta " << pos[g].tth << ", sigma " << sigma;
        else  // the list prints two decimals
            EXPECT_NEAR(iobs, pos[g].area, 2e-4 * pos[g].area + 0.01) << "at 2-theta " << pos[g].tth;
    }
    EXPECT_GT(checked, 5);
    // The Bragg R factor of the right model is small.
    double rb = bragg_r(o.run.out);
    EXPECT_GE(rb, 0);
    EXPECT_LT(rb, noise ? 3.0 : 0.05);
}

// A wrong model, a cell 0.1 % long held fixed (widths and zeropoint fixed at
// the truth, only the intensities and the background refined): the peaks
// are misplaced and the Bragg R factor is large.
TEST(ObservedIntensities, WrongCellGivesALargeBraggRFactor) {
    auto c = iobs_case(true);
    c.name = "iobs_wrong_cell";
    auto& p = c.in.phases[0];
    const auto& t = c.truth[0];
    p.cell.a = p.cell.b = p.cell.c = t.cell.a * 1.001;
    p.hwb = {t.U, t.V, t.W};
    c.in.t0 = c.e.t0;
    c.in.glb_codes = "0 0 0 1 0 0 0 0 0 0";
    p.codes = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1";
    auto o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    ASSERT_TRUE(o.completed) << o.run.out;
    EXPECT_GT(bragg_r(o.run.out), 20.0) << o.run.out.substr(o.run.out.size() - 600);
}

INSTANTIATE_TEST_SUITE_P(Patterns, ObservedIntensities, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Noisy" : "Exact"; });

}  // namespace
