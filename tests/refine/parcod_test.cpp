// Coding of the refinable parameters: variable numbers, multipliers, ties,
// the echo and every coding message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding_fixture.h"
#include "refine/slots.h"
#include "reflections/hklcode.h"
#include "testutil.h"
#include "textio/limits.h"

using namespace korvan;
using korvan_test::Outcome;
using korvan::testing::Coding;

namespace {

// A run that stops prints this as its last line, so the error tests check the whole ending and not
// just the message.
const std::string STOP_LINE = "Stop - Program terminated.";

// The message name of a parameter as the message prints it: 33 columns.
std::string name33(std::string_view s) {
    std::string t(s);
    t.resize(33, ' ');
    return t;
}

// Gives a braced list the type of Outcome::lines, because a bare braced list cannot be passed to
// EXPECT_EQ.
std::vector<std::string> lines(std::initializer_list<std::string> l) { return l; }

// The line after a coding message: the field that holds the code.
std::string field_note(const std::string& where, const std::string& advice) {
    return "  (" + where + ": " + advice + ")";
}
const std::string PHASE_CODES = "a phase code is 0, 1, =NN or %N";

}  // namespace

// With two phases and a reflection present but no code set, even the phase headings must stay
// away. The whole of IPAR is checked, since a leftover entry would point to a variable that does
// not exist.
TEST(Parcod, NothingRefinedEchoesNothing) {
    Coding c;
    c.NPHASE = 2;
    c.add_reflection(1, 1, 0, 0);
    Outcome o = c.run();
    EXPECT_FALSE(o.stopped);
    EXPECT_EQ(o.screen, "");
    EXPECT_EQ(c.MAXS, 0);
    for (int K = 1; K <= limits::MSZ; ++K) ASSERT_EQ(c.IPAR(K), 0);
    EXPECT_EQ(c.LINT(1), 0);
    EXPECT_EQ(c.AINT(1), 0.0F);
}

// Variables are numbered in slot order over the coded parameters: slots 1, 4, 6 and 10 get 1, 2, 3
// and 4. The echo shows ten times the variable plus the multiplier, so variable 3 with multiplier
// 1 reads 31.00.
TEST(Parcod, GlobalCodesAndTheirEcho) {
    Coding c;
    c.CGLB(GLB_T0) = "1";
    c.CGLB(GLB_C0) = "1";
    c.CGLB(GLB_C0 + 2) = "1";
    // Trailing blanks are part of a valid code. A leading blank is not, as the test of bad global
    // codes shows.
    c.CGLB(GLB_L1) = "1    ";
    Outcome o = c.run();
    ASSERT_FALSE(o.stopped) << o.screen;
    EXPECT_EQ(o.lines, lines({"  Zeropoint, peak-shift param. =    11.00     .00     .00",
                              "  Background parameters =    21.00     .00   31.00     .00     .00     .00",
                              "  Wavelength L1 =    41.00"}));
    EXPECT_EQ(c.MAXS, 4);
    const int want_l[NGLB] = {1, 0, 0, 2, 0, 3, 0, 0, 0, 4};
    for (int J = 1; J <= NGLB; ++J) {
        EXPECT_EQ(c.LGLB(J), want_l[J - 1]) << J;
        EXPECT_EQ(c.AGLB(J), want_l[J - 1] ? 1.0F : 0.0F) << J;
    }
    // A parameter with a variable of its own enters its number in IPAR, and the entry after the
    // last variable stays zero.
    for (int K = 1; K <= 4; ++K) EXPECT_EQ(c.IPAR(K), K);
    EXPECT_EQ(c.IPAR(5), 0);
}

TEST(Parcod, DisplacementAndTransparencyAfterTheTenOfTheGlbLine) {
    // Numbered after the wavelength and before the phase's parameters, with
    // a line of their own in the echo; alone, or only one of them.
    struct Case {
        const char *D, *T;
        std::vector<std::string> echo;
        int32_t KD, KT, KW;  // variables of D, T and of the phase's W
    };
    // In the first case T0 and L1 take 1 and 2, the two extra globals 3 and 4, and W of the phase
    // 5. Each extra global that is fixed moves W down by one, and with both fixed their echo line
    // disappears.
    const Case cases[] = {
        {"1", "1", {"  Zeropoint, peak-shift param. =    11.00     .00     .00", "  Wavelength L1 =    21.00",
                    "  Displacement, transparency =    31.00   41.00", "  Halfwidth parameters =      .00     .00   51.00"},
         3, 4, 5},
        {"0", "1", {"  Zeropoint, peak-shift param. =    11.00     .00     .00", "  Wavelength L1 =    21.00",
                    "  Displacement, transparency =      .00   31.00", "  Halfwidth parameters =      .00     .00   41.00"},
         0, 3, 4},
        {"0", "0", {"  Zeropoint, peak-shift param. =    11.00     .00     .00", "  Wavelength L1 =    21.00",
                    "  Halfwidth parameters =      .00     .00   31.00"},
         0, 0, 3},
    };
    for (const Case& k : cases) {
        Coding c;
        c.CGLB(GLB_T0) = "1";
        c.CGLB(GLB_L1) = "1";
        c.CGLB(GLB_DISP) = k.D;
        c.CGLB(GLB_TRANSP) = k.T;
        c.CPAR(PAR_W, 1) = "1";
        Outcome o = c.run();
        ASSERT_FALSE(o.stopped) << o.screen;
        EXPECT_EQ(o.lines, k.echo) << k.D << k.T;
        EXPECT_EQ(c.LGLB(GLB_DISP), k.KD);
        EXPECT_EQ(c.LGLB(GLB_TRANSP), k.KT);
        EXPECT_EQ(c.LPAR(PAR_W, 1), k.KW);
        EXPECT_EQ(c.MAXS, k.KW);
        // KD is 0 when the displacement is fixed, and variable numbers start at 1, so there is no
        // IPAR entry to look at then.
        if (k.KD) {
            EXPECT_EQ(c.IPAR(k.KD), k.KD);
        }
    }
    // A bad code names the field of the SHF line.
    Coding c;
    // A tie that would be legal in a phase is refused for a global.
    c.CGLB(GLB_TRANSP) = "=1";
    Outcome o = c.run();
    ASSERT_TRUE(o.stopped);
    EXPECT_EQ(o.lines, lines({"", "  ERROR: Bad coding of the " + name33("transparency"),
                              field_note("field 4 of the SHF line", "a global code is 0 or 1"), STOP_LINE}));
}

