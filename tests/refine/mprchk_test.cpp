// The cell codes of a phase against its Laue class.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "coding_fixture.h"
#include "refine/slots.h"
#include "testutil.h"
#include "textio/limits.h"

using namespace korvan;
using korvan_test::capture;
using korvan_test::Outcome;
using korvan::testing::Coding;

namespace {

using Codes = std::array<const char*, 6>;

const std::string ALPHA = "  ERROR: Alpha cannot be refined";
const std::string BETA = "  ERROR: Beta cannot be refined";
const std::string GAMMA = "  ERROR: Gamma cannot be refined";
const std::string AB = "  ERROR: Bad coding of a and b";
const std::string ABC = "  ERROR: Bad coding of a, b and c";
const std::string ANGLES = "  ERROR: Bad coding of alpha, beta and gamma";

std::string bad(std::string_view name) {
    std::string t(name);
    t.resize(33, ' ');
    return "  ERROR: Bad coding of the " + t;
}

struct Case {
    int32_t laue;
    Codes in;
    std::vector<std::string> messages;  // each after its empty line
    Codes out;
};

}  // namespace

TEST(Mprchk, CellCodesAgainstTheLaueClass) {
    const std::vector<Case> cases = {
        // Triclinic: anything goes, nothing is changed.
        {1, {"1", "=10", "1", "1", "1", "=13"}, {}, {"1", "=10", "1", "1", "1", "=13"}},
        // Monoclinic with unique c (2) and unique b (12).
        {2, {"1", "1", "1", "0", "0", "1"}, {}, {"1", "1", "1", "0", "0", "1"}},
        {2, {"1", "1", "1", "1", "%1", "0"}, {ALPHA, BETA}, {"1", "1", "1", "1", "%1", "0"}},
        {12, {"1", "1", "1", "0", "1", "0"}, {}, {"1", "1", "1", "0", "1", "0"}},
        {12, {"1", "1", "1", "1", "0", "1"}, {ALPHA, GAMMA}, {"1", "1", "1", "1", "0", "1"}},
        // Orthorhombic.
        {3, {"1", "1", "1", "0", "1", "0"}, {BETA}, {"1", "1", "1", "0", "1", "0"}},
        // Tetragonal and hexagonal: a* and b* coded alike, "1" tied.
        {4, {"1", "1", "1", "0", "0", "0"}, {}, {"1", "=10", "1", "0", "0", "0"}},
        {9, {"1", "1", "0", "0", "0", "0"}, {}, {"1", "=10", "0", "0", "0", "0"}},
        {4, {"1", "=10", "1", "0", "0", "0"}, {AB}, {"1", "=10", "1", "0", "0", "0"}},
        {5, {"%1", "%1", "0", "0", "0", "0"}, {}, {"%1", "%1", "0", "0", "0", "0"}},
        {6, {"%1", "%2", "0", "0", "0", "0"}, {AB}, {"%1", "%2", "0", "0", "0", "0"}},
        {7, {"1", "0", "1", "0", "0", "1"}, {GAMMA, AB}, {"1", "0", "1", "0", "0", "1"}},
        {15, {"1", "1", "1", "1", "1", "1"}, {ALPHA, BETA, GAMMA}, {"1", "=10", "1", "1", "1", "1"}},
        // Cubic: a*, b*, c* alike.
        {11, {"1", "1", "1", "0", "0", "0"}, {}, {"1", "=10", "=10", "0", "0", "0"}},
        {10, {"1", "1", "0", "0", "0", "0"}, {ABC}, {"1", "1", "0", "0", "0", "0"}},
        {11, {"1", "=10", "=10", "0", "0", "0"}, {ABC}, {"1", "=10", "=10", "0", "0", "0"}},
        {11, {"%1", "%2", "%1", "0", "0", "0"}, {}, {"%1", "%2", "%1", "0", "0", "0"}},
        {11, {"1", "1", "1", "1", "0", "0"}, {ALPHA}, {"1", "=10", "=10", "1", "0", "0"}},
        {11, {"0", "0", "0", "1", "%1", "1"}, {ALPHA, BETA, GAMMA}, {"0", "0", "0", "1", "%1", "1"}},
        // Rhombohedral axes: lengths alike, angles alike and tied.
        {13, {"1", "1", "1", "1", "1", "1"}, {}, {"1", "=10", "=10", "1", "=13", "=13"}},
        {14, {"1", "1", "1", "1", "0", "1"}, {ANGLES}, {"1", "=10", "=10", "1", "0", "1"}},
        {13, {"0", "1", "1", "0", "0", "0"}, {ABC}, {"0", "1", "1", "0", "0", "0"}},
        // A fixed angle tied by "=" to another parameter would be refined
        // with it: refused, naming the angle.
        {11, {"1", "1", "1", "=10", "0", "0"}, {bad("alpha angle")}, {"1", "=10", "=10", "=10", "0", "0"}},
        {3, {"1", "1", "1", "0", "=12", "=11"}, {bad("beta angle"), bad("gamma angle")},
         {"1", "1", "1", "0", "=12", "=11"}},
        {2, {"1", "1", "1", "0", "0", "=10"}, {}, {"1", "1", "1", "0", "0", "=10"}},
    };
    for (const Case& k : cases) {
        Array<Text<5>, 6> CMET;
        for (int I = 1; I <= 6; ++I) CMET(I) = k.in[I - 1];
        int32_t n = -1;
        Outcome o = capture([&] { n = MPRCHK(CMET, k.laue); });
        std::vector<std::string> want;
        for (const std::string& m : k.messages) {
            want.push_back("");
            want.push_back(m);
        }
        EXPECT_FALSE(o.stopped);
        EXPECT_EQ(n, static_cast<int32_t>(k.messages.size())) << "class " << k.laue;
        EXPECT_EQ(o.lines, want) << "class " << k.laue;
        for (int I = 1; I <= 6; ++I) EXPECT_EQ(CMET(I), Text<5>(k.out[I - 1]).sv()) << "class " << k.laue << " " << I;
    }
}

TEST(Mprchk, ErrorsOfAPhaseAllPrintedBeforeTheStop) {
    Coding c;
    c.LAUE(1) = 11;
    c.CPAR(PAR_ASTAR, 1) = "1";
    c.CPAR(PAR_CALPHA, 1) = "1";
    c.CPAR(PAR_CGAMMA, 1) = "1";
    Outcome o = c.run();
    ASSERT_TRUE(o.stopped);
    EXPECT_EQ(o.lines, (std::vector<std::string>{"", ALPHA, "", GAMMA, "", ABC, "Stop - Program terminated."}));
}

TEST(Mprchk, CubicAxesCodedOnceGiveOneVariable) {
    Coding c;
    c.LAUE(1) = 11;
    for (int J = PAR_ASTAR; J <= PAR_CSTAR; ++J) c.CPAR(J, 1) = "1";
    Outcome o = c.run();
    ASSERT_FALSE(o.stopped);
    EXPECT_EQ(c.MAXS, 1);
    for (int J = PAR_ASTAR; J <= PAR_CSTAR; ++J) EXPECT_EQ(c.LPAR(J, 1), 1);
    EXPECT_EQ(o.lines, (std::vector<std::string>{
                           "  Cell constants =    11.00   11.00   11.00     .00     .00     .00"}));
}
