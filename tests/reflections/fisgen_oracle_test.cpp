// The reflections of ordinary phases against gemmi (fixtures/fisgen_oracle.txt,
// written by gemmi_refl_oracle.py): for every Laue class with each centring
// letter, and for space groups with screw axes and glide planes, the
// reflections inside a 2-theta window form the same classes of equivalent
// reflections, with the same angles and multiplicities, none absent that
// gemmi allows and none allowed that gemmi finds systematically absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/cell.h"
#include "crystal/syminp.h"
#include "reflections/fisgen.h"
#include "refl_testutil.h"
#include "textio/consts.h"

using namespace korvan;
using namespace korvan::refltest;

namespace {

using HKL = std::array<int, 3>;

// tt is 2-theta in degrees. rep has to be the largest member of its class in the sense of
// canonical(), because the test looks classes up by that value.
struct OClass {
    double tt = 0;
    int mult = 0;
    HKL rep{};
};

// A "-" in letter or spg means that none is given: the letter then falls back to P, and without a
// space group no operators are used. Each rotation is stored row by row, so element (i, j) is at 3
// * i + j.
struct OCase {
    std::string name, letter, spg;
    int laue = 0;
    float cell[6] = {};
    float lambda = 0, tmi = 0, tma = 0;
    std::vector<std::array<int, 9>> rots;
    std::vector<OClass> classes;
};

// Each line starts with a keyword, and CASE opens a new entry that the following lines fill
// through all.back(), so CASE has to come first in every block. The string t swallows the labels
// between the values.
std::vector<OCase> read_cases() {
    std::vector<OCase> all;
    std::ifstream in(std::string(KORVAN_TEST_DIR) + "/fixtures/fisgen_oracle.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (kind == "CASE") {
            OCase c;
            std::string t;
            ls >> c.name >> t >> c.laue >> t >> c.letter >> t >> c.spg;
            all.push_back(c);
        } else if (kind == "CELL") {
            for (float& v : all.back().cell) ls >> v;
        } else if (kind == "LAMBDA") {
            ls >> all.back().lambda;
        } else if (kind == "WINDOW") {
            ls >> all.back().tmi >> all.back().tma;
        } else if (kind == "ROTS") {
            int n = 0;
            ls >> n;
            // The inner loop takes its n rows from the same stream, so the outer loop goes on with
            // the next keyword line. A file that ends early ends both loops.
            for (int i = 0; i < n && std::getline(in, line); ++i) {
                std::istringstream rs(line);
                std::array<int, 9> r{};
                for (int& v : r) rs >> v;
                all.back().rots.push_back(r);
            }
        } else if (kind == "NCLASS") {
            int n = 0;
            ls >> n;
            for (int i = 0; i < n && std::getline(in, line); ++i) {
                std::istringstream cs(line);
                OClass c;
                cs >> c.tt >> c.mult >> c.rep[0] >> c.rep[1] >> c.rep[2];
                all.back().classes.push_back(c);
            }
        }
    }
    return all;
}

// The largest member of the class of H under the oracle's rotations and
// Friedel's law.
HKL canonical(const OCase& c, const HKL& h) {
    HKL best = h;
    for (const auto& r : c.rots) {
        HKL v{};
        // The index triple multiplies the rotation from the left as a row vector, v_j = sum of h_i
        // r_ij, which is how indices transform when the matrix acts on coordinates.
        for (int j = 0; j < 3; ++j) v[j] = h[0] * r[0 * 3 + j] + h[1] * r[1 * 3 + j] + h[2] * r[2 * 3 + j];
        HKL w{-v[0], -v[1], -v[2]};
        // Arrays compare element by element from the left. With the identity alone, (-1, 2, 3)
        // meets its Friedel mate (1, -2, -3), and the mate wins because 1 > -1. All members of a
        // class end at the same triple, which makes it usable as a map key.
        best = std::max({best, v, w});
    }
    return best;
}

std::string str(const HKL& h) {
    return "(" + std::to_string(h[0]) + "," + std::to_string(h[1]) + "," + std::to_string(h[2]) + ")";
}

void PrintTo(const OCase& c, std::ostream* os) { *os << c.name; }

class FisgenOracle : public ::testing::TestWithParam<OCase> {};

