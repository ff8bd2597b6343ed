// Intensity files: starting intensities, reading, writing, merging with the
// old file, wrong kinds of file, capacities and codes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reflections/hklcode.h"
#include "report/intfile.h"
#include "textio/consts.h"
#include "testutil.h"
#include "textio/stop.h"
#include "textio/units.h"

using namespace korvan;
using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name) { return scratch_dir("intfile_" + name); }

// One phase's part of the reflection table, with the refinement's results.
struct Phase {
    Array<int32_t, 1000> IREF, MULT, LINT;
    Array<float, 1000> THETA, RLOPO, RINT, RSIG, AINT;
    Array<Text<5>, 1000> CINT;
    std::unique_ptr<Array<float, 500, 500>> RJAC = std::make_unique<Array<float, 500, 500>>();
    int32_t n = 0;
    int32_t imo = 0;

    void add(int32_t h, int32_t k, int32_t l, int32_t m, int32_t iq, float tth, float rint, char code = '1',
             int32_t mult = 6, float lp = 2.5F) {
        ++n;
        IREF(n) = ICODHKL(h, k, l, m, iq);
        MULT(n) = mult;
        THETA(n) = tth * DEG_TTH;
        RLOPO(n) = lp;
        RINT(n) = rint;
        CINT(n) = Text<5>();
        CINT(n).at(1) = code;
    }
    // Refined with variable K whose variance is VAR and multiplier AMUL.
    void refined(int32_t i, int32_t K, float var, float amul) {
        LINT(i) = K;
        AINT(i) = amul;
        (*RJAC)(K, K) = var;
    }
    int32_t out(const fs::path& file, bool filex) {
        int32_t IERR = -1;
        INTOUT(3, Text<80>(file.string()), filex, imo, IREF, MULT, THETA, RLOPO, RINT, CINT, LINT, AINT, n, 1000,
               *RJAC, 500, IERR);
        return IERR;
    }
    // Reads the file into this (generated) table; returns IERR.
    int32_t in(const fs::path& file, int32_t& IRF, int32_t irs = 1000) {
        int32_t IERR = -1;
        INTINP(2, Text<80>(file.string()), imo, IREF, MULT, THETA, RLOPO, RINT, RSIG, CINT, n, IRF, irs, IERR);
        return IERR;
    }
};

const std::string HEAD0 = " No. Co.     h   k   l  Mult   2-Theta     Lopo     Intensity      sigma   R";
const std::string HEAD1 = " No. Co.     h   k   l   n  Mult   2-Theta     Lopo     Intensity      sigma   R";

}  // namespace

// ---- starting intensities -------------------------------------------------