// One refined coefficient brings out its whole line, with .00 for its fixed neighbours, and none
// of the other lines.
TEST(Parcod, OnlyTheEchoLinesWithARefinedParameter) {
    Coding c;
    c.CGLB(GLB_C5) = "1";
    Outcome o = c.run();
    EXPECT_EQ(o.lines, lines({"  Background parameters =      .00     .00     .00     .00     .00   11.00"}));
}

TEST(Parcod, GlobalCodeOtherThanZeroOrOneStops) {
    // Ties of both kinds, a number other than 0 or 1, a leading blank and a letter. Each is tried
    // in each of the ten fields, so the field number and the name in the message are checked
    // together.
    const std::string codes[] = {"=01", "%1", "2", " 1", "x"};
    for (int J = 1; J <= NGLB; ++J) {
        for (const std::string& code : codes) {
            Coding c;
            c.CGLB(J) = code;
            Outcome o = c.run();
            ASSERT_TRUE(o.stopped) << J << " " << code;
            // The name table counts from 0 while the slots and the fields count from 1.
            EXPECT_EQ(o.lines, lines({"", "  ERROR: Bad coding of the " + name33(GLB_MSG_NAME[J - 1]),
                                      field_note("field " + std::to_string(J) + " of the GLB line",
                                                 "a global code is 0 or 1"),
                                      STOP_LINE}))
                << code;
        }
    }
}

TEST(Parcod, TheFiveHundredAndFirstVariableStops) {
    Coding c;
    // Ten globals and 490 intensities fill the 500 variables exactly, so the first run checks that
    // the limit itself is still allowed.
    for (int J = 1; J <= NGLB; ++J) c.CGLB(J) = "1";
    // N % 20 and N / 20 give a different pair of indices for each N, so no reflection is repeated
    // and each one takes its own variable.
    for (int N = 0; N < 490; ++N) c.add_reflection(1, N % 20, N / 20, 1);
    c.CPAR(CPAR_INT, 1) = "1";
    Outcome fits = c.run();
    ASSERT_FALSE(fits.stopped) << fits.screen;
    EXPECT_EQ(c.MAXS, 500);

    // The pair 30, 30 lies outside the block above, which ends at 19 and 24, so this is a new
    // reflection and the 501st variable.
    c.add_reflection(1, 30, 30, 1);
    Outcome o = c.run();
    ASSERT_TRUE(o.stopped);
    ASSERT_GE(o.lines.size(), 4U);
    // The echo of the globals may come before the message, so the last four lines are compared and
    // not the whole output.
    EXPECT_EQ(std::vector<std::string>(o.lines.end() - 4, o.lines.end()),
              lines({"Too many parameters! Only   500 parameters are allowed.",
                     "  The codes ask for 501 parameters: fix or tie 1 of them (code 0, or =NN and %N).",
                     "  Or let the run hold them: a LIM> line with 501 or more parameters (its third value).",
                     STOP_LINE}));

    // Counted to the end: a second phase with U, V, W and three more
    // reflections, one of them fixed, one the second-component twin of a
    // refined one (it shares its variable): 501 + 3 + 2 = 506.
    c.NPHASE = 2;
    for (int J = PAR_U; J <= PAR_W; ++J) c.CPAR(J, 2) = "1";
    c.CPAR(CPAR_INT, 2) = "1";
    c.add_reflection(2, 1, 0, 0);
    c.add_reflection(2, 1, 0, 0, 0, 2);
    c.add_reflection(2, 2, 0, 0);
    // CINT runs through the reflections of both phases in one list. Phase 1 has 491 by now, so
    // this is entry 494, the third reflection of phase 2.
    c.CINT(c.IC(1) + 3) = "0";
    c.add_reflection(2, 3, 0, 0);
    o = c.run();
    ASSERT_TRUE(o.stopped);
    // The excess is measured from the limit: 506 - 500 = 6 parameters to fix or tie.
    EXPECT_EQ(std::vector<std::string>(o.lines.end() - 3, o.lines.end()),
              lines({"  The codes ask for 506 parameters: fix or tie 6 of them (code 0, or =NN and %N).",
                     "  Or let the run hold them: a LIM> line with 506 or more parameters (its third value).",
                     STOP_LINE}));
    // The message stands where the variable ran out: before the echo of
    // the second phase.
    EXPECT_EQ(o.screen.find("Phase  2:"), std::string::npos) << o.screen;

    // A coding error after the point where the room ran out: the count
    // stops there.
    c.CPAR(PAR_V, 2) = "x";
    o = c.run();
    EXPECT_EQ(std::vector<std::string>(o.lines.end() - 2, o.lines.end()),
              lines({"  The codes ask for at least 501 parameters (a coding error follows).", STOP_LINE}));
}