TEST_P(FisgenOracle, SameClassesAnglesAndMultiplicities) {
    const OCase& c = GetParam();
    ASSERT_FALSE(c.classes.empty());

    Text<1> INTAUS(c.letter == "-" ? "P" : c.letter);
    int32_t LAUE = c.laue, ICENT = 0, NSYM = 0;
    Array<int32_t, 3, 3, 48> ISM;
    Array<float, 3, 48> TRAN;
    // Without a space group NSYM stays 0 and only the centring letter removes reflections.
    // Otherwise SYMINP has to run before FISGEN, which needs its operators and counts for the
    // absences.
    if (c.spg != "-") {
        bool stopped = false;
        run_captured([&] { SYMINP(2, "", 1, 0, c.spg, INTAUS, LAUE, ICENT, ISM.view(), TRAN.view(), NSYM); },
                     stopped);
        ASSERT_FALSE(stopped) << c.spg;
    }
    Array<float, 6> CELLD;
    for (int i = 1; i <= 6; ++i) CELLD(i) = c.cell[i - 1];
    Array<float, 13> CELLR;
    REZI(CELLD, CELLR);
    Array<float, 2> RLAMDA;
    RLAMDA(1) = c.lambda;
    RLAMDA(2) = 0.0F;
    // This is the largest 1/d the window can hold. PI / 360 turns 2-theta in degrees into theta in
    // radians; for 60 degrees and 1.54056 the result is 1 / 1.54056 = 0.649.
    const float RAI = 2.0F * std::sin(c.tma * PI / 360.0F) / c.lambda;

    static Table<1000> T;
    T = Table<1000>();
    int32_t NHKL = 0;
    bool stopped = false;
    run_captured([&] {
        FISGEN(INTAUS, LAUE, ICENT, ISM, TRAN, NSYM, c.tmi, c.tma, RAI, CELLD, CELLR, RLAMDA, T.IREF.view(),
               T.MULT.view(), T.THETA.view(), NHKL, 1000);
    }, stopped);
    ASSERT_FALSE(stopped);

    std::map<HKL, const OClass*> byrep;
    for (const OClass& k : c.classes) byrep[k.rep] = &k;
    std::map<HKL, HKL> met;  // class -> the reflection that represented it
    for (const Entry& e : entries(T.IREF.view(), T.MULT.view(), T.THETA.view(), NHKL)) {
        const HKL h{e.h, e.k, e.l};
        EXPECT_EQ(e.iq, 1);
        const HKL rep = canonical(c, h);
        auto it = byrep.find(rep);
        if (it == byrep.end()) {
            ADD_FAILURE() << str(h) << " at 2-theta " << e.two_theta()
                          << " is listed, but gemmi has no such class in the window (absent or outside)";
            continue;
        }
        // emplace refuses a key that is already there, so a second member of the same class is
        // reported together with the one listed first.
        EXPECT_TRUE(met.emplace(rep, h).second)
            << str(h) << " repeats the class of " << str(met[rep]);
        EXPECT_EQ(e.mult, it->second->mult) << "multiplicity of " << str(h);
        EXPECT_NEAR(e.two_theta(), it->second->tt, 2E-3) << "2-theta of " << str(h);
    }
    for (const OClass& k : c.classes) {
        EXPECT_TRUE(met.count(k.rep)) << "class of " << str(k.rep) << " at 2-theta " << k.tt
                                      << " (multiplicity " << k.mult << ") is missing";
    }

    // The same set of d-spacings with the same number of classes and total
    // multiplicity at each (angles grouped within 2E-3 degrees).
    auto group = [](std::vector<std::pair<double, int>> v) {
        std::sort(v.begin(), v.end());
        std::vector<std::array<double, 3>> g;  // angle, classes, multiplicity
        for (const auto& [tt, m] : v) {
            // The comparison is with the first angle of the group and not with the previous one,
            // so a group cannot creep wider than 2E-3. Angles 20.000, 20.001 and 20.003 with
            // multiplicities 6, 8 and 12 give one group of two classes and total 14, and a second
            // group with 12.
            if (!g.empty() && tt - g.back()[0] < 2E-3) {
                g.back()[1] += 1;
                g.back()[2] += m;
            } else {
                g.push_back({tt, 1.0, static_cast<double>(m)});
            }
        }
        return g;
    };
    std::vector<std::pair<double, int>> mine, theirs;
    for (const Entry& e : entries(T.IREF.view(), T.MULT.view(), T.THETA.view(), NHKL))
        mine.emplace_back(e.two_theta(), e.mult);
    for (const OClass& k : c.classes) theirs.emplace_back(k.tt, k.mult);
    const auto gm = group(mine), gt = group(theirs);
    // This has to be an ASSERT, because the loop below indexes both lists with the same i.
    ASSERT_EQ(gm.size(), gt.size()) << "number of distinct d-spacings";
    for (size_t i = 0; i < gm.size(); ++i) {
        EXPECT_NEAR(gm[i][0], gt[i][0], 2E-3);
        EXPECT_EQ(gm[i][1], gt[i][1]) << "classes at 2-theta " << gt[i][0];
        EXPECT_EQ(gm[i][2], gt[i][2]) << "total multiplicity at 2-theta " << gt[i][0];
    }
}

std::string case_name(const ::testing::TestParamInfo<OCase>& info) {
    std::string s;
    // Test names may hold only letters, digits and underscores. A minus becomes b and anything
    // else _, so P-1 and P 1 stay distinct as Pb1 and P_1.
    for (char ch : info.param.name) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : (ch == '-' ? 'b' : '_');
    return s;
}

INSTANTIATE_TEST_SUITE_P(Gemmi, FisgenOracle, ::testing::ValuesIn(read_cases()), case_name);

}  // namespace