TEST(IntSort, CoincidencesByLaueClass) {
    struct Case {
        int32_t laue;
        std::vector<std::vector<int32_t>> refl;  // h, k, l, m, iq
        std::string codes;                       // first characters of CINT
        std::array<float, 3> q = {0.0F, 0.0F, 0.0F};
    };
    const Case cases[] = {
        {11, {{3, 3, 3, 0, 1}, {5, 1, 1, 0, 1}}, "10"},
        {10, {{5, 1, 1, 0, 1}, {3, 3, 3, 0, 1}}, "10"},
        {11, {{3, 3, 3, 0, 1}, {5, 1, 1, 0, 2}}, "11"},     // other component
        // Equal angles that differ in the last bit may come in another order
        // in the second component: each entry of it follows its reflection's
        // first-component entry, so that the same reflection is refined in
        // both; without one, the second component's own order decides.
        {11, {{3, 3, 3, 0, 1}, {5, 1, 1, 0, 1}, {5, 1, 1, 0, 2}, {3, 3, 3, 0, 2}}, "1001"},
        {11, {{5, 1, 1, 0, 2}, {3, 3, 3, 0, 2}, {3, 3, 3, 0, 1}, {5, 1, 1, 0, 1}}, "0110"},
        {11, {{3, 3, 3, 0, 2}, {5, 1, 1, 0, 2}}, "10"},
        {5, {{1, 0, 2, 0, 1}, {0, 1, 2, 0, 1}, {0, 0, 3, 0, 1}}, "101"},
        {4, {{2, 1, 0, 0, 1}, {1, 2, 0, 0, 1}}, "10"},
        {6, {{2, 1, 0, 0, 1}, {1, 2, 0, 0, 1}, {3, 0, 0, 0, 1}, {3, -1, 0, 0, 1}}, "1010"},  // h^2+hk+k^2 = 7, 7, 9, 7
        {15, {{1, 1, 0, 0, 1}, {2, -1, 1, 0, 1}}, "11"},
        // The spacing holds l only as l^2: (h, k, l) and (h, k, -l), which the
        // classes 3bar, 3bar m 1 and 3bar 1 m list apart, always coincide.
        {6, {{2, 1, 3, 0, 1}, {2, 1, -3, 0, 1}, {2, 1, 2, 0, 1}, {1, 2, -3, 0, 1}}, "1010"},
        {7, {{2, 1, -3, 0, 1}, {2, 1, 3, 0, 1}}, "10"},
        // The second-component entry of the fixed (2, 1, -3) is fixed with it:
        // refined on its own it would keep its starting intensity for good
        // beside a first component held at 0.
        {15, {{2, 1, 3, 0, 1}, {2, 1, -3, 0, 1}, {2, 1, -3, 0, 2}}, "100"},
        {5, {{1, 0, 2, 0, 1}, {1, 0, -2, 0, 1}}, "10"},
        {13, {{1, 2, 3, 0, 1}, {3, 2, 1, 0, 1}, {1, 2, -3, 0, 1}}, "101"},
        {13, {{1, 2, 3, 1, 1}, {3, 2, 1, 0, 1}}, "11"},     // other satellite order
        {3, {{1, 0, 2, 0, 1}, {0, 1, 2, 0, 1}}, "11"},     // no coincidences in class 3
        {1, {{1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}}, "11"},
        // Satellites coincide only when h + m q do: along c of a tetragonal
        // phase (1,0,2)+q and (0,1,2)+q always do, in a cubic phase
        // (1,0,0)+q and (0,0,1)+q lie at different angles.
        {5, {{1, 0, 2, 1, 1}, {0, 1, 2, 1, 1}}, "10", {0.0F, 0.0F, 0.3F}},
        {11, {{1, 0, 0, 1, 1}, {0, 0, 1, 1, 1}, {0, 1, 0, 1, 1}}, "110", {0.0F, 0.0F, 0.5F}},
        {5, {{1, 0, 2, 1, 1}, {0, 1, 2, 1, 1}}, "11", {0.3F, 0.0F, 0.0F}},
        {8, {{1, 0, 0, 1, 1}, {0, 1, 0, 1, 1}, {-1, 1, 0, -1, 1}}, "101", {0.0F, 0.0F, 0.25F}},
        {8, {{1, 0, 0, 1, 1}, {0, 1, 0, 1, 1}}, "11", {0.2F, 0.0F, 0.0F}},
        // (h, k, l) + m q and (h, k, -l) + m q: l + m q3 and -l + m q3 differ
        // unless q3 = 0.
        {6, {{1, 0, 2, 1, 1}, {1, 0, -2, 1, 1}}, "11", {0.0F, 0.0F, 0.3F}},
        {6, {{1, 0, 2, 1, 1}, {1, 0, -2, 1, 1}}, "10", {0.3F, 0.0F, 0.0F}},
        {5, {{1, 0, 2, 1, 1}, {1, 0, -2, 1, 1}}, "11", {0.0F, 0.0F, 0.3F}},
        {5, {{1, 0, 2, 1, 1}, {1, 0, -2, 1, 1}}, "10", {0.0F, 0.2F, 0.0F}},
        {13, {{1, 2, 3, 1, 1}, {3, 2, 1, 1, 1}}, "10", {0.25F, 0.25F, 0.25F}},
        {13, {{1, 2, 3, 1, 1}, {3, 2, 1, 1, 1}}, "11", {0.5F, 0.0F, 0.0F}},
    };
    for (const Case& c : cases) {
        Phase p;
        Array<float, 2> RATIO;
        RATIO(1) = 1.0F;
        RATIO(2) = 0.5F;
        for (const auto& r : c.refl) p.add(r[0], r[1], r[2], r[3], r[4], 10.0F, -1.0F, ' ');
        Array<float, 3> Q;
        for (int k = 1; k <= 3; ++k) Q(k) = c.q[static_cast<size_t>(k - 1)];
        INTSORT(c.laue, 100.0F, RATIO, p.IREF, p.RINT, p.CINT, p.n, 1000, Q);
        std::string got;
        for (int32_t i = 1; i <= p.n; ++i) {
            got += p.CINT(i).at(1);
            float want = p.CINT(i).at(1) == '0' ? 0.0F : (c.refl[static_cast<size_t>(i - 1)][4] == 1 ? 100.0F : 50.0F);
            EXPECT_FLOAT_EQ(p.RINT(i), want) << "Laue " << c.laue << " reflection " << i;
        }
        EXPECT_EQ(got, c.codes) << "Laue " << c.laue;
    }
}

// ---- writing and reading back --------------------------------------------