// The limit is passed to the run, here 2, so three widths are one too many. The reflection adds
// nothing because its phase's intensity switch is not set.
TEST(Parcod, TooManyPhaseParametersStopAsWell) {
    Coding c;
    c.add_reflection(1, 1, 0, 0);
    c.CPAR(PAR_U, 1) = "1";
    c.CPAR(PAR_V, 1) = "1";
    c.CPAR(PAR_W, 1) = "1";
    Outcome o = c.run(2);
    ASSERT_TRUE(o.stopped);
    EXPECT_EQ(o.lines, lines({"Too many parameters! Only     2 parameters are allowed.",
                              "  The codes ask for 3 parameters: fix or tie 1 of them (code 0, or =NN and %N).",
                              "  Or let the run hold them: a LIM> line with 3 or more parameters (its third value).",
                              STOP_LINE}));
    // The cubic cell coded 1 1 1 is one variable, as the coding ties it.
    c.LAUE(1) = 11;
    // Three codes of 1 on a cubic cell count once, so the demand is U, V, W and one cell constant:
    // 4, which is 2 above the limit.
    for (int J = PAR_ASTAR; J <= PAR_CSTAR; ++J) c.CPAR(J, 1) = "1";
    o = c.run(2);
    EXPECT_EQ(o.lines[1], "  The codes ask for 4 parameters: fix or tie 2 of them (code 0, or =NN and %N).");
}

// The sixteen fields are the two shape parameters, the asymmetry, U V W, three wave vector
// components, six cell constants and the intensity switch. Numbers are given in that order after
// the zero point, and a fixed field such as V takes none: U is 5 and W is 6.
TEST(Parcod, PhaseCodesEchoInPackedForm) {
    Coding c;
    // Profile 5 has two shape parameters, so both of the first fields may be coded.
    c.NPROF = 5;
    c.CGLB(GLB_T0) = "1";
    c.par_line(1, {"1", "1", "1", "1", "0", "1", "0", "0", "0", "1", "1", "1", "0", "0", "0", "0"});
    Outcome o = c.run();
    ASSERT_FALSE(o.stopped) << o.screen;
    EXPECT_EQ(o.lines, lines({"  Zeropoint, peak-shift param. =    11.00     .00     .00",
                              "  Skewness, Excess =    21.00   31.00",
                              "  Asymmetry parameter =    41.00",
                              "  Halfwidth parameters =    51.00     .00   61.00",
                              "  Cell constants =    71.00   81.00   91.00     .00     .00     .00"}));
    EXPECT_EQ(c.MAXS, 9);
    EXPECT_EQ(c.LPAR(PAR_SHAPE1, 1), 2);
    // W lies two fields after U but one number higher, since V between them is fixed.
    EXPECT_EQ(c.LPAR(PAR_W, 1), 6);
    EXPECT_EQ(c.LPAR(PAR_V, 1), 0);
    EXPECT_EQ(c.LPAR(PAR_CSTAR, 1), 9);
    EXPECT_EQ(c.APAR(PAR_CSTAR, 1), 1.0F);
}

// Profile 5 takes both shape parameters, 6 and 7 the first one, and 1 to 4 and 8 neither. A code
// in a field that the profile lacks stops the run, and the note names the field or fields that
// hold it.
TEST(Parcod, ProfileShapeParameters) {
    struct Case {
        int32_t nprof;
        const char *p1, *p2;
        bool stops;
        std::vector<std::string> want;
    };
    // The run of blanks inside the message is part of the expected text; the length check at the
    // end of the test guards it against being closed up.
    const std::string shape_msg =
        "  ERROR: Profile parameter \"Skewness/Eta/Pearson-M\"          cannot be refined";
    const std::string excess_msg = "  ERROR: Profile parameter \"Excess\" cannot be refined";
    const std::string none = "this profile function has no shape parameter; write 0";
    const std::string f1 = field_note("field 1 of the PAR line of phase 1", none);
    const std::string f2 = field_note("field 2 of the PAR line of phase 1", none);
    const std::string f12 = field_note("fields 1 and 2 of the PAR line of phase 1", none);
    const std::string e2 = field_note("field 2 of the PAR line of phase 1", "write 0 there");
    // With profile 3 and both fields coded there is one message that names both. With profile 7
    // the first field is legal, so the message concerns the second field and the Excess.
    const std::vector<Case> cases = {
        {1, "1", "0", true, {"", shape_msg, f1, STOP_LINE}},
        {2, "0", "1", true, {"", shape_msg, f2, STOP_LINE}},
        {3, "1", "1", true, {"", shape_msg, f12, STOP_LINE}},
        {4, "1", "0", true, {"", shape_msg, f1, STOP_LINE}},
        {8, "1", "0", true, {"", shape_msg, f1, STOP_LINE}},
        {5, "1", "0", false, {"  Skewness, Excess =    11.00     .00"}},
        {5, "0", "1", false, {"  Skewness, Excess =      .00   11.00"}},
        {6, "1", "0", false, {"  Eta (Pseudo-Voigt) =    11.00"}},
        {7, "1", "0", false, {"  Pearson-M =    11.00"}},
        {6, "0", "1", true, {"", excess_msg, e2, STOP_LINE}},
        {7, "1", "1", true, {"", excess_msg, e2, STOP_LINE}},
        {1, "0", "0", false, {}},
    };
    for (const Case& k : cases) {
        Coding c;
        c.NPROF = k.nprof;
        c.CPAR(PAR_SHAPE1, 1) = k.p1;
        c.CPAR(PAR_SHAPE2, 1) = k.p2;
        Outcome o = c.run();
        EXPECT_EQ(o.stopped, k.stops) << k.nprof << k.p1 << k.p2;
        // A case that does not stop compares its echo here, and the one with both codes 0 must
        // print nothing.
        EXPECT_EQ(o.lines, k.want) << k.nprof << k.p1 << k.p2;
    }
    // The profile message is 76 characters after its two blanks.
    EXPECT_EQ(shape_msg.size(), 2U + 76U);
}

