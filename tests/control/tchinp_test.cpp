// The TCH and AXD lines of profile 9: found in the block of their phase
// wherever they stand there, their values and codes stored, where they
// stand recorded for the rewrite, and every misplaced or malformed line
// refused with a message naming it.
#include <gtest/gtest.h>

#include <string>

#include "control/tchinp.h"
#include "refine/slots.h"
#include "testutil.h"

using namespace korvan_test;

namespace {

const std::string HEAD9 = "TIT> t\nCOD> 3 9 0 0 0 0 0 1 0\nFIT> 10 0.1 1 1 1 1 1 1 1 1\nDAT> x.dat\n"
                          "GLB> 0 0 0 0 0 0 0 0 0 0\n";
// Differs from HEAD9 only in the second COD value, 6 for 9. The profile number also reaches
// tch_input as an argument of its own, so a case using this head must pass 6 as well.
const std::string HEAD6 = "TIT> t\nCOD> 3 6 0 0 0 0 0 1 0\nFIT> 10 0.1 1 1 1 1 1 1 1 1\nDAT> x.dat\n"
                          "GLB> 0 0 0 0 0 0 0 0 0 0\n";
// A phase block of seven lines, the PHS line first.
std::string phase(const std::string& name) {
    // The text ends with a line break after PAR, so whatever a case appends starts a line of its
    // own and belongs to this phase until another PHS line follows.
    return "PHS> " + name + " P 11 0 0 100\nINT> a.int\nMET> 5 5 5 90 90 90\nPRO> 0 0 0\nHWB> 0.01 0 0.01\n"
           "PAR> 0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1\n";
}

struct Read {
    Outcome o;
    korvan::Array<float, korvan::NPAR, 3> PAR;
    korvan::Array<korvan::Text<5>, korvan::NCPAR, 3> CPAR;
    korvan::InputLines LINES;
};

Read read(const std::string& text, int32_t NPROF, int32_t NPHASE) {
    Read r;
    // Codes are preset for all three phases, so a phase without the lines is expected to show "0
    // ". The loop needs the four slots from PAR_TCHX to PAR_AXH to be consecutive. CPAR_INT is not
    // preset, which lets a test compare it with a default Text<5> to see that it was not written.
    for (int32_t IP = 1; IP <= 3; ++IP)
        for (int32_t J = korvan::PAR_TCHX; J <= korvan::PAR_AXH; ++J) r.CPAR(korvan::cpar_of(J), IP) = "0    ";
    korvan::Text<80> name(file_with("tch.inp", text));
    // The arrays are captured by reference and the stop ends up in the outcome, so the caller can
    // look at both after a refused file.
    r.o = capture([&] { korvan::tch_input(2, name, NPROF, NPHASE, r.PAR, r.CPAR, r.LINES); });
    return r;
}

}  // namespace