TEST(IntFile, WrittenFileReadsBackEveryValue) {
    for (int32_t imo : {0, 1}) {
        fs::path d = scratch("roundtrip" + std::to_string(imo));
        Phase p;
        p.imo = imo;
        p.add(1, 0, 0, 0, 1, 17.5F, 1234.5F, '1', 6, 12.25F);
        p.add(1, 0, 0, imo, 2, 17.55F, 617.25F, '1', 6, 12.125F);
        p.add(1, 1, -1, -imo, 1, 25.0F, 0.0F, '0', 12, 6.5F);
        p.add(2, 0, 0, 0, 1, 35.0F, 99.0625F, '3', 6, 3.0F);
        p.refined(1, 7, 4.0F, 1.0F);     // sigma 2
        p.refined(2, 7, 4.0F, -0.5F);    // same variable, |multiplier|: sigma 1
        ASSERT_EQ(p.out(d / "int.dat", false), 0);

        std::vector<std::string> lines = lines_of(read_file(d / "int.dat"));
        ASSERT_EQ(lines.size(), 5U);
        EXPECT_EQ(lines[0], imo ? HEAD1 : HEAD0);

        Phase q;  // the same reflections generated again, other intensities
        q.imo = imo;
        for (int32_t i = 1; i <= p.n; ++i) {
            int32_t h, k, l, m, iq;
            DCODHKL(p.IREF(i), h, k, l, m, iq);
            q.add(h, k, l, m, iq, 50.0F, -5.0F, '9');
        }
        int32_t IRF = 0;
        ASSERT_EQ(q.in(d / "int.dat", IRF), 0);
        EXPECT_EQ(IRF, 4);
        const float sig[] = {2.0F, 1.0F, 0.0F, 0.0F};
        for (int32_t i = 1; i <= p.n; ++i) {
            EXPECT_FLOAT_EQ(q.RINT(i), p.RINT(i)) << i;
            EXPECT_FLOAT_EQ(q.RSIG(i), sig[i - 1]) << i;
            EXPECT_EQ(q.CINT(i).at(1), p.CINT(i).at(1)) << i;
            EXPECT_FLOAT_EQ(q.THETA(i), 50.0F * DEG_TTH) << "the generated angle stays";
        }

        // Without generated reflections the file is the whole list.
        Phase w;
        w.imo = imo;
        ASSERT_EQ(w.in(d / "int.dat", IRF), 0);
        ASSERT_EQ(w.n, 4);
        EXPECT_EQ(IRF, 4);
        for (int32_t i = 1; i <= p.n; ++i) {
            EXPECT_EQ(w.IREF(i), p.IREF(i));
            EXPECT_EQ(w.MULT(i), p.MULT(i));
            EXPECT_NEAR(w.THETA(i), p.THETA(i), 1e-6F);
            EXPECT_FLOAT_EQ(w.RLOPO(i), p.RLOPO(i));
            EXPECT_FLOAT_EQ(w.RINT(i), p.RINT(i));
            EXPECT_FLOAT_EQ(w.RSIG(i), sig[i - 1]);
            EXPECT_EQ(w.CINT(i).at(1), p.CINT(i).at(1));
        }
    }
}

TEST(IntFile, WrittenLayout) {
    fs::path d = scratch("layout");
    Phase p;
    p.imo = 1;
    p.add(-1, 2, -3, 1, 2, 17.5F, 1234.5F, '1', 4, 12.25F);
    p.refined(1, 3, 0.0625F, 2.0F);  // sigma 0.5
    p.add(0, 0, 4, 0, 1, 20.0F, 0.0F, ' ', 2, 0.5F);  // a blank code is 0
    ASSERT_EQ(p.out(d / "m.dat", false), 0);
    std::vector<std::string> want = {
        HEAD1,
        "   1   2    -1   2  -3   1     4   17.5000   12.2500    1234.5000       .5000  1",
        "   2   1     0   0   4   0     2   20.0000     .5000        .0000       .0000  0",
    };
    EXPECT_EQ(lines_of(read_file(d / "m.dat")), want);

    // The same on the screen.
    ScreenCapture cap;
    p.RSIG(1) = 0.5F;
    INTWRITE(SCREEN, 1000, 1, p.IREF, p.MULT, p.THETA, p.RLOPO, p.RINT, p.RSIG, p.CINT, p.n);
    EXPECT_EQ(lines_of(cap.text()), want);
}