// The same code is refused for a phase without modulation and accepted once IMO is set, so it is
// the phase and not the code that decides.
TEST(Parcod, WaveVectorOnlyForAModulatedPhase) {
    Coding c;
    // One after PAR_Q1 is the second component, field 8 of the line.
    c.CPAR(PAR_Q1 + 1, 1) = "1";
    Outcome o = c.run();
    ASSERT_TRUE(o.stopped);
    EXPECT_EQ(o.lines, lines({"", "  ERROR: Wave vector cannot be refined",
                              field_note("field 8 of the PAR line of phase 1", "the phase is not modulated; write 0"),
                              STOP_LINE}));
    // The second component is still coded from above, so three fields are wrong now and the note
    // has to list 7, 8 and 9.
    c.CPAR(PAR_Q1, 1) = "1";
    c.CPAR(PAR_Q3, 1) = "1";
    EXPECT_EQ(c.run().lines[2],
              field_note("fields 7, 8 and 9 of the PAR line of phase 1", "the phase is not modulated; write 0"));
    // The first and third codes are taken back, which leaves the single code that failed at the
    // start of the test.
    c.CPAR(PAR_Q1, 1) = "0";
    c.CPAR(PAR_Q3, 1) = "0";

    // Once the phase is modulated, the component takes variable 1 and is echoed in the middle of
    // its line.
    c.IMO(1) = 1;
    o = c.run();
    ASSERT_FALSE(o.stopped);
    EXPECT_EQ(o.lines, lines({"  Wave vector of the modulation =      .00   11.00     .00"}));
}

TEST(Parcod, PhaseHeadingOnlyWithSeveralPhases) {
    Coding c;
    c.CPAR(PAR_U, 1) = "1";
    Outcome one = c.run();
    EXPECT_EQ(one.lines, lines({"  Halfwidth parameters =    11.00     .00     .00"}));

    // Phase 2 refines nothing and gets no heading, while phases 1 and 3 keep their own numbers.
    // Phase 3 has the switch but no reflections, so its intensity line is empty after the equals
    // sign.
    c.NPHASE = 3;
    c.CPAR(CPAR_INT, 3) = "1";  // the switch alone counts, even without reflections
    Outcome three = c.run();
    EXPECT_EQ(three.lines, lines({"", "  Phase  1:", "  Halfwidth parameters =    11.00     .00     .00", "",
                                  "  Phase  3:", "  Intensities =   ", "  "}));
}

// Phase 1 gives U variable 1 and W variable 2. In phase 2 U shares 1 and W opens 3; in phase 3 W
// follows phase 2 to 3 and U follows phase 1 to 1. A tie uses no number, so MAXS ends at 3.
TEST(Parcod, PercentTiesToTheSameParameterOfAnEarlierPhase) {
    Coding c;
    c.NPHASE = 3;
    c.CPAR(PAR_U, 1) = "1";
    c.CPAR(PAR_W, 1) = "1";
    c.CPAR(PAR_U, 2) = "%1";
    c.CPAR(PAR_V, 2) = "%1";   // phase 1's V is fixed
    c.CPAR(PAR_W, 2) = "1";
    c.CPAR(PAR_W, 3) = "% 2";  // blanks are ignored
    // A leading zero does not matter: this means phase 1, like %1.
    c.CPAR(PAR_U, 3) = "%01";
    Outcome o = c.run();
    ASSERT_FALSE(o.stopped) << o.screen;
    EXPECT_EQ(c.MAXS, 3);
    EXPECT_EQ(c.LPAR(PAR_U, 2), 1);
    EXPECT_EQ(c.APAR(PAR_U, 2), 1.0F);
    // A tie to a fixed parameter is no error. It leaves this one fixed too, with both variable and
    // multiplier 0.
    EXPECT_EQ(c.LPAR(PAR_V, 2), 0);
    EXPECT_EQ(c.APAR(PAR_V, 2), 0.0F);
    EXPECT_EQ(c.LPAR(PAR_W, 2), 3);
    EXPECT_EQ(c.LPAR(PAR_W, 3), 3);
    EXPECT_EQ(c.LPAR(PAR_U, 3), 1);
    EXPECT_EQ(o.lines, lines({"", "  Phase  1:", "  Halfwidth parameters =    11.00     .00   21.00", "",
                              "  Phase  2:", "  Halfwidth parameters =    11.00     .00   31.00", "",
                              "  Phase  3:", "  Halfwidth parameters =    11.00     .00   31.00"}));
}

