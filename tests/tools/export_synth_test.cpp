// korvan-export after a whole refinement: synthetic patterns made by the
// generator from known intensities (with Poisson noise of a fixed random start) are
// refined by korvan, and the exported F2 of every reflection lies within
// three standard deviations of its true share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "synth/runcase.h"
#include "tool_run.h"

namespace fs = std::filesystem;
using namespace korvan_test;

namespace {

// Noisy patterns of a Gaussian shape from START to END.
synth::Experiment experiment(double start, double end) {
    synth::Experiment e = synth_run::experiment(synth::GAUSS, start, end);
    e.noise = true;
    e.noise_start = 4242;
    return e;
}

// One phase, its cell, U V W and intensities refined with the zeropoint and c0.
synth_run::Case make_case(const std::string& name, const synth::Experiment& e, const synth::Phase& p, int laue,
                          const std::string& codes) {
    synth_run::Case c = synth_run::base_case(name, e, {p});
    c.in.phases[0].laue = laue;
    c.in.phases[0].codes = codes;
    return c;
}

// A cubic F phase measured with a K-alpha doublet: the second component's
// records must be left out, the coinciding (3 3 3) and (5 1 1) shared.
synth_run::Case doublet() {
    auto e = experiment(25, 100);
    e.lambda2 = 1.544390, e.ratio = 0.5;
    auto c = make_case("export_synth_doublet", e, synth_run::cubic_f(5.4309, 31), 11, synth_run::kCellUVW);
    c.in.phases[0].spg = "F,4/M,3B,2/M";
    return c;
}

// An orthorhombic phase with first-order satellites, its wave vector refined.
synth_run::Case modulated() {
    auto c = make_case("export_synth_modulated", experiment(20, 64.5), synth_run::modulated_phase(33), 3,
                       "0 0 0 1 1 1 0 0 1 1 1 1 0 0 0 1");
    c.in.phases[0].q = {0, 0, 0.2840};
    return c;
}

struct SynthCase {
    std::string name;
    std::function<synth_run::Case()> make;
};
void PrintTo(const SynthCase& c, std::ostream* os) { *os << c.name; }
class ExportSynth : public ::testing::TestWithParam<SynthCase> {};

using Key = std::tuple<int, int, int, int>;  // h, k, l, m

// The exported F2 and sd of every reflection, unscaled: from the CIF for an
// ordinary phase, from the four-index list (divided by the scale the .ins
// file notes) for a modulated one.
std::map<Key, std::pair<double, double>> exported(const fs::path& dir, bool modulated) {
    std::map<Key, std::pair<double, double>> v;
    if (!modulated) {
        auto cif = run_program(dir, "/usr/bin/python3", {std::string(KORVAN_TEST_DIR) + "/read_cif.py", "out.cif"});
        EXPECT_EQ(cif.status, 0) << cif.out;
        for (const auto& line : lines_of(cif.out)) {
            auto f = fields_of(line);
            if (f.size() == 8 && f[0] == "refl")
                v[{std::atoi(f[1].c_str()), std::atoi(f[2].c_str()), std::atoi(f[3].c_str()), 0}] = {
                    std::atof(f[4].c_str()), std::atof(f[5].c_str())};
        }
        return v;
    }
    double scale = 0;
    const std::string note = "REM F2 and sigma of out.hkl are the intensity parameters times ";
    for (const auto& line : lines_of(read_file(dir / "out.ins")))
        if (line.rfind(note, 0) == 0) scale = std::atof(line.substr(note.size()).c_str());
    EXPECT_GT(scale, 0);
    for (const auto& line : lines_of(read_file(dir / "out_4d.hkl"))) {
        EXPECT_EQ(line.size(), 32u) << line;
        if (line.size() != 32) continue;
        v[{std::atoi(line.substr(0, 4).c_str()), std::atoi(line.substr(4, 4).c_str()),
           std::atoi(line.substr(8, 4).c_str()), std::atoi(line.substr(12, 4).c_str())}] = {
            std::atof(line.substr(16, 8).c_str()) / scale, std::atof(line.substr(24, 8).c_str()) / scale};
    }
    return v;
}

}  // namespace

TEST_P(ExportSynth, RefinedIntensitiesComeBackWithinThreeSigma) {
    auto c = GetParam().make();
    const bool mod = c.truth[0].order > 0;
    auto o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    ASSERT_TRUE(o.completed) << o.run.out.substr(o.run.out.size() > 1500 ? o.run.out.size() - 1500 : 0);

    auto r = run_program(o.dir, KORVAN_EXPORT_BIN, {"synth.inp", "--overlap", "0", "-o", "out"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto got = exported(o.dir, mod);

    // The true share of every reflection of a position: the position's sum
    // of multiplicity x intensity divided by the multiplicities of its
    // reflections (they lie at one angle, so their Lorentz-polarisation
    // factors agree).  Positions the truth merges with a close neighbour
    // only have a true sum, and are not checked here.
    auto groups = synth_run::true_groups(c, 0);
    const auto& p = c.truth[0];
    std::map<size_t, int> mult_of;
    std::map<Key, size_t> group_of;
    for (const auto& rec : o.ints.at(0)) {
        if (rec.comp != 1) continue;
        std::array<double, 3> H{rec.h + rec.m * p.q[0], rec.k + rec.m * p.q[1], rec.l + rec.m * p.q[2]};
        double d = 1 / std::sqrt(synth::inv_d2(p.cell, H));
        for (size_t g = 0; g < groups.size(); ++g)
            if (groups[g].members.size() == 1 && std::abs(groups[g].d - d) <= 1e-9 * d) {
                mult_of[g] += rec.mult;
                group_of[{rec.h, rec.k, rec.l, rec.m}] = g;
            }
    }
    ASSERT_GT(group_of.size(), 8u);
    size_t satellites = 0;
    for (const auto& [key, g] : group_of) {
        auto it = got.find(key);
        ASSERT_NE(it, got.end()) << std::get<0>(key) << " " << std::get<1>(key) << " " << std::get<2>(key) << " "
                                 << std::get<3>(key);
        double want = groups[g].sum / mult_of[g];
        auto [f2, sd] = it->second;
        EXPECT_GT(sd, 0);
        EXPECT_NEAR(f2, want, 3 * sd + 0.02) << std::get<0>(key) << " " << std::get<1>(key) << " "
                                             << std::get<2>(key) << " " << std::get<3>(key);
        if (std::get<3>(key) != 0) ++satellites;
    }
    if (mod) {
        EXPECT_GT(satellites, 4u);
    } else {
        EXPECT_NE(r.out.find("records of the second wavelength component are left out"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportSynth,
                         ::testing::Values(SynthCase{"kalpha_doublet", doublet}, SynthCase{"modulated", modulated}),
                         [](const auto& case_info) { return case_info.param.name; });