TEST(IntFile, OldRecordsSurviveUnchangedInAngleOrder) {
    fs::path d = scratch("merge");
    const std::string old = HEAD0 + "\n" +
        "   1   1     9   9   9     8   80.0000    1.5000     777.0000     12.0000  0\n"
        "   2   1     1   0   0     6   17.5000   12.2500       5.0000      1.0000  1\n"
        "   3   1     7   7   7     8   10.0000    9.1250      42.0000      3.2500  1\n"
        "\n"
        "   4   2     7   7   7     8   10.0000    9.1250      21.0000      1.6250  1\n"
        "   5   1     8   8   8     8   25.0000    4.0000       0.0000       .0000  5\n";
    std::ofstream(d / "i.dat") << old;
    Phase p;
    p.add(1, 0, 0, 0, 1, 17.6F, 400.0F, '1', 6, 12.0F);   // the run's own reflection replaces record 2
    p.add(1, 1, 0, 0, 1, 25.0F, 300.0F, '0', 12, 4.0F);   // same angle as the old record 5: stays first
    ASSERT_EQ(p.out(d / "i.dat", true), 0);
    std::vector<std::string> want = {
        HEAD0,
        "   1   1     7   7   7     8   10.0000    9.1250      42.0000      3.2500  1",
        "   2   2     7   7   7     8   10.0000    9.1250      21.0000      1.6250  1",
        "   3   1     1   0   0     6   17.6000   12.0000     400.0000       .0000  1",
        "   4   1     1   1   0    12   25.0000    4.0000     300.0000       .0000  0",
        "   5   1     8   8   8     8   25.0000    4.0000        .0000       .0000  5",
        "   6   1     9   9   9     8   80.0000    1.5000     777.0000     12.0000  0",
    };
    EXPECT_EQ(lines_of(read_file(d / "i.dat")), want);

    // Written again, nothing changes.
    ASSERT_EQ(p.out(d / "i.dat", true), 0);
    EXPECT_EQ(lines_of(read_file(d / "i.dat")), want);
}

TEST(IntFile, AnOldSecondComponentStaysWhenTheRunHasOnlyTheFirst) {
    // The old file holds (7 7 7) at both wavelength components; this run
    // (a single wavelength now) has only the first: that record is
    // replaced, the second component's is kept as it was.
    fs::path d = scratch("second");
    const std::string old = HEAD0 + "\n" +
        "   1   1     7   7   7     8   10.0000    9.1250      42.0000      3.2500  1\n"
        "   2   2     7   7   7     8   10.0300    9.1000      21.0000      1.6250  1\n";
    std::ofstream(d / "i.dat") << old;
    Phase p;
    p.add(7, 7, 7, 0, 1, 10.0F, 50.0F, '1', 8, 9.125F);
    ASSERT_EQ(p.out(d / "i.dat", true), 0);
    const std::vector<std::string> want = {
        HEAD0,
        "   1   1     7   7   7     8   10.0000    9.1250      50.0000       .0000  1",
        "   2   2     7   7   7     8   10.0300    9.1000      21.0000      1.6250  1",
    };
    EXPECT_EQ(lines_of(read_file(d / "i.dat")), want);
}

TEST(IntFile, FileThatIsGoneIsWrittenWithoutMerging) {
    fs::path d = scratch("gone");
    Phase p;
    p.add(1, 0, 0, 0, 1, 30.0F, 1.0F);
    p.add(1, 1, 0, 0, 1, 20.0F, 2.0F);  // table order is kept
    ASSERT_EQ(p.out(d / "i.dat", true), 0);
    std::vector<std::string> l = lines_of(read_file(d / "i.dat"));
    ASSERT_EQ(l.size(), 3U);
    EXPECT_NE(l[1].find("30.0000"), std::string::npos);
}

// ---- wrong files ----------------------------------------------------------

TEST(IntFile, WrongKindOfFileIsAReadError) {
    const std::string rec11 = "   1   1     1   0   0     6   17.5000   12.2500    1234.5000       .5000  1\n";
    const std::string rec12 = "   1   1     1   0   0   0     6   17.5000   12.2500    1234.5000       .5000  1\n";
    struct Case {
        int32_t imo;
        std::string body;
    };
    const Case cases[] = {
        {1, rec11 + rec11},                    // ordinary file for a modulated phase
        {0, rec12 + rec12},                    // modulated file for an ordinary phase
        {1, rec11},
        {0, rec12},
        {0, "   1   1     1   0   0     6   17.5000   12.2500   **********       .5000  1\n"},
        {0, "   1   3     1   0   0     6   17.5000   12.2500    1234.5000       .5000  1\n"},  // component 3
        {0, "   1   1   200   0   0     6   17.5000   12.2500    1234.5000       .5000  1\n"},  // h too large
        {1, "   1   1     1   0   0  99     6   17.5000   12.2500    1234.5000       .5000  1\n"},
        {0, "   1   1     1   0   0     6   17.5000   12.2500    1234.5000       .5000  x\n"},
        {0, "   1   1     1   0   0     6   17.5000   12.2500    1234.5000       .5000\n"},
        {0, "   1   1     1   0   0     6   17.5000   12.2500    /\n"},
        {0, rec11 + "   2   1     1   0   0     6   17.5000   12.2500    1234.5000       .5000  1  7\n"},
    };
    int k = 0;
    for (const Case& c : cases) {
        fs::path d = scratch("wrong" + std::to_string(k++));
        std::ofstream(d / "i.dat") << HEAD0 << "\n" << c.body;
        for (bool generated : {false, true}) {
            Phase p;
            p.imo = c.imo;
            if (generated) p.add(1, 0, 0, 0, 1, 17.5F, 9.0F, '1');
            int32_t IRF = 0;
            EXPECT_EQ(p.in(d / "i.dat", IRF), 2) << c.body;
            EXPECT_FALSE(IS_OPEN(2));
            if (generated) {
                EXPECT_FLOAT_EQ(p.RINT(1), 9.0F) << c.body;
            }
        }
        // At the end of the run the old file is kept as it was.
        Phase p;
        p.imo = c.imo;
        p.add(1, 1, 1, 0, 1, 20.0F, 3.0F);
        const std::string before = read_file(d / "i.dat");
        EXPECT_EQ(p.out(d / "i.dat", true), 2) << c.body;
        EXPECT_EQ(read_file(d / "i.dat"), before);
    }
}