// A percent tie must name an earlier phase, so a phase may refer neither to itself nor to 0, and
// the number must be made of digits. An equals tie must name a field from 1 to 15; 16 is the
// intensity switch and cannot be a partner.
TEST(Parcod, BadPhaseReferencesStop) {
    struct Case {
        int IP;
        int J;
        const char* code;
    };
    const Case cases[] = {
        {1, PAR_U, "%1"},       {2, PAR_U, "%2"},  {2, PAR_U, "%0"},     {3, PAR_W, "%3"},
        {2, PAR_V, "%"},        {2, PAR_V, "%a1"}, {2, PAR_V, "%1x"},    {2, PAR_V, "%-1"},
        {1, PAR_ASTAR, "="},    {1, PAR_U, "=0"},  {1, PAR_U, "=16"},    {1, PAR_U, "=99"},
        {1, PAR_U, "=x4"},      {1, PAR_U, "=4."}, {1, PAR_ASTAR, "=+1"}, {1, PAR_ASYM, "2"},
        {1, PAR_SHAPE2, "*"},   {1, PAR_CGAMMA, "-1"},
    };
    for (const Case& k : cases) {
        Coding c;
        c.NPHASE = 3;
        // Gives phase 1 a refined U, so that earlier phases have something to echo before the
        // error. The cases on U of phase 1 overwrite it.
        c.CPAR(PAR_U, 1) = "1";
        c.CPAR(k.J, k.IP) = k.code;
        Outcome o = c.run();
        ASSERT_TRUE(o.stopped) << k.code;
        ASSERT_GE(o.lines.size(), 4U);
        // Counted from the end, because the echo of phases before the faulty one may already be on
        // the screen.
        EXPECT_EQ(o.lines[o.lines.size() - 3], "  ERROR: Bad coding of the " + name33(PAR_MSG_NAME[k.J - 1])) << k.code;
        // Slots 4 to 7 have no field on the PAR line, so from slot 8 on the field number is the
        // slot less 4: U, slot 8, is field 4. An equals tie counts in fields as well and not in
        // slots.
        const int field = k.J <= 3 ? k.J : k.J - 4;
        EXPECT_EQ(o.lines[o.lines.size() - 2],
                  field_note("field " + std::to_string(field) + " of the PAR line of phase " + std::to_string(k.IP),
                             PHASE_CODES))
            << k.code;
        EXPECT_EQ(o.lines.back(), STOP_LINE);
    }
}

TEST(Parcod, EqualTiesWithinAPhase) {
    Coding c;
    // W follows U (reference 4), b* follows a* (10), cos beta* follows cos
    // alpha* (13, read from "=134"), c* refers to cos gamma* (15), which
    // comes later and so is still fixed.
    c.par_line(1, {"0", "0", "0", "1", "0", "=4", "0", "0", "0", "1", "=10", "=15", "1", "=134", "1", "0"});
    Outcome o = c.run();
    ASSERT_FALSE(o.stopped) << o.screen;
    // Nine fields are not 0, but U, a*, cos alpha* and cos gamma* are the four that open a
    // variable.
    EXPECT_EQ(c.MAXS, 4);
    // Slot 16 is c*. Its partner had no variable when c* was read, so it stays 0 although cos
    // gamma* gets variable 4 afterwards. A tie must therefore point back to a field that is
    // already coded if it is to refine.
    const int want[NPAR] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 2, 2, 0, 3, 3, 4};
    for (int J = 1; J <= NPAR; ++J) {
        EXPECT_EQ(c.LPAR(J, 1), want[J - 1]) << J;
        EXPECT_EQ(c.APAR(J, 1), want[J - 1] ? 1.0F : 0.0F) << J;
    }
    EXPECT_EQ(o.lines, lines({"  Halfwidth parameters =    11.00     .00   11.00",
                              "  Cell constants =    21.00   21.00     .00   31.00   31.00   41.00"}));
}

TEST(Parcod, EqualTiesBetweenKindsAreRefused) {
    struct Case {
        int J;
        const char* code;
    };
    // Position (q and cell), width (U V W), and each shape parameter and the
    // asymmetry on its own: their derivatives have different forms.
    const Case refused[] = {
        {PAR_U, "=1"},  {PAR_V, "=3"},      {PAR_W, "=10"},  {PAR_ASTAR, "=4"}, {PAR_CALPHA, "=6"},
        {PAR_Q1, "=5"}, {PAR_SHAPE1, "=2"}, {PAR_SHAPE2, "=1"}, {PAR_ASYM, "=1"}, {PAR_SHAPE1, "=13"},
    };
    for (const Case& k : refused) {
        Coding c;
        // The profile and the modulation are set so that the shape and wave vector fields are open
        // to refinement. A refusal below then comes from the tie and not from the field.
        c.NPROF = 5;
        c.IMO(1) = 1;
        // Field 1 is refined, so a tie to it would find a variable if its kind allowed that. The
        // shape cases replace this code with their own.
        c.CPAR(PAR_SHAPE1, 1) = "1";
        c.CPAR(k.J, 1) = k.code;
        Outcome o = c.run();
        ASSERT_TRUE(o.stopped) << k.J << k.code;
        const int field = k.J <= 3 ? k.J : k.J - 4;
        EXPECT_EQ(o.lines, lines({"", "  ERROR: Bad coding of the " + name33(PAR_MSG_NAME[k.J - 1]),
                                  field_note("field " + std::to_string(field) + " of the PAR line of phase 1",
                                             PHASE_CODES),
                                  STOP_LINE}))
            << k.code;
    }
    // Ties within a kind pass: width to width, wave vector to wave vector, and cell to wave vector
    // in both directions. A field may also name itself, as with the shape and the asymmetry. The
    // partners are fixed here, so the test checks acceptance and not a shared variable.
    const Case accepted[] = {
        {PAR_V, "=4"}, {PAR_Q3, "=7"}, {PAR_CGAMMA, "=10"}, {PAR_ASTAR, "=8"}, {PAR_SHAPE1, "=1"}, {PAR_ASYM, "=3"},
    };
    for (const Case& k : accepted) {
        Coding c;
        c.NPROF = 5;
        c.IMO(1) = 1;
        c.CPAR(k.J, 1) = k.code;
        EXPECT_FALSE(c.run().stopped) << k.J << k.code;
    }
}

