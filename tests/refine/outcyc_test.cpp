// The close-out of a cycle: shifts, standard deviations, the direct cell,
// the screen table and summary, and the cycle store.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "crystal/cell.h"
#include "refine/outcyc.h"
#include "refine/slots.h"
#include "reflections/hklcode.h"
#include "testutil.h"
#include "textio/limits.h"

using namespace korvan;
using korvan_test::capture;
using korvan_test::Outcome;

namespace {

// Everything a close-out reads and writes, all fixed and zero to begin with.
struct Close {
    // The default profile 6 is the one whose shape parameter is listed as Eta. MAXS starts at 0
    // and is raised by variable(), so a test that declares no variable refines nothing.
    int32_t MAXS = 0, NPHASE = 1, NPROF = 6;
    Array<float, NRELAX> RELAX;
    Array<int32_t, limits::LPHASE> IMO, IC;
    Array<float, 6, limits::LPHASE> GITTER;
    Array<float, 2> RLAMDA;
    Array<float, NGLOBAL> GLB, AGLB;
    Array<int32_t, NGLOBAL> LGLB;
    Array<float, NPAR, limits::LPHASE> PAR, APAR;
    Array<int32_t, NPAR, limits::LPHASE> LPAR;
    Array<int32_t, limits::IRS> IREF, LINT;
    Array<float, limits::IRS> RINT, AINT;
    Array<float, limits::MSZ, limits::MSZ> RJAC;
    Array<float, limits::MSZ> VX;
    Array<Text<7>, limits::MAPA> PARAM;
    Array<float, limits::MAPA, limits::MSZ> OUT;
    // IOUT starts at -1, a value no row count can have, so an expectation on it also shows that
    // the close-out set it. The other figures give round results with three variables: N-P = 103 -
    // 3 = 100, and 120 / 100 = 1.2 under the root of the goodness of fit.
    int32_t IOUT = -1, NUM = 103;
    float CHISQ = 120.0F, RP = 5.5F, RWP = 7.25F, SWOBS = 1.0e6F;

    // A relaxation of 1 applies shifts in full, so a test sets RELAX just where it wants damping.
    // GLB_L1 must start equal to RLAMDA(1), because the close-out copies it there even when the
    // wavelength is not refined; a zero would wipe out the first wavelength.
    Close() {
        for (int J = 1; J <= NRELAX; ++J) RELAX(J) = 1.0F;
        RLAMDA(1) = 1.5406F;
        RLAMDA(2) = 1.5444F;
        GLB(GLB_L1) = 1.5406F;
    }
    // Variable K with variance VAR and solution X.
    void variable(int32_t K, float VAR, float X) {
        // The variance goes on the diagonal of RJAC, and the printed standard deviation is its
        // root times the size of the multiplier. The off-diagonal elements stay zero, so the
        // variables are uncorrelated.
        RJAC(K, K) = VAR;
        VX(K) = X;
        // MAXS follows the highest K declared. Setting VX(K) directly, without this call, leaves K
        // beyond the variables, which is how one test below builds a code that must be ignored.
        if (K > MAXS) MAXS = K;
    }
    // Runs one close-out on the members and returns what it printed. The results stay in the
    // struct, so a second run starts from the parameters, cell and store that the first one left.
    Outcome run(int32_t ICYCLE = 1) {
        return capture([&] {
            OUTCYC(ICYCLE, {.MAXS = MAXS, .RELAX = RELAX, .NPHASE = NPHASE, .NPROF = NPROF, .IMO = IMO,
                            .GITTER = GITTER, .RLAMDA = RLAMDA, .GLB = GLB, .AGLB = AGLB, .LGLB = LGLB, .PAR = PAR,
                            .APAR = APAR, .LPAR = LPAR, .IREF = IREF, .RINT = RINT, .AINT = AINT, .LINT = LINT,
                            .IC = IC, .RJAC = RJAC, .VX = VX, .PARAM = PARAM, .OUT = OUT, .IOUT = IOUT, .NUM = NUM,
                            .CHISQ = CHISQ, .RP = RP, .RWP = RWP, .SWOBS = SWOBS, .LPHASE = limits::LPHASE,
                            .MAPA = limits::MAPA, .MSZ = limits::MSZ, .IRS = limits::IRS});
        });
    }
};

// The arrays have sizes fixed at compile time, RJAC alone MSZ by MSZ floats, so the struct is put
// on the heap and not on the stack of a test.
std::unique_ptr<Close> make() { return std::make_unique<Close>(); }

// Sets the length to exactly n: a shorter string gets trailing blanks, a longer one would be cut.
// The names compared through it must therefore fit their column.
std::string pad(const std::string& s, size_t n) {
    std::string t = s;
    t.resize(n, ' ');
    return t;
}
std::string blanks(size_t n) { return std::string(n, ' '); }

const std::string HEADING = blanks(22) + "phs    parameter     shift     stdd.";

// The table lines of a close-out: those after the heading and before the summary.
std::vector<std::string> table(const Outcome& o) {
    // The scan ends at the empty line that precedes the summary. If the heading is missing, i
    // steps past the end and the result is empty, so an empty table does not prove that a heading
    // was printed.
    std::vector<std::string> t;
    size_t i = 0;
    while (i < o.lines.size() && o.lines[i] != HEADING) ++i;
    for (++i; i < o.lines.size() && !o.lines[i].empty(); ++i) t.push_back(o.lines[i]);
    return t;
}

}  // namespace