TEST(IntFile, MissingAndEmptyFiles) {
    fs::path d = scratch("missing");
    Phase p;
    int32_t IRF = 0;
    EXPECT_EQ(p.in(d / "none.dat", IRF), 1);
    std::ofstream(d / "empty.dat").close();
    ScreenCapture cap;
    try {
        p.in(d / "empty.dat", IRF);
        FAIL() << "no stop";
    } catch (const StopRun& s) {
        EXPECT_NE(s.status, 0);
    }
    CLOSE_ALL_ABANDON();
    // A heading alone: no records.
    std::ofstream(d / "head.dat") << HEAD0 << "\n";
    Phase w;
    EXPECT_EQ(w.in(d / "head.dat", IRF), 0);
    EXPECT_EQ(w.n, 0);
    EXPECT_EQ(IRF, 0);
}

// ---- capacities and codes -------------------------------------------------

TEST(IntFile, RecordsBeyondTheRoomAreRefused) {
    fs::path d = scratch("room");
    Phase p;
    for (int32_t i = 1; i <= 4; ++i) p.add(i, 0, 0, 0, 1, 10.0F * static_cast<float>(i), 1.0F);
    ASSERT_EQ(p.out(d / "i.dat", false), 0);
    Phase w;
    int32_t IRF = 0;
    EXPECT_EQ(w.in(d / "i.dat", IRF, 4), 0);
    EXPECT_EQ(w.n, 4);
    Phase v;
    v.IREF(4) = 4444;  // past the room: must stay untouched
    EXPECT_EQ(v.in(d / "i.dat", IRF, 3), 3);
    EXPECT_EQ(v.IREF(4), 4444);
    EXPECT_FALSE(IS_OPEN(2));
}

TEST(IntFile, MergedListBeyondItsCapacityStopsAndKeepsTheOldFile) {
    fs::path d = scratch("merged");
    std::string old = HEAD0 + "\n";
    int count = 0;
    for (int h = -50; h <= 50 && count < limits::MERGED; ++h)
        for (int k = 0; k <= 19 && count < limits::MERGED; ++k, ++count)
            old += "   1   1 " + std::to_string(h) + " " + std::to_string(k) + " 0 2 " +
                   std::to_string(10 + count % 100) + ".0 1.0 5.0 0.0 1\n";
    std::ofstream(d / "i.dat") << old;

    Phase p;
    p.add(99, 0, 0, 0, 1, 50.0F, 1.0F);  // one more than the list holds
    ScreenCapture cap;
    try {
        p.out(d / "i.dat", true);
        FAIL() << "no stop";
    } catch (const StopRun& s) {
        EXPECT_EQ(s.message, "Error: Too many reflections for intensity file.");
    }
    EXPECT_EQ(read_file(d / "i.dat"), old);
    EXPECT_FALSE(IS_OPEN(3));

    // Exactly full is fine.
    Phase q;
    q.add(-50, 0, 0, 0, 1, 50.0F, 1.0F);  // replaces one old record
    ASSERT_EQ(q.out(d / "i.dat", true), 0);
    EXPECT_EQ(lines_of(read_file(d / "i.dat")).size(), static_cast<size_t>(limits::MERGED) + 1);

    // The same limits are found when the file is read at the start.
    Phase r;
    r.add(99, 0, 0, 0, 1, 50.0F, 1.0F);
    int32_t IRF = 0;
    std::ofstream(d / "i.dat") << old;
    EXPECT_EQ(r.in(d / "i.dat", IRF), 4);
    EXPECT_FALSE(IS_OPEN(2));
    Phase full;
    full.add(-50, 0, 0, 0, 1, 50.0F, 1.0F);
    EXPECT_EQ(full.in(d / "i.dat", IRF), 0);
    EXPECT_EQ(IRF, limits::MERGED);
    // Read as the whole list, the file has more records than the table.
    Phase whole;
    EXPECT_EQ(whole.in(d / "i.dat", IRF), 3);
}