// The first line has room for seven values after its label, later ones for nine: 20 reflections
// fill 7 + 9 + 4. Two of them are fixed, so the last carries variable 18 and reads 181.00.
TEST(Parcod, IntensityEchoSevenThenNinePerLine) {
    Coding c;
    for (int N = 0; N < 20; ++N) c.add_reflection(1, N, 0, 0);
    c.CPAR(CPAR_INT, 1) = "1";
    c.CINT(3) = "0";
    // For a single reflection a code other than 1 counts as fixed and does not stop the run,
    // unlike the codes of parameters. The twelfth value echoes as .00.
    c.CINT(12) = "2";
    Outcome o = c.run();
    ASSERT_FALSE(o.stopped) << o.screen;
    EXPECT_EQ(c.MAXS, 18);
    EXPECT_EQ(o.lines, lines({"  Intensities =      11.00   21.00     .00   31.00   41.00   51.00   61.00",
                              "     71.00   81.00   91.00  101.00     .00  111.00  121.00  131.00  141.00",
                              "    151.00  161.00  171.00  181.00"}));
    EXPECT_EQ(c.LINT(3), 0);
    EXPECT_EQ(c.LINT(20), 18);
    EXPECT_EQ(c.AINT(20), 1.0F);
    EXPECT_EQ(c.IPAR(18), 18);

    Coding five;
    for (int N = 0; N < 5; ++N) five.add_reflection(1, N, 0, 0);
    five.CPAR(CPAR_INT, 1) = "1";
    o = five.run();
    // Five values do not fill the first line, and the echo then ends with a line of two blanks.
    EXPECT_EQ(o.lines, lines({"  Intensities =      11.00   21.00   31.00   41.00   51.00", "  "}));

    Coding seven;
    // Sixteen values are exactly 7 + 9, so the second line is full and no blank line follows.
    for (int N = 0; N < 16; ++N) seven.add_reflection(1, N, 0, 0);
    seven.CPAR(CPAR_INT, 1) = "1";
    o = seven.run();
    ASSERT_EQ(o.lines.size(), 2U);
    EXPECT_EQ(o.lines[1], "     81.00   91.00  101.00  111.00  121.00  131.00  141.00  151.00  161.00");
}

TEST(Parcod, SwitchOffFixesEveryIntensity) {
    Coding c;
    c.NPHASE = 2;
    c.add_reflection(1, 1, 0, 0);
    c.add_reflection(2, 1, 1, 0);
    c.add_reflection(2, 2, 0, 0);
    // The switch outranks the codes of the reflections: phase 1 takes no number and gets no
    // heading, and phase 2 starts at variable 1.
    c.CPAR(CPAR_INT, 1) = "0";
    c.CPAR(CPAR_INT, 2) = "1";
    // Stale values are planted so that the zeros expected below must have been written by the run.
    c.LINT(1) = 7;  // whatever was there before
    c.AINT(1) = 3.0F;
    Outcome o = c.run();
    EXPECT_EQ(c.LINT(1), 0);
    EXPECT_EQ(c.AINT(1), 0.0F);
    EXPECT_EQ(c.LINT(2), 1);
    EXPECT_EQ(c.LINT(3), 2);
    EXPECT_EQ(o.lines, lines({"", "  Phase  2:", "  Intensities =      11.00   21.00", "  "}));
}

// A twin has the same indices and the other component. It takes no variable of its own but follows
// the first with the ratio of the components as multiplier, so the pair on variable 1 echoes as
// 11.00 and 10.50.
TEST(Parcod, SecondComponentTiedToItsTwin) {
    Coding c;
    c.add_reflection(1, 1, 0, 0, 0, 1);
    c.add_reflection(1, 1, 0, 0, 0, 2);
    c.add_reflection(1, 1, 1, 0, 0, 1);
    c.add_reflection(1, 1, 1, 0, 0, 2);
    c.add_reflection(1, 2, 0, 0, 0, 1);
    c.add_reflection(1, 2, 0, 0, 0, 2);
    c.CPAR(CPAR_INT, 1) = "1";
    c.CINT(2) = "0";  // tied although its own code says fixed
    c.CINT(3) = "0";  // the twin is fixed: it stays fixed
    Outcome o = c.run();
    ASSERT_FALSE(o.stopped);
    EXPECT_EQ(c.MAXS, 2);
    // The twin of the fixed reflection shows its packed code, 0 - 1 + 0.5.
    EXPECT_EQ(o.lines, lines({"  Intensities =      11.00   10.50     .00    -.50   21.00   20.50", "  "}));
    const int want_l[] = {1, 1, 0, 0, 2, 2};
    const float want_a[] = {1.0F, 0.5F, 0.0F, 0.0F, 1.0F, 0.5F};
    for (int N = 1; N <= 6; ++N) {
        EXPECT_EQ(c.LINT(N), want_l[N - 1]) << N;
        EXPECT_EQ(c.AINT(N), want_a[N - 1]) << N;
    }
}

