// Reflections that always coincide: on a synthetic pattern of an R-3 phase
// (hexagonal axes, Laue class 3bar), the pairs (h, k, l) and (h, k, -l) lie
// at the same angle for every cell.  Of each set of reflections that gemmi
// finds always coinciding, exactly one is refined; the others are fixed at
// zero, so no cycle meets a singular matrix and no intensity is shared out
// between twins as +x and -x.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "synth/runcase.h"

namespace {

using HKL = std::array<int, 3>;

// The gemmi fixture: the rotations of R -3 and the sets of classes of
// equivalent reflections that always coincide.
struct Oracle {
    std::vector<std::array<int, 9>> rotations;
    std::map<HKL, int> group_of;  // class (its largest member) -> set number
    std::vector<int> classes;     // number of classes of each set
};

Oracle read_oracle() {
    Oracle o;
    std::ifstream in(std::string(KORVAN_TEST_DIR) + "/fixtures/coincidence_oracle.txt");
    std::string line, word;
    std::getline(in, line);  // comment
    int n = 0;
    in >> word >> n;
    EXPECT_EQ(word, "ROTATIONS");
    o.rotations.resize(static_cast<size_t>(n));
    for (auto& r : o.rotations)
        for (int& x : r) in >> x;
    in >> word >> n;
    EXPECT_EQ(word, "GROUPS");
    for (int g = 0; g < n; ++g) {
        double d;
        int m;
        in >> d >> m;
        o.classes.push_back(m);
        for (int j = 0; j < m; ++j) {
            HKL h;
            in >> h[0] >> h[1] >> h[2];
            o.group_of[h] = g;
        }
    }
    return o;
}

// The class of a reflection: its largest equivalent, h' = h R.
HKL class_of(const Oracle& o, const HKL& h) {
    HKL best{-999, -999, -999};
    for (const auto& r : o.rotations) {
        HKL t{};
        for (int j = 0; j < 3; ++j) t[j] = h[0] * r[0 + j] + h[1] * r[3 + j] + h[2] * r[6 + j];
        best = std::max(best, t);
    }
    return best;
}

}  // namespace

TEST(AlwaysCoincident, TrigonalTwinsAreRefinedOnce) {
    const Oracle oracle = read_oracle();
    ASSERT_EQ(oracle.rotations.size(), 6U);
    int pairs = 0;
    for (int m : oracle.classes) pairs += m > 1 ? 1 : 0;
    ASSERT_GT(pairs, 20) << "the fixture holds the coinciding pairs";

    synth::Phase p;
    p.cell = {9.1234, 9.1234, 11.0532, 90, 90, 120};  // the fixture's cell
    p.centring = 'R';
    p.U = 0.0040, p.V = -0.0020, p.W = 0.0030;
    p.area_min = 200, p.area_max = 2000;
    p.draw = 17;
    synth_run::Case c = synth_run::base_case("r3bar_twins", synth_run::experiment(synth::GAUSS, 12, 62), {p});
    c.in.phases[0].laue = 6;
    c.in.phases[0].spg = "R,3B,,,H";
    c.in.mcycle = 8;
    synth_run::Outcome o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    EXPECT_EQ(o.run.out.find("singular"), std::string::npos) << o.run.out;

    ASSERT_EQ(o.ints.size(), 1U);
    std::map<int, std::vector<synth_run::IntRecord>> by_group;
    for (const auto& r : o.ints[0]) {
        const HKL cls = class_of(oracle, {r.h, r.k, r.l});
        auto it = oracle.group_of.find(cls);
        ASSERT_NE(it, oracle.group_of.end()) << r.h << " " << r.k << " " << r.l << " is no reflection of R-3";
        by_group[it->second].push_back(r);
    }
    int twins_seen = 0;
    for (const auto& [g, recs] : by_group) {
        int refined = 0;
        for (const auto& r : recs) {
            if (r.code == 1) {
                ++refined;
                EXPECT_GT(r.inten, 0.0) << r.h << " " << r.k << " " << r.l;
            } else {
                EXPECT_EQ(r.inten, 0.0) << r.h << " " << r.k << " " << r.l << " fixed beside its twin";
                EXPECT_EQ(r.sigma, 0.0);
            }
        }
        EXPECT_EQ(refined, 1) << "set " << g << ": " << recs.size() << " reflections";
        EXPECT_EQ(recs.size(), static_cast<size_t>(oracle.classes[static_cast<size_t>(g)]))
            << "set " << g << ": the program lists each class once";
        twins_seen += recs.size() > 1 ? 1 : 0;
    }
    EXPECT_GT(twins_seen, 10);

    // The refined intensities add up to the true ones of their angle.
    const auto truth = synth_run::true_groups(c, 0);
    const auto got = synth_run::program_groups(c, 0, o.ints[0], truth);
    for (size_t g = 0; g < truth.size(); ++g) {
        if (got[g].records == 0) continue;
        EXPECT_NEAR(got[g].sum, truth[g].sum, 0.01 * truth[g].sum + 3 * got[g].sigma) << truth[g].tth;
    }
}