TEST(IntFile, RecordThatCannotBeReadIsNamedByItsLine) {
    fs::path d = scratch("badline");
    const std::string rec = "   1   1     1   0   0     6   17.5000   12.2500    1234.5000       .5000  1\n";
    const std::string bad[] = {
        "   2   1     2   0   0     6   20.0000   12.2500      1.0E39       .5000  1\n",  // not finite
        "   2   1     2   0   0     6   20.0000   12.2500          nan       .5000  1\n",
        "   2   1     2   0   0     6   20.0000   12.2500   **********       .5000  1\n",
    };
    for (const std::string& b : bad) {
        SCOPED_TRACE(b);
        std::ofstream(d / "i.dat") << HEAD0 << "\n" << rec << "\n" << b;
        Phase p;
        int32_t IRF = 0;
        ScreenCapture cap;
        EXPECT_EQ(p.in(d / "i.dat", IRF), 2);
        EXPECT_EQ(cap.text(), "\n  Error in intensity file " + (d / "i.dat").string() +
                                  " at line     4:\n"
                                  "  not a record of 11 numbers, or a value that is not a finite number\n");
    }
}

TEST(IntFile, CodesThatAreNotOneDigitAreWrittenAsZero) {
    fs::path d = scratch("codes");
    std::ofstream(d / "i.dat") << HEAD0 << "\n"
        << "   1   1     1   0   0     6   17.5000   12.2500      10.0000       .5000 12\n"
        << "   2   1     2   0   0     6   27.5000   12.2500      20.0000       .5000 -1\n"
        << "   3   1     3   0   0     6   37.5000   12.2500      30.0000       .5000  7\n";
    Phase w;
    int32_t IRF = 0;
    ASSERT_EQ(w.in(d / "i.dat", IRF), 0);
    ASSERT_EQ(w.n, 3);
    EXPECT_NE(w.CINT(1).at(1), '1');  // neither is a refined intensity
    EXPECT_NE(w.CINT(2).at(1), '1');
    EXPECT_EQ(w.CINT(3).at(1), '7');
    w.CINT(3).at(1) = 'x';
    ASSERT_EQ(w.out(d / "j.dat", false), 0);
    std::vector<std::string> l = lines_of(read_file(d / "j.dat"));
    ASSERT_EQ(l.size(), 4U);
    for (size_t i = 1; i <= 3; ++i) EXPECT_EQ(l[i].substr(l[i].size() - 3), "  0") << l[i];
    Phase r;
    EXPECT_EQ(r.in(d / "j.dat", IRF), 0);
    EXPECT_EQ(r.n, 3);
}

TEST(IntFile, ValuesTooWideForTheirFieldsStillReadBack) {
    fs::path d = scratch("wide");
    Phase p;
    p.add(1, 0, 0, 0, 1, 17.5F, 123456789.0F, '1');
    p.add(2, 0, 0, 0, 1, 27.5F, -98765432.0F, '1');
    p.add(-100, -110, -120, 0, 1, 37.5F, -1234567.75F, '1', 6, -9999.5F);  // fields filled to the first column
    p.refined(1, 1, 1.0e14F, 1.0F);  // sigma 1.0e7
    ASSERT_EQ(p.out(d / "i.dat", false), 0);
    Phase w;
    int32_t IRF = 0;
    ASSERT_EQ(w.in(d / "i.dat", IRF), 0);
    ASSERT_EQ(w.n, 3);
    for (int32_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(w.IREF(i), p.IREF(i));
        EXPECT_FLOAT_EQ(w.RINT(i), p.RINT(i));
        EXPECT_FLOAT_EQ(w.RLOPO(i), p.RLOPO(i));
    }
    EXPECT_FLOAT_EQ(w.RSIG(1), 1.0e7F);
    // Values that fit keep their columns.
    std::vector<std::string> l = lines_of(read_file(d / "i.dat"));
    EXPECT_EQ(l[1].substr(0, 48), "   1   1     1   0   0     6   17.5000    2.5000");
    // The screen keeps the fixed fields: a value too large for its field
    // takes the exponent form there.
    ScreenCapture cap;
    INTWRITE(SCREEN, 1000, 0, w.IREF, w.MULT, w.THETA, w.RLOPO, w.RINT, w.RSIG, w.CINT, w.n);
    EXPECT_EQ(cap.text().find('*'), std::string::npos) << cap.text();
    EXPECT_NE(cap.text().find("-.9876543E+08"), std::string::npos) << cap.text();
}