// The echo of such a twin is its factor less 1: 0.5 gives -.50, 0.25 gives -.75 and 1.5 gives .50.
// This is a matter of print, and the stored variable and multiplier must both be 0.
TEST(Parcod, TheTwinOfAFixedReflectionEchoesItsPackedCodeAndStaysFixed) {
    struct Case {
        float r1, r2;
        int first_iq;      // component of the fixed reflection listed first
        const char* twin;  // the echo of its twin
    };
    const Case cases[] = {
        {1.0F, 0.5F, 1, "    -.50"},
        {1.0F, 0.25F, 1, "    -.75"},
        {1.0F, 1.5F, 1, "     .50"},
        {1.0F, 0.5F, 2, "     .00"},  // the first component's factor, 1, less 1
    };
    for (const Case& k : cases) {
        Coding c;
        c.RATIO(1) = k.r1;
        c.RATIO(2) = k.r2;
        c.add_reflection(1, 1, 1, 1, 0, k.first_iq);
        // 3 - first_iq is the other component, 2 for 1 and 1 for 2.
        c.add_reflection(1, 1, 1, 1, 0, 3 - k.first_iq);
        // A third reflection that is refined shows that the fixed pair used up no number: it gets
        // variable 1.
        c.add_reflection(1, 2, 0, 0, 0, 1);
        c.CINT(1) = "0";
        c.CINT(2) = "0";
        c.CPAR(CPAR_INT, 1) = "1";
        Outcome o = c.run();
        ASSERT_FALSE(o.stopped) << o.screen;
        EXPECT_EQ(c.MAXS, 1);
        EXPECT_EQ(o.lines, lines({std::string("  Intensities =        .00") + k.twin + "   11.00", "  "})) << k.r2;
        EXPECT_EQ(c.LINT(2), 0);
        EXPECT_EQ(c.AINT(2), 0.0F);
        EXPECT_EQ(c.IPAR(1), 1);
    }
}

// The multiplier is the factor of the reflection's own component divided by that of the one listed
// first. With factors 1 and 25 and the second component first, the later reflection gets 1 / 25 =
// 0.04. With a factor of 12 the packed form would be 10 + 12 = 22, which reads like variable 2, so
// number and multiplier are checked separately.
TEST(Parcod, TwinMultiplierIsTheRatioOfTheComponents) {
    struct Case {
        float r1, r2;
        int first_iq;  // component of the reflection that comes first in the list
        float want_first, want_second;
    };
    const Case cases[] = {
        {1.0F, 0.5F, 1, 1.0F, 0.5F},
        {1.0F, 12.0F, 1, 1.0F, 12.0F},   // a ratio of 10 or more stays on the same variable
        {2.0F, 1.0F, 1, 1.0F, 0.5F},     // the ratio of the two, not the second alone
        {1.0F, 0.5F, 2, 1.0F, 2.0F},     // second wavelength the shorter: its reflection comes first
        {1.0F, 25.0F, 2, 1.0F, 0.04F},
    };
    for (const Case& k : cases) {
        Coding c;
        c.RATIO(1) = k.r1;
        c.RATIO(2) = k.r2;
        // The two pairs are interleaved, so a twin has to be found by its indices and not as the
        // neighbour in the list. The second pair has its components in the opposite order.
        c.add_reflection(1, 1, 1, 1, 0, k.first_iq);
        c.add_reflection(1, 2, 0, 0, 0, 3 - k.first_iq);
        c.add_reflection(1, 1, 1, 1, 0, 3 - k.first_iq);
        c.add_reflection(1, 2, 0, 0, 0, k.first_iq);
        c.CPAR(CPAR_INT, 1) = "1";
        Outcome o = c.run();
        ASSERT_FALSE(o.stopped) << o.screen;
        EXPECT_EQ(c.MAXS, 2) << k.r2;
        EXPECT_EQ(c.LINT(1), 1);
        EXPECT_EQ(c.LINT(3), 1) << k.r2;
        EXPECT_FLOAT_EQ(c.AINT(1), k.want_first);
        EXPECT_FLOAT_EQ(c.AINT(3), k.want_second) << k.r1 << " " << k.r2;
        EXPECT_EQ(c.LINT(2), 2);
        EXPECT_EQ(c.LINT(4), 2) << k.r2;
        // The second pair is listed the other way round, so its ratio is the inverse: 2 where the
        // first pair has 0.5.
        EXPECT_FLOAT_EQ(c.AINT(4), 1.0F / k.want_second);
        // The echo shows the packed form.
        EXPECT_EQ(o.lines[0].substr(0, 26), "  Intensities =      11.00");
    }
}

// The code of the first component decides for both reflections, whichever is listed first. The
// case with component 2 first and codes 1 and 0 is the telling one: the reflection at the head of
// the list is coded 0 and is refined all the same.
TEST(Parcod, APairFollowsItsFirstComponentCode) {
    struct Case {
        int first_iq;         // component listed first
        const char *c1, *c2;  // codes of the first- and second-component reflection
        bool refined;
    };
    const Case cases[] = {
        {1, "1", "0", true}, {1, "0", "1", false}, {1, "1", "1", true},
        {2, "1", "0", true}, {2, "0", "1", false}, {2, "0", "0", false},
    };
    for (const Case& k : cases) {
        Coding c;
        c.add_reflection(1, 1, 1, 1, 0, k.first_iq);
        c.add_reflection(1, 1, 1, 1, 0, 3 - k.first_iq);
        // The codes are given by component, while CINT goes by place in the list, so they are
        // swapped when the second component comes first.
        c.CINT(1) = k.first_iq == 1 ? k.c1 : k.c2;
        c.CINT(2) = k.first_iq == 1 ? k.c2 : k.c1;
        c.CPAR(CPAR_INT, 1) = "1";
        c.run();
        // A refined pair counts as one variable and not two.
        EXPECT_EQ(c.MAXS, k.refined ? 1 : 0) << k.first_iq << k.c1 << k.c2;
        EXPECT_EQ(c.LINT(1), k.refined ? 1 : 0) << k.first_iq << k.c1 << k.c2;
        EXPECT_EQ(c.LINT(2), k.refined ? 1 : 0) << k.first_iq << k.c1 << k.c2;
    }
}

