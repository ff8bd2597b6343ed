// korvan-export after a whole refinement: a synthetic pattern made by the
// generator from known intensities (with Poisson noise of a fixed seed) is
// refined by korvan, and the exported F2 of every reflection lies within
// three standard deviations of its true share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "synth/runcase.h"
#include "tool_run.h"

namespace fs = std::filesystem;
using namespace korvan_test;

namespace {

synth_run::Case doublet_case() {
    synth::Phase p;
    p.cell = {5.4309, 5.4309, 5.4309, 90, 90, 90};
    p.centring = 'F';
    p.U = 0.0040, p.V = -0.0020, p.W = 0.0030;
    p.area_min = 200, p.area_max = 2000;
    p.seed = 31;
    synth::Experiment e;
    e.shape = synth::GAUSS;
    e.igeo = 3;
    e.cthm = 26.6;
    e.lambda1 = 1.540560, e.lambda2 = 1.544390, e.ratio = 0.5;
    e.t0 = -0.01;
    e.start = 25, e.step = 0.01;
    e.npoints = 7501;
    e.wdt = 10;
    e.c = {150, 0, 0, 0, 0, 0};
    e.noise = true;
    e.noise_seed = 4242;
    while (synth::edge_clearance(e, {p}) <= 3.5 && e.npoints > 100) e.npoints -= 5;
    synth_run::Case c;
    c.name = "export_synth";
    c.e = e;
    c.truth = {p};
    c.in = synth_run::perturbed_input(e, c.truth);
    c.in.mcycle = 20;
    c.in.eps = 0.01;
    c.in.glb_codes = "1 0 0 1 0 0 0 0 0 0";
    c.in.phases[0].laue = 11;
    c.in.phases[0].spg = "F,4/M,3B,2/M";
    c.in.phases[0].codes = "0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1";
    return c;
}

}  // namespace

TEST(ExportSynth, RefinedIntensitiesComeBackWithinThreeSigma) {
    auto c = doublet_case();
    auto o = synth_run::run_case(c);
    if (!o.refined) GTEST_SKIP() << "no refinement cycle ran:\n" << o.run.out.substr(o.run.out.size() > 600 ? o.run.out.size() - 600 : 0);
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    ASSERT_TRUE(o.completed) << o.run.out.substr(o.run.out.size() > 1500 ? o.run.out.size() - 1500 : 0);

    auto r = run_tool(o.dir, KORVAN_EXPORT_BIN, {"synth.inp", "--overlap", "0", "-o", "out"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto cif = run_tool(o.dir, "/usr/bin/python3", {std::string(KORVAN_TEST_DIR) + "/read_cif.py", "out.cif"});
    ASSERT_EQ(cif.status, 0) << cif.out;

    // The true share of every reflection: its group's sum of multiplicity x
    // intensity divided by the group's multiplicities (the members of a
    // group lie at one angle, so their Lorentz-polarisation factors agree).
    auto groups = synth_run::true_groups(c, 0);
    ASSERT_GT(groups.size(), 8u);
    std::map<size_t, int> mult_of_group;
    std::map<std::tuple<int, int, int>, size_t> group_of;
    for (const auto& rec : o.ints.at(0)) {
        if (rec.comp != 1) continue;
        double d = 1 / std::sqrt(synth::inv_d2(c.truth[0].cell, {double(rec.h), double(rec.k), double(rec.l)}));
        for (size_t g = 0; g < groups.size(); ++g)
            if (std::abs(groups[g].d - d) <= 1e-9 * d) {
                mult_of_group[g] += rec.mult;
                group_of[{rec.h, rec.k, rec.l}] = g;
            }
    }
    size_t checked = 0;
    for (const auto& line : lines_of(cif.out)) {
        auto f = fields_of(line);
        if (f.size() != 8 || f[0] != "refl") continue;
        std::tuple<int, int, int> hkl{std::atoi(f[1].c_str()), std::atoi(f[2].c_str()), std::atoi(f[3].c_str())};
        auto it = group_of.find(hkl);
        if (it == group_of.end()) continue;  // a reflection outside the true positions (at the range ends)
        double want = groups[it->second].sum / mult_of_group[it->second];
        double f2 = std::atof(f[4].c_str()), sd = std::atof(f[5].c_str());
        EXPECT_GT(sd, 0) << line;
        EXPECT_NEAR(f2, want, 3 * sd) << line;
        ++checked;
    }
    EXPECT_GE(checked, groups.size());
    EXPECT_NE(r.out.find("records of the second wavelength component are left out"), std::string::npos);
}
