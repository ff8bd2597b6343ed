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

// An angle the class fixes: the message, then the field of the PAR line
// that holds its code (alpha, beta, gamma: fields 13, 14, 15).
std::string fixed(const std::string& message, int field) {
    // The line break turns one message into two screen lines. screen_of splits it again, so an
    // angle error still counts as one message when compared with the return value of MPRCHK.
    return message + "\n  (field " + std::to_string(field) +
           " of the PAR line: the Laue class fixes this angle; write 0 there)";
}
const std::string ALPHA = fixed("  ERROR: Alpha cannot be refined", 13);
const std::string BETA = fixed("  ERROR: Beta cannot be refined", 14);
const std::string GAMMA = fixed("  ERROR: Gamma cannot be refined", 15);
// The messages about several codes at once name no field, so each is a single screen line, unlike
// the angle messages above.
const std::string AB = "  ERROR: Bad coding of a and b";
const std::string ABC = "  ERROR: Bad coding of a, b and c";
const std::string ANGLES = "  ERROR: Bad coding of alpha, beta and gamma";

// The name is padded to 33 columns before the line break, so the expected screen line ends in
// blanks and a comparison that trims them would fail.
std::string bad(std::string_view name, int field) {
    std::string t(name);
    t.resize(33, ' ');
    return fixed("  ERROR: Bad coding of the " + t, field);
}

// The screen lines of messages, each after its empty line.
std::vector<std::string> screen_of(const std::vector<std::string>& messages) {
    // Takes whole messages, not lines: a message with a field note yields three entries, the empty
    // line, the error and the note.
    std::vector<std::string> want;
    for (const std::string& m : messages) {
        want.push_back("");
        for (const std::string& l : korvan_test::lines_of(m)) want.push_back(l);
    }
    return want;
}

// One call of MPRCHK. The codes stand in the order a*, b*, c*, then the three angles, and the
// messages in the order they are printed, angles before lengths.
struct Case {
    int32_t laue;
    Codes in;
    std::vector<std::string> messages;  // each after its empty line
    Codes out;
};

}  // namespace

// MPRCHK both checks and rewrites the codes. In the ties it writes, "=10" points to a* and "=13"
// to the first angle, so class 4 turns 1 1 1 into 1 =10 1. Lengths must be coded alike as they are
// read: 1 =10 1 is refused although it is the very result of that rewriting.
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
        {11, {"1", "1", "1", "=10", "0", "0"}, {bad("alpha angle", 13)}, {"1", "=10", "=10", "=10", "0", "0"}},
        {3, {"1", "1", "1", "0", "=12", "=11"}, {bad("beta angle", 14), bad("gamma angle", 15)},
         {"1", "1", "1", "0", "=12", "=11"}},
        {2, {"1", "1", "1", "0", "0", "=10"}, {}, {"1", "1", "1", "0", "0", "=10"}},
    };
    for (const Case& k : cases) {
        Array<Text<5>, 6> CMET;
        for (int I = 1; I <= 6; ++I) CMET(I) = k.in[I - 1];
        // No message count can be -1, so a call that never returns a value cannot pass.
        int32_t n = -1;
        Outcome o = capture([&] { n = MPRCHK(CMET, k.laue); });
        const std::vector<std::string> want = screen_of(k.messages);
        EXPECT_FALSE(o.stopped);
        // The result counts messages, not lines: class 15 with six codes of 1 returns 3 while the
        // screen shows nine lines.
        EXPECT_EQ(n, static_cast<int32_t>(k.messages.size())) << "class " << k.laue;
        EXPECT_EQ(o.lines, want) << "class " << k.laue;
        // The expected code goes through Text<5> as well, so both sides carry the same blank
        // padding.
        for (int I = 1; I <= 6; ++I) EXPECT_EQ(CMET(I), Text<5>(k.out[I - 1]).sv()) << "class " << k.laue << " " << I;
    }
}

// MPRCHK by itself returns after its messages; the whole coding run is what stops. With only a*
// and two angles coded, the three errors must all appear first, so that a user can mend them in
// one go.
TEST(Mprchk, ErrorsOfAPhaseAllPrintedBeforeTheStop) {
    Coding c;
    c.LAUE(1) = 11;
    c.CPAR(PAR_ASTAR, 1) = "1";
    c.CPAR(PAR_CALPHA, 1) = "1";
    c.CPAR(PAR_CGAMMA, 1) = "1";
    Outcome o = c.run();
    ASSERT_TRUE(o.stopped);
    std::vector<std::string> want = screen_of({ALPHA, GAMMA, ABC});
    // The stop line comes once, after the last message, with no empty line before it.
    want.push_back("Stop - Program terminated.");
    EXPECT_EQ(o.lines, want);
}

// The ties written by MPRCHK are resolved by the coding that follows: b* and c* become "=10" and
// take the variable of a*. The echo 11.00 is ten times variable 1 plus multiplier 1.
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