// The applied shift is relaxation times multiplier times solution. Zero point: 0.05 + 0.01 = 0.06.
// Wavelength: 0.5 * 0.0002 = 0.0001 on top of 1.5406. U: 0.01 - 0.002 = 0.008. The standard
// deviations are the roots of the variances, 0.02, 0.0001 and 0.003, and relaxation does not
// reduce them.
TEST(Outcyc, GlobalAndPhaseParametersShiftedAndListed) {
    auto c = make();
    c->GLB(GLB_T0) = 0.05F;
    c->LGLB(GLB_T0) = 1;
    c->AGLB(GLB_T0) = 1.0F;
    c->LGLB(GLB_L1) = 2;
    c->AGLB(GLB_L1) = 1.0F;
    // RELAX is one list for several kinds of parameter: phase parameters use their slot directly,
    // globals are offset by RELAX_GLB.
    c->RELAX(RELAX_GLB + GLB_L1) = 0.5F;
    c->PAR(PAR_U, 1) = 0.01F;
    c->LPAR(PAR_U, 1) = 3;
    c->APAR(PAR_U, 1) = 1.0F;
    c->variable(1, 0.0004F, 0.01F);
    c->variable(2, 1.0e-8F, 0.0002F);
    c->variable(3, 0.000009F, -0.002F);
    Outcome o = c->run();
    ASSERT_FALSE(o.stopped) << o.screen;

    EXPECT_FLOAT_EQ(c->GLB(GLB_T0), 0.06F);
    EXPECT_FLOAT_EQ(c->GLB(GLB_L1), 1.5407F);
    // Exact equality holds here because the first wavelength is a copy of the refined global. The
    // second wavelength has no global of its own in this test and must stay as it was.
    EXPECT_EQ(c->RLAMDA(1), c->GLB(GLB_L1));
    EXPECT_EQ(c->RLAMDA(2), 1.5444F);
    EXPECT_FLOAT_EQ(c->PAR(PAR_U, 1), 0.008F);

    ASSERT_GE(o.lines.size(), 9U);
    EXPECT_EQ(o.lines[0], HEADING);
    EXPECT_EQ(table(o), (std::vector<std::string>{
                            "  Zeropoint " + blanks(16) + "    .06000    .01000    .02000",
                            "  Wavelength" + blanks(16) + "   1.54070    .00010    .00010",
                            "  U         " + blanks(10) + " 1" + blanks(4) + "    .00800   -.00200    .00300",
                        }));
    // The summary.
    const size_t s = 5;
    EXPECT_EQ(o.lines[4], "");
    // Date and time change from run to run, so this line is matched by its shape and not by its
    // value.
    EXPECT_TRUE(std::regex_match(o.lines[s], std::regex("  Fit in cycle    1" + blanks(27) +
                                                        "[0-3][0-9]-[A-Z][a-z][a-z]-[0-9][0-9]    "
                                                        "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
        << o.lines[s];
    EXPECT_EQ(o.lines[s + 1], "  " + std::string(65, '-'));
    // Rexp = 100 * sqrt((N-P) / SWOBS) = 100 * sqrt(100 / 1.0e6) = 1.
    EXPECT_EQ(o.lines[s + 2], "  Rp    =      5.5000   Rwp    =      7.2500   Rexp   =      1.0000");
    // Gof = sqrt(120 / 100) = 1.0954, and Nsig = (120 - 100) / sqrt(2 * 100) = 1.4142, the
    // distance of CHISQ from N-P in units of its spread.
    EXPECT_EQ(o.lines[s + 3], "  Gof   =      1.0954   N-P    =   100         Nsig   =      1.4142");
    EXPECT_EQ(o.lines.size(), s + 4);

    // The store: three rows per parameter, then the agreement rows twice.
    ASSERT_EQ(c->IOUT, 3 * 3 + 10);
    const char* names[] = {"Zero", "Delt", "Stdd", "Lambda", "Delt", "Stdd", "  U", "Delt", "Stdd",
                           "Rp",   "Rwp",  "Rexp", "Gof",    "Nsig", "Rp",   "Rwp", "Rexp", "Gof", "Nsig"};
    // Value, shift and standard deviation for the three parameters in table order, then the five
    // agreement figures, which appear twice.
    const float values[] = {0.06F, 0.01F, 0.02F,  1.5407F, 0.0001F, 0.0001F, 0.008F, -0.002F, 0.003F, 5.5F,
                            7.25F, 1.0F,  1.0954451F, 1.4142135F, 5.5F, 7.25F, 1.0F, 1.0954451F, 1.4142135F};
    for (int r = 1; r <= c->IOUT; ++r) {
        EXPECT_EQ(c->PARAM(r).sv(), pad(names[r - 1], 7)) << r;
        EXPECT_NEAR(c->OUT(r, 1), values[r - 1], 1e-6F) << r;
    }
}

// The same slot carries another name for profiles 5, 6 and 7, with a long form for the table and a
// short one for the store. The shift of 0.25 gives 1.75, and the standard deviation is sqrt(0.01)
// = 0.1.
TEST(Outcyc, ProfileShapeNamedAfterTheFunction) {
    struct Case {
        int32_t nprof;
        const char *lng, *shrt;
    };
    const Case cases[] = {{5, "Skewness", " Skew"}, {6, "Eta", " Eta"}, {7, "Pearson-M", " Pe-M"}};
    for (const Case& k : cases) {
        auto c = make();
        c->NPROF = k.nprof;
        c->PAR(PAR_SHAPE1, 1) = 1.5F;
        c->LPAR(PAR_SHAPE1, 1) = 1;
        c->APAR(PAR_SHAPE1, 1) = 1.0F;
        c->LPAR(PAR_ASYM, 1) = 2;
        c->APAR(PAR_ASYM, 1) = 1.0F;
        c->variable(1, 0.01F, 0.25F);
        // A refined parameter whose solution is zero must still get its table line and its rows,
        // with its standard deviation.
        c->variable(2, 0.01F, 0.0F);
        Outcome o = c->run();
        EXPECT_EQ(table(o), (std::vector<std::string>{
                                "  " + pad(k.lng, 10) + blanks(10) + " 1" + blanks(4) + "   1.75000    .25000    .10000",
                                "  Asymmetry " + blanks(10) + " 1" + blanks(4) + "    .00000    .00000    .10000"}));
        EXPECT_EQ(c->PARAM(1).sv(), pad(k.shrt, 7));
        // Row 4 follows the three rows of the shape parameter: value, Delt and Stdd.
        EXPECT_EQ(c->PARAM(4).sv(), pad(" Asym", 7));
    }
}

// Two parameters on one variable move together in the ratio of their multipliers. With X = 0.2 and
// a standard deviation of 0.04, U shifts by 0.2 and 0.1 with deviations 0.04 and 0.02. V shifts by
// 0.5 * -2 * 0.01 = -0.01, while its deviation is |-2| * 0.02 = 0.04: positive and not relaxed.
TEST(Outcyc, RelaxationAndMultipliers) {
    auto c = make();
    c->NPHASE = 2;
    // U of both phases on variable 1 with multipliers 1 and 0.5; W of phase 1
    // on variable 2 with relaxation 0; V with a negative multiplier.
    c->LPAR(PAR_U, 1) = 1;
    c->APAR(PAR_U, 1) = 1.0F;
    c->LPAR(PAR_U, 2) = 1;
    c->APAR(PAR_U, 2) = 0.5F;
    c->LPAR(PAR_W, 1) = 2;
    c->APAR(PAR_W, 1) = 1.0F;
    c->LPAR(PAR_V, 2) = 3;
    c->APAR(PAR_V, 2) = -2.0F;
    c->PAR(PAR_W, 1) = 0.003F;
    // RELAX has no phase index, so this factor holds for W in both phases.
    c->RELAX(PAR_W) = 0.0F;
    c->RELAX(PAR_V) = 0.5F;
    c->variable(1, 0.0016F, 0.2F);
    c->variable(2, 0.0001F, 0.05F);
    c->variable(3, 0.0004F, 0.01F);
    Outcome o = c->run();
    EXPECT_FLOAT_EQ(c->PAR(PAR_U, 1), 0.2F);
    EXPECT_FLOAT_EQ(c->PAR(PAR_U, 2), 0.1F);
    EXPECT_FLOAT_EQ(c->PAR(PAR_W, 1), 0.003F);  // unchanged, yet with its standard deviation
    EXPECT_FLOAT_EQ(c->PAR(PAR_V, 2), -0.01F);
    // The rows run phase by phase, and by parameter within a phase, whatever the numbers of the
    // variables.
    EXPECT_EQ(table(o), (std::vector<std::string>{
                            "  U         " + blanks(10) + " 1" + blanks(4) + "    .20000    .20000    .04000",
                            "  W         " + blanks(10) + " 1" + blanks(4) + "    .00300    .00000    .01000",
                            "  U         " + blanks(10) + " 2" + blanks(4) + "    .10000    .10000    .02000",
                            "  V         " + blanks(10) + " 2" + blanks(4) + "   -.01000   -.01000    .04000"}));
    // The store counts parameters and not variables: the two U values share variable 1 but take
    // three rows apiece.
    EXPECT_EQ(c->IOUT, 3 * 4 + 10);
}

TEST(Outcyc, CodesAboveTheVariablesAreFixed) {
    auto c = make();
    c->variable(1, 1.0F, 1.0F);
    c->LGLB(GLB_T1) = 2;  // beyond MAXS = 1
    c->AGLB(GLB_T1) = 1.0F;
    c->LGLB(GLB_T2) = -1;
    c->AGLB(GLB_T2) = 1.0F;
    // Phase 1 gets one reflection with an intensity code of 7, well beyond MAXS, so the same limit
    // is checked for intensities.
    c->LINT(1) = 7;
    c->AINT(1) = 1.0F;
    c->IC(1) = 1;
    // A nonzero solution lies behind code 2. If the limit were not applied, GLB_T1 would move from
    // 0 to 5 and the check on it would fail.
    c->VX(2) = 5.0F;
    Outcome o = c->run();
    EXPECT_EQ(table(o), std::vector<std::string>{});
    EXPECT_EQ(c->GLB(GLB_T1), 0.0F);
    EXPECT_EQ(c->RINT(1), 0.0F);
    // No parameter rows are stored, but the two sets of five agreement rows are.
    EXPECT_EQ(c->IOUT, 10);
    // The wavelength, not refined, is copied to the first wavelength unchanged.
    EXPECT_EQ(c->RLAMDA(1), 1.5406F);
    EXPECT_EQ(c->RLAMDA(2), 1.5444F);
}

TEST(Outcyc, DirectCellFromTheRefinedReciprocalCell) {
    auto c = make();
    // A cubic cell a = 5.4310 refined through a*, with b* and c* tied to it.
    Array<float, 6> CELLD;
    // REZI turns the direct cell, angles in degrees, into the reciprocal one. Its first six values
    // are the constants that PAR holds from PAR_ASTAR on; GITTER holds the direct cell that the
    // close-out has to update.
    Array<float, 13> CELLR;
    for (int I = 1; I <= 3; ++I) CELLD(I) = 5.4310F, CELLD(I + 3) = 90.0F;
    REZI(CELLD, CELLR);
    for (int I = 1; I <= 6; ++I) {
        c->GITTER(I, 1) = CELLD(I);
        c->PAR(PAR_ASTAR + I - 1, 1) = CELLR(I);
    }
    for (int J = PAR_ASTAR; J <= PAR_CSTAR; ++J) {
        c->LPAR(J, 1) = 1;
        c->APAR(J, 1) = 1.0F;
    }
    // The solution is the difference between 1 / 5.44 = 0.18382 and a* = 1 / 5.431 = 0.18413, so
    // one shift of about -0.0003 should bring the direct axis to 5.44.
    const float target = 1.0F / 5.4400F;
    c->variable(1, 1.0e-10F, target - CELLR(1));
    Outcome o = c->run();
    // The lengths pass through a reciprocal in single precision and need a tolerance. The angles
    // are not refined, so they must keep exactly their 90 degrees.
    for (int I = 1; I <= 3; ++I) EXPECT_NEAR(c->GITTER(I, 1), 5.4400F, 2e-5F) << I;
    for (int I = 4; I <= 6; ++I) EXPECT_EQ(c->GITTER(I, 1), 90.0F) << I;
    // Standard deviation of a: a / a* times that of a*.
    const std::string values = "   5.44000    .00900    .00030";
    // The table shows direct constants although reciprocal ones are refined. The shift is 5.44 -
    // 5.431 = 0.009; the deviation is 5.44 / 0.18382 * 1.0e-5 = 0.0003. One variable gives three
    // lines because three axes follow it.
    EXPECT_EQ(table(o), (std::vector<std::string>{"  A         " + blanks(10) + " 1" + blanks(4) + values,
                                                  "  B         " + blanks(10) + " 1" + blanks(4) + values,
                                                  "  C         " + blanks(10) + " 1" + blanks(4) + values}));
    ASSERT_EQ(c->IOUT, 9 + 10);
    EXPECT_EQ(c->PARAM(1).sv(), "  A    ");
    EXPECT_EQ(c->PARAM(4).sv(), "  B    ");
    EXPECT_EQ(c->PARAM(7).sv(), "  C    ");
    EXPECT_NEAR(c->OUT(2, 1), 0.0090F, 2e-5F);

    // The next cycle shows the change since this one.
    c->VX(1) = 0.0F;
    Outcome o2 = c->run(2);
    EXPECT_EQ(c->IOUT, 19);
    EXPECT_NEAR(c->OUT(2, 2), 0.0F, 1e-5F);
    EXPECT_NEAR(c->OUT(1, 2), 5.44F, 2e-5F);
    EXPECT_NEAR(c->OUT(1, 1), 5.44F, 2e-5F);  // cycle 1's column kept
}

TEST(Outcyc, RefinedAnglesCarryTheLengthsThatAreNotRefined) {
    auto c = make();
    // Monoclinic with unique c: only cos gamma* refined.
    Array<float, 6> CELLD;
    Array<float, 13> CELLR;
    const float cell[6] = {5.0F, 6.0F, 7.0F, 90.0F, 90.0F, 100.0F};
    for (int I = 1; I <= 6; ++I) CELLD(I) = cell[I - 1];
    REZI(CELLD, CELLR);
    for (int I = 1; I <= 6; ++I) {
        c->GITTER(I, 1) = CELLD(I);
        c->PAR(PAR_ASTAR + I - 1, 1) = CELLR(I);
    }
    c->LPAR(PAR_CGAMMA, 1) = 1;
    c->APAR(PAR_CGAMMA, 1) = 1.0F;
    // cos gamma* goes from cos 80 = 0.1736 to 0.1936, so gamma opens from 100 to about 101.2
    // degrees and a grows from 5 to about 5.019, though a* itself is unchanged.
    c->variable(1, 1.0e-8F, 0.02F);
    Outcome o = c->run();
    // The direct cell is the one of the reciprocal cell as refined.
    Array<float, 6> SD, D, DC;
    float VOL, DVOL;
    // The expected cell is computed separately from the reciprocal constants as the close-out left
    // them, starting at a* of phase 1.
    DIRECT(c->PAR.from(PAR_ASTAR, 1), SD, D, DC, VOL, DVOL);
    for (int I = 1; I <= 3; ++I) EXPECT_FLOAT_EQ(c->GITTER(I, 1), D(I)) << I;
    // Without this check the comparison with D would say little if the angle had not moved at all.
    EXPECT_GT(std::fabs(c->GITTER(1, 1) - 5.0F), 1e-3F);  // a moved with gamma
    EXPECT_FLOAT_EQ(c->GITTER(6, 1), D(6));
    EXPECT_EQ(c->GITTER(4, 1), 90.0F);  // angles not refined stay as they were
    EXPECT_EQ(c->GITTER(5, 1), 90.0F);
    // Only gamma, the refined one, is listed and stored.
    const std::vector<std::string> t = table(o);
    ASSERT_EQ(t.size(), 1U);
    EXPECT_EQ(t[0].substr(0, 12), "  Gamma     ");
    EXPECT_EQ(c->PARAM(1).sv(), "Gamma  ");
    EXPECT_NEAR(c->OUT(2, 1), D(6) - 100.0F, 1e-4F);
    // Three rows for gamma and ten for the agreement: a and b changed as well, but a length that
    // is not coded gets no row.
    EXPECT_EQ(c->IOUT, 13);
}

// Reflections lie in one list, 1 to 12 for phase 1 and 13 and 14 for phase 2. The row name counts
// within the phase, so reflection 14 is stored as I 2. With the common relaxation of 0.5 the
// shifts are 0.5 * 0.5 * 10 = 2.5 and 0.5 * 1 * -4 = -2.
TEST(Outcyc, IntensityLinesAndRowNames) {
    auto c = make();
    c->NPHASE = 2;
    // Phase 2 is modulated, so its line shows a fourth index, the satellite order; the line of
    // phase 1 has three.
    c->IMO(2) = 1;
    c->IC(1) = 12;
    c->IC(2) = 2;
    for (int N = 1; N <= 12; ++N) c->IREF(N) = ICODHKL(N, 0, 0, 0, 1);
    c->IREF(12) = ICODHKL(1, 2, 3, 0, 2);
    c->IREF(13) = ICODHKL(2, 0, 0, 1, 1);
    c->IREF(14) = ICODHKL(1, 0, 0, -1, 1);
    c->RINT(12) = 100.0F;
    c->LINT(12) = 1;
    c->AINT(12) = 0.5F;
    c->RINT(14) = 20.0F;
    c->LINT(14) = 2;
    c->AINT(14) = 1.0F;
    c->RELAX(RELAX_INT) = 0.5F;
    c->variable(1, 4.0F, 10.0F);
    c->variable(2, 0.25F, -4.0F);
    Outcome o = c->run();
    EXPECT_FLOAT_EQ(c->RINT(12), 102.5F);
    EXPECT_FLOAT_EQ(c->RINT(14), 18.0F);
    EXPECT_EQ(table(o), (std::vector<std::string>{
                            "  I(   1   2   3)" + blanks(5) + " 1" + blanks(4) + " 102.50000   2.50000   1.00000",
                            "  I(   1   0   0  -1)" + blanks(1) + " 2" + blanks(4) + "  18.00000  -2.00000    .50000"}));
    ASSERT_EQ(c->IOUT, 6 + 10);
    EXPECT_EQ(c->PARAM(1).sv(), "I  12  ");
    EXPECT_EQ(c->PARAM(4).sv(), "I   2  ");
    EXPECT_EQ(c->PARAM(5).sv(), "Delt   ");
    EXPECT_EQ(c->PARAM(6).sv(), "Stdd   ");
}

TEST(Outcyc, AgreementFactorsWithoutFreeObservations) {
    struct Case {
        int32_t num, maxs;
        float chisq, swobs;
        const char *gof_line, *rp_line;
    };
    const Case cases[] = {
        // No more observations than variables: nothing divides by N-P.
        {3, 3, 50.0F, 1000.0F, "  Gof   =       .0000   N-P    =     0         Nsig   =       .0000",
         "  Rp    =      5.5000   Rwp    =      7.2500   Rexp   =       .0000"},
        {2, 3, 50.0F, 1000.0F, "  Gof   =       .0000   N-P    =    -1         Nsig   =       .0000",
         "  Rp    =      5.5000   Rwp    =      7.2500   Rexp   =       .0000"},
        // No observed intensity: Rexp has no value.
        {53, 3, 50.0F, 0.0F, "  Gof   =      1.0000   N-P    =    50         Nsig   =       .0000",
         "  Rp    =      5.5000   Rwp    =      7.2500   Rexp   =       .0000"},
    };
    for (const Case& k : cases) {
        auto c = make();
        // These variables belong to no parameter. They serve to raise MAXS, and with it the P in
        // N-P.
        for (int K = 1; K <= k.maxs; ++K) c->variable(K, 1.0F, 0.0F);
        c->NUM = k.num;
        c->CHISQ = k.chisq;
        c->SWOBS = k.swobs;
        Outcome o = c->run();
        ASSERT_GE(o.lines.size(), 2U);
        // With N-P = 50 and CHISQ = 50, Gof is 1 and Nsig is (50 - 50) / 10 = 0. Where a figure
        // cannot be formed, a zero is printed instead of an infinity.
        EXPECT_EQ(o.lines[o.lines.size() - 2], k.rp_line);
        EXPECT_EQ(o.lines.back(), k.gof_line);
        // The last ten rows are the agreement figures in their two sets, and they must be finite
        // in the store as well as on the screen.
        for (int r = c->IOUT - 9; r <= c->IOUT; ++r) EXPECT_TRUE(std::isfinite(c->OUT(r, 1))) << r;
    }
}

TEST(Outcyc, NothingUndefinedIsApplied) {
    auto c = make();
    c->GLB(GLB_T0) = 0.05F;
    c->LGLB(GLB_T0) = 1;
    c->AGLB(GLB_T0) = 1.0F;
    // Both the variance and the solution are NaN. The parameter must keep its value exactly and
    // still be listed, with zero shift and deviation.
    c->variable(1, std::nanf(""), std::nanf(""));
    c->RP = std::nanf("");
    Outcome o = c->run();
    EXPECT_EQ(c->GLB(GLB_T0), 0.05F);
    EXPECT_EQ(table(o), (std::vector<std::string>{"  Zeropoint " + blanks(16) + "    .05000    .00000    .00000"}));
    for (int r = 1; r <= c->IOUT; ++r) EXPECT_TRUE(std::isfinite(c->OUT(r, 1))) << r;
    // Both spellings are searched for, since the case of a printed NaN depends on the conversion
    // used.
    EXPECT_EQ(o.screen.find("NaN"), std::string::npos);
    EXPECT_EQ(o.screen.find("nan"), std::string::npos);
}

// The solution stays at 2 between the runs, so the parameter climbs 2, 4, 6. The rows are written
// again in place, one column per cycle, and the columns of earlier cycles must survive.
TEST(Outcyc, CycleNumberSelectsTheColumn) {
    auto c = make();
    c->LGLB(GLB_C0) = 1;
    c->AGLB(GLB_C0) = 1.0F;
    c->variable(1, 1.0F, 2.0F);
    c->run(1);
    c->run(2);
    Outcome o = c->run(3);
    EXPECT_EQ(c->IOUT, 13);  // rows of the latest cycle
    EXPECT_EQ(c->OUT(1, 1), 2.0F);
    EXPECT_EQ(c->OUT(1, 2), 4.0F);
    EXPECT_EQ(c->OUT(1, 3), 6.0F);
    EXPECT_EQ(c->PARAM(1).sv(), "c0     ");
    EXPECT_TRUE(o.screen.find("  Fit in cycle    3") != std::string::npos);
}