TEST(IntFile, FieldsWidenOnlyWhereTheyWouldTouchTheFieldBefore) {
    // 1000 records: the last record number fills its field at the start of
    // the line; h = -100 fills its field after two blanks: both fit as
    // written.  k = -110 right after h would join it: its field widens.
    fs::path d = scratch("touch");
    static Array<int32_t, 1000> IREF, MULT;
    static Array<float, 1000> THETA, RLOPO, RINT, RSIG;
    static Array<Text<5>, 1000> CINT;
    for (int32_t i = 1; i <= 1000; ++i) {
        IREF(i) = ICODHKL(1, 0, 0, 0, 1);
        MULT(i) = 6;
        THETA(i) = 10.0F * DEG_TTH;
        RLOPO(i) = 1.0F;
        RINT(i) = 100.0F;
        CINT(i) = "1";
    }
    IREF(1000) = ICODHKL(-100, -110, 5, 0, 1);
    const fs::path file = d / "t.int";
    ASSERT_TRUE(OPEN_WRITE(3, file.string()));
    INTWRITE(3, 1000, 0, IREF, MULT, THETA, RLOPO, RINT, RSIG, CINT, 1000);
    ASSERT_TRUE(CLOSE(3));
    std::vector<std::string> l = lines_of(read_file(file));
    ASSERT_EQ(l.size(), 1001U);
    EXPECT_EQ(l[1], "   1   1     1   0   0     6   10.0000    1.0000     100.0000       .0000  1");
    EXPECT_EQ(l[1000], "1000   1  -100 -110   5     6   10.0000    1.0000     100.0000       .0000  1");
    // The same list read back.
    Phase r;
    int32_t IRF = 0;
    ASSERT_EQ(r.in(file, IRF), 0);
    EXPECT_EQ(IRF, 1000);
}

TEST(RefSort, StableByAngle) {
    Phase p;
    const float tth[] = {30.0F, 10.0F, 20.0F, 10.0F, 5.0F, 20.0F};
    for (int32_t i = 0; i < 6; ++i) p.add(i + 1, 0, 0, 0, 1, tth[i], static_cast<float>(i + 1));
    Array<Text<5>, 1000> CT;
    Array<int32_t, 2, 1000> IT;
    Array<float, 4, 1000> T;
    Array<int32_t, 1000> L;
    REFSORT(p.IREF, p.MULT, p.THETA, p.RLOPO, p.RINT, p.RSIG, p.CINT, p.n, CT, IT, T, L, 1000);
    const float want[] = {5, 2, 4, 3, 6, 1};
    for (int32_t i = 1; i <= 6; ++i) {
        EXPECT_FLOAT_EQ(p.RINT(i), want[i - 1]);
        int32_t h, k, l, m, iq;
        DCODHKL(p.IREF(i), h, k, l, m, iq);
        EXPECT_EQ(h, static_cast<int32_t>(want[i - 1]));
    }
}