TEST(TchLines, ReadInTheBlockOfTheirPhase) {
    // HEAD9 has 5 lines, a phase block 6.
    struct Case {
        const char* what;
        std::string file;
        int32_t nphase;
        float x1, y1, x2, y2, s2, h2;
        // Code expected for PAR_TCHY of phase 2, as text padded to five characters: "%1" is stored
        // as "%1   ".
        const char* cx2;
        int32_t tch1, tch2, axd2;  // first physical lines, 0 for none
    };
    // Line numbers follow from the block sizes: 5 + 6 = 11, so a line after the first block is 12.
    // In the two-phase case PHS is 12 and INT 13, which puts TCH at 14 and AXD at 15. A continued
    // line counts from its first physical line.
    const Case cases[] = {
        {"none", HEAD9 + phase("A"), 1, 0, 0, 0, 0, 0, 0, "0    ", 0, 0, 0},
        {"after PAR", HEAD9 + phase("A") + "TCH> 0.02 0.01 1 0\n", 1, 0.02F, 0.01F, 0, 0, 0, 0, "0    ", 12, 0, 0},
        {"second phase only, before its MET line, AXD too",
         HEAD9 + phase("A") + "PHS> B P 11 0 0 100\nINT> b.int\nTCH> 0.1, -0.02, 0, %1\nAXD> 0.01 0.02 1 1\n"
                              "MET> 5 5 5 90 90 90\nPRO> 0 0 0\nHWB> 0.01 0 0.01\nPAR> 0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1\n",
         2, 0, 0, 0.1F, -0.02F, 0.01F, 0.02F, "%1   ", 0, 14, 15},
        {"continued", HEAD9 + phase("A") + "TCH> 0.03 \\\n 0.04 1 1\n", 1, 0.03F, 0.04F, 0, 0, 0, 0, "0    ", 12, 0,
         0},
        {"lower case is another word", HEAD9 + phase("A") + "tch> 0.03 0.04 1 1\n", 1, 0, 0, 0, 0, 0, 0, "0    ", 0,
         0, 0},
    };
    for (const Case& c : cases) {
        Read r = read(c.file, 9, c.nphase);
        ASSERT_FALSE(r.o.stopped) << c.what << "\n" << r.o.screen;
        EXPECT_EQ(r.PAR(korvan::PAR_TCHX, 1), c.x1) << c.what;
        EXPECT_EQ(r.PAR(korvan::PAR_TCHY, 1), c.y1) << c.what;
        EXPECT_EQ(r.LINES.TCH(1).FIRST, c.tch1) << c.what;
        // The columns for phase 2 are compared only when the case has two phases; in the others
        // they are mere fillers.
        if (c.nphase < 2) continue;
        EXPECT_EQ(r.PAR(korvan::PAR_TCHX, 2), c.x2) << c.what;
        EXPECT_EQ(r.PAR(korvan::PAR_TCHY, 2), c.y2) << c.what;
        EXPECT_EQ(r.PAR(korvan::PAR_AXS, 2), c.s2) << c.what;
        EXPECT_EQ(r.PAR(korvan::PAR_AXH, 2), c.h2) << c.what;
        // This code and the one of PAR_AXS below are fixed texts, because a single case gets this
        // far. Another two-phase case with other codes would need columns for them.
        EXPECT_EQ(r.CPAR(korvan::cpar_of(korvan::PAR_TCHX), 2), "0    ") << c.what;
        EXPECT_EQ(r.CPAR(korvan::cpar_of(korvan::PAR_TCHY), 2), c.cx2) << c.what;
        EXPECT_EQ(r.CPAR(korvan::cpar_of(korvan::PAR_AXS), 2), "1    ") << c.what;
        EXPECT_EQ(r.CPAR(korvan::CPAR_INT, 2), korvan::Text<5>()) << c.what << ": the intensity switch is left alone";
        EXPECT_EQ(r.LINES.TCH(2).FIRST, c.tch2) << c.what;
        EXPECT_EQ(r.LINES.AXD(2).FIRST, c.axd2) << c.what;
    }
}

TEST(TchLines, RefusedWithAMessageNamingTheLine) {
    struct Case {
        const char* what;
        std::string file;
        int32_t nprof;
        const char* message;
    };
    const Case cases[] = {
        {"before the first phase", HEAD9 + "TCH> 0.02 0.01 0 0\n" + phase("A"), 9,
         "Error in INPUT file at line   6:\n  Line \"TCH> ...\" stands before the first PHS line"},
        {"twice in a phase", HEAD9 + phase("A") + "TCH> 0.02 0.01 0 0\n! a comment\nTCH> 0.03 0.01 0 0\n", 9,
         "Error in INPUT file at line  14:\n  Line \"TCH> ...\" stands twice in the block of phase 1 (first at "
         "line 12)"},
        {"three values", HEAD9 + phase("A") + "TCH> 0.02 0.01 1\n", 9,
         "at line  12:\n  Line \"TCH> ...\" wants four values: X and Y and their two codes"},
        {"five values", HEAD9 + phase("A") + "AXD> 0.02 0.01 1 1 1\n", 9,
         "Line \"AXD> ...\" wants four values: S/L and H/L and their two codes"},
        {"a word", HEAD9 + phase("A") + "TCH> 0.02 wide 1 1\n", 9,
         "Line \"TCH> ...\" holds a value that is not a number: wide"},
        {"infinite", HEAD9 + phase("A") + "TCH> 1e50 0 1 1\n", 9, "holds a value that is not a number: 1e50"},
        {"negative divergence", HEAD9 + phase("A") + "AXD> 0.02 -0.01 1 1\n", 9,
         "Line \"AXD> ...\": -0.01 is below 0; S/L and H/L are 0 or more"},
        {"another profile", HEAD6 + phase("A") + "TCH> 0.02 0.01 0 0\n", 6,
         "Line \"TCH> ...\" belongs to profile function 9 (the COD line selects 6)"},
    };
    for (const Case& c : cases) {
        Read r = read(c.file, c.nprof, 1);
        EXPECT_TRUE(r.o.stopped) << c.what;
        EXPECT_NE(r.o.screen.find(c.message), std::string::npos) << c.what << "\n" << r.o.screen;
    }
}