// The second reflection has the indices of the first but order -1 instead of 1, so it opens
// variable 2. The third agrees in order too and joins variable 1 with half its weight.
TEST(Parcod, SatellitesAreTwinsOnlyWithTheSameOrder) {
    Coding c;
    c.IMO(1) = 1;
    c.add_reflection(1, 1, 0, 0, 1, 1);
    c.add_reflection(1, 1, 0, 0, -1, 2);
    c.add_reflection(1, 1, 0, 0, 1, 2);
    c.CPAR(CPAR_INT, 1) = "1";
    c.run();
    EXPECT_EQ(c.LINT(1), 1);
    EXPECT_EQ(c.LINT(2), 2);
    EXPECT_EQ(c.LINT(3), 1);
    EXPECT_EQ(c.AINT(3), 0.5F);
}

// The numbering finishes one phase, parameters first and then intensities, before it starts the
// next: zero point 1, a* 2, two intensities 3 and 4, then U of phase 2 as 5 and its intensity as
// 6.
TEST(Parcod, PhasesNumberTheirIntensitiesInTurn) {
    Coding c;
    c.NPHASE = 2;
    c.CGLB(GLB_T0) = "1";
    c.add_reflection(1, 1, 0, 0);
    c.add_reflection(1, 1, 1, 0);
    c.add_reflection(2, 1, 0, 0);
    c.CPAR(CPAR_INT, 1) = "1";
    c.CPAR(CPAR_INT, 2) = "1";
    c.CPAR(PAR_U, 2) = "1";
    c.CPAR(PAR_ASTAR, 1) = "1";
    c.run();
    EXPECT_EQ(c.LPAR(PAR_ASTAR, 1), 2);
    EXPECT_EQ(c.LINT(1), 3);
    EXPECT_EQ(c.LINT(2), 4);
    EXPECT_EQ(c.LPAR(PAR_U, 2), 5);
    EXPECT_EQ(c.LINT(3), 6);  // the same h k l in another phase is no twin
    EXPECT_EQ(c.MAXS, 6);
}

// The packed form is 10 * K plus the size of the multiplier, and the whole takes the sign of the
// multiplier: 3 and -0.5 give -30.5. Variable 0 gives 0 whatever the multiplier.
TEST(Parcod, PackedCodeOfAVariable) {
    EXPECT_EQ(packed_code(0, 0.0F), 0.0F);
    EXPECT_EQ(packed_code(0, 1.0F), 0.0F);
    EXPECT_FLOAT_EQ(packed_code(3, 1.0F), 31.0F);
    EXPECT_FLOAT_EQ(packed_code(3, 0.5F), 30.5F);
    EXPECT_FLOAT_EQ(packed_code(3, -0.5F), -30.5F);
}

TEST(Parcod, LorentzianWidthsAndDivergenceTakeZeroOneOrPercentOnly) {
    // The codes of the TCH and AXD lines (profile 9): 1 a variable of its
    // own, %N the variable of phase N; an "=" tie, which joins parameters of
    // one kind only, has no partner on these lines and is refused, naming
    // the field of the line that holds it.
    struct Refused {
        int J;
        const char* code;
        const char* where;
    };
    // Ties are refused even where the number names a legal field of the PAR line, such as 4 for U.
    const Refused refused[] = {
        {PAR_TCHX, "=1", "field 3 of the TCH line"}, {PAR_TCHY, "=2", "field 4 of the TCH line"},
        {PAR_TCHX, "=4", "field 3 of the TCH line"}, {PAR_AXS, "=3", "field 3 of the AXD line"},
        {PAR_AXH, "2", "field 4 of the AXD line"},   {PAR_TCHY, "x", "field 4 of the TCH line"},
    };
    for (const Refused& k : refused) {
        Coding c;
        c.NPROF = 9;
        // The codes of these four parameters are reached through cpar_of, while LPAR below takes
        // the slot itself.
        c.CPAR(cpar_of(k.J), 1) = k.code;
        Outcome o = c.run();
        ASSERT_TRUE(o.stopped) << k.code;
        EXPECT_EQ(o.lines, lines({"", "  ERROR: Bad coding of the " + name33(PAR_MSG_NAME[k.J - 1]),
                                  field_note(std::string(k.where) + " of phase 1", "a code of this line is 0, 1 or %N"),
                                  STOP_LINE}))
            << k.code;
    }
    // Phase 2 takes phase 1's X and its own H/L; phase 1's Y is fixed.
    Coding c;
    c.NPROF = 9;
    c.NPHASE = 2;
    c.CPAR(cpar_of(PAR_TCHX), 1) = "1";
    c.CPAR(cpar_of(PAR_TCHX), 2) = "%1";
    // The tie itself is legal, but phase 1 has no variable for this parameter, so phase 2 stays
    // fixed as well and no number is used.
    c.CPAR(cpar_of(PAR_TCHY), 2) = "%1";
    c.CPAR(cpar_of(PAR_AXH), 2) = "1";
    Outcome o = c.run();
    ASSERT_FALSE(o.stopped) << o.screen;
    // X of both phases shares variable 1 and the H/L of phase 2 opens variable 2.
    EXPECT_EQ(c.MAXS, 2);
    EXPECT_EQ(c.LPAR(PAR_TCHX, 1), 1);
    EXPECT_EQ(c.LPAR(PAR_TCHX, 2), 1);
    EXPECT_EQ(c.LPAR(PAR_TCHY, 2), 0);
    EXPECT_EQ(c.LPAR(PAR_AXH, 2), 2);
    EXPECT_EQ(c.LPAR(PAR_AXS, 2), 0);
}