TEST(IntFile, NoRecordWithAsterisksIsEverWritten) {
    // Values far too wide for their fields still read back (the largest the
    // next run's pattern can hold); one that is not a finite number leaves
    // the old file as it was.
    fs::path d = scratch("stars");
    Phase p;
    p.add(1, 0, 0, 0, 1, 17.5F, 1.0e37F, '1');
    p.add(2, 0, 0, 0, 1, 27.5F, -2.0e37F, '1', 6, 1.5F);
    p.refined(1, 1, 3.0e38F, 1.0F);
    ASSERT_EQ(p.out(d / "i.dat", false), 0);
    const std::string good = read_file(d / "i.dat");
    EXPECT_EQ(good.find('*'), std::string::npos) << good;
    Phase w;
    int32_t IRF = 0;
    ASSERT_EQ(w.in(d / "i.dat", IRF), 0);
    EXPECT_FLOAT_EQ(w.RINT(2), -2.0e37F);

    struct Case {
        const char* what;
        float rint, var, amul;
    };
    const Case cases[] = {
        {"intensity not a number", std::nanf(""), 1.0F, 1.0F},
        {"infinite intensity", INFINITY, 1.0F, 1.0F},
        {"sigma that overflows", 1.0F, 3.0e38F, 1.0e30F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Phase q;
        q.add(1, 1, 0, 0, 1, 20.0F, 5.0F);
        q.add(3, 1, 0, 0, 1, 30.0F, c.rint);
        q.refined(2, 7, c.var, c.amul);
        ScreenCapture cap;
        EXPECT_EQ(q.out(d / "i.dat", true), 1);
        EXPECT_EQ(cap.text(), "  Reflection   3   1   0 has a value that is not a finite number\n");
        EXPECT_EQ(read_file(d / "i.dat"), good);
        EXPECT_FALSE(IS_OPEN(3));
    }
}

TEST(IntFile, OrdersOfOneSatelliteKeepTheirOwnIntensities) {
    // Records that differ in the satellite order alone go each to its own
    // reflection, both when the file supplies the list and when it gives
    // intensities to generated reflections.
    fs::path d = scratch("orders");
    Phase p;
    p.imo = 1;
    const int32_t orders[] = {0, 1, -1, 2, -2};
    for (int32_t m : orders) p.add(1, 1, 0, m, 1, 20.0F + static_cast<float>(m), 100.0F + 10.0F * static_cast<float>(m));
    p.add(1, 1, 0, 1, 2, 21.05F, 555.0F);  // the same order, second component
    ASSERT_EQ(p.out(d / "m.int", false), 0);

    Phase whole;
    whole.imo = 1;
    int32_t IRF = 0;
    ASSERT_EQ(whole.in(d / "m.int", IRF), 0);
    ASSERT_EQ(whole.n, 6);
    Phase gen;
    gen.imo = 1;
    // Generated in another order, with other intensities.
    for (int32_t m : {2, -1, 0, -2, 1}) gen.add(1, 1, 0, m, 1, 20.0F, -1.0F);
    gen.add(1, 1, 0, 1, 2, 21.05F, -1.0F);
    ASSERT_EQ(gen.in(d / "m.int", IRF), 0);
    for (int32_t i = 1; i <= 6; ++i) {
        int32_t H, K, L, M, IQ;
        DCODHKL(whole.IREF(i), H, K, L, M, IQ);
        EXPECT_FLOAT_EQ(whole.RINT(i), IQ == 2 ? 555.0F : 100.0F + 10.0F * static_cast<float>(M)) << i;
        DCODHKL(gen.IREF(i), H, K, L, M, IQ);
        EXPECT_FLOAT_EQ(gen.RINT(i), IQ == 2 ? 555.0F : 100.0F + 10.0F * static_cast<float>(M)) << i;
    }
}

TEST(IntFile, SigmaOfTheIntensityThatIsVariable500) {
    // The last variable the matrix holds: its diagonal element, and not
    // the one before it or a value beyond the matrix.
    fs::path d = scratch("var500");
    Phase p;
    p.add(1, 0, 0, 0, 1, 17.5F, 50.0F);
    p.add(2, 0, 0, 0, 1, 27.5F, 60.0F);
    p.refined(1, 500, 6.25F, -2.0F);  // sigma = sqrt(6.25) * |-2|
    p.refined(2, 499, 100.0F, 1.0F);
    (*p.RJAC)(499, 500) = 77.0F;
    (*p.RJAC)(500, 499) = 77.0F;
    ASSERT_EQ(p.out(d / "i.int", false), 0);
    std::vector<std::string> l = lines_of(read_file(d / "i.int"));
    ASSERT_EQ(l.size(), 3U);
    EXPECT_EQ(l[1].substr(l[1].size() - 15), "      5.0000  1");
    EXPECT_EQ(l[2].substr(l[2].size() - 15), "     10.0000  1");
    // A variable number past the matrix gives no standard deviation.
    Phase q;
    q.add(1, 0, 0, 0, 1, 17.5F, 50.0F);
    q.LINT(1) = 501;
    q.AINT(1) = 1.0F;
    ASSERT_EQ(q.out(d / "j.int", false), 0);
    l = lines_of(read_file(d / "j.int"));
    ASSERT_EQ(l.size(), 2U);
    EXPECT_EQ(l[1].substr(l[1].size() - 15), "       .0000  1");
}

TEST(IntFile, IntensityWhoseProductOverflowsIsRefusedAtItsLine) {
    // 3E37 is a number, but times a Lorentz factor of 12.25 and a
    // multiplicity of 6 it is not: the calculated pattern would be infinite.
    fs::path d = scratch("product");
    const std::string rec = "   1   1     1   0   0     6   17.5000   12.2500    1234.5000       .5000  1\n";
    const std::string big = "   2   1     2   0   0     6   20.0000   12.2500       3.0E37       .5000  1\n";
    std::ofstream(d / "i.dat") << HEAD0 << "\n" << rec << big;
    for (bool generated : {false, true}) {
        SCOPED_TRACE(generated);
        Phase p;
        if (generated) {
            p.add(1, 0, 0, 0, 1, 17.5F, 9.0F, '1', 6, 12.25F);
            p.add(2, 0, 0, 0, 1, 20.0F, 9.0F, '1', 6, 12.25F);
        }
        int32_t IRF = 0;
        ScreenCapture cap;
        EXPECT_EQ(p.in(d / "i.dat", IRF), 2);
        EXPECT_EQ(cap.text(), "\n  Error in intensity file " + (d / "i.dat").string() +
                                  " at line     3:\n"
                                  "  the intensity times the Lorentz factor and multiplicity is too large\n");
        if (generated) {
            EXPECT_FLOAT_EQ(p.RINT(2), 9.0F);
        }
    }
    // Given to a reflection of multiplicity 1 and factor 1, it is held.
    Phase q;
    q.add(2, 0, 0, 0, 1, 20.0F, 9.0F, '1', 1, 1.0F);
    int32_t IRF = 0;
    EXPECT_EQ(q.in(d / "i.dat", IRF), 0);
    EXPECT_FLOAT_EQ(q.RINT(1), 3.0E37F);
}
