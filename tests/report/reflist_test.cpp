// The per-phase reflection list, the satellite list and the merged list
// (screen and hkl file), character for character.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/cell.h"
#include "reflections/hklcode.h"
#include "report/reflist.h"
#include "testutil.h"
#include "textio/stop.h"
#include "textio/units.h"
#include "textio/consts.h"

using namespace korvan;
using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

// A small table: THETA such that 2-theta is the given value in degrees.
struct Table {
    // The arrays count from 1, and their length of 1000 is also the dimension handed to the list
    // routines. Column 1 of IREF holds the packed indices, column 2 the phase.
    Array<float, 1000> THETA, HWB, RLOPO;
    Array<int32_t, 1000, 2> IREF;
    Array<int32_t, 1000> MULT, INDX;
    Array<float, 13> CELLR;
    Array<float, 3> Q;
    int32_t n = 0;

    // Appends one reflection, so table order is call order, whatever the angles. The table has
    // room for 1000 entries and n is the count passed on to the lists.
    void add(float tth, int32_t h, int32_t k, int32_t l, int32_t m, int32_t iq, int32_t mult, float lp, float fwhm,
             int32_t phase = 1) {
        ++n;
        THETA(n) = tth / TTH_DEG;
        // One integer carries h, k, l, the satellite order and the component. The lists unpack it
        // again: iq comes back in the Co. column, m in the n column.
        IREF(n, 1) = ICODHKL(h, k, l, m, iq);
        IREF(n, 2) = phase;
        MULT(n) = mult;
        RLOPO(n) = lp;
        HWB(n) = fwhm;
    }
    // HKLWRITE and SATWRITE work out d from CELLR, so their tests call this first. HKLOUT takes no
    // cell and prints no d, so its tests do without.
    void cubic(float a) {
        Array<float, 6> cell;
        cell(1) = cell(2) = cell(3) = a;
        cell(4) = cell(5) = cell(6) = 90.0F;
        REZI(cell, CELLR);
    }
};

}  // namespace

// The spacing comes from the indices and the cell, not from the angle: both components of 1 0 0
// show 5.0000 although their angles differ, and 1 1 0 gives 5 / sqrt(2) = 3.5355.
TEST(HklWrite, OrdinaryPhase) {
    Table t;
    t.cubic(5.0F);
    t.add(17.7225F, 1, 0, 0, 0, 1, 6, 123.4567F, 0.1F);
    t.add(17.7670F, 1, 0, 0, 0, 2, 6, 122.5F, 0.105F);
    t.add(25.1234F, 1, 1, 0, 0, 1, 12, 60.25F, 1.25F);
    ScreenCapture cap;
    // The second argument 0 leaves out the n column. Only the packed codes are needed here, hence
    // IREF from its first column; this list shows no phase.
    HKLWRITE(SCREEN, 0, t.CELLR, t.Q, t.IREF.from(1, 1), t.MULT, t.THETA, t.HWB, t.RLOPO, t.n, 1000);
    std::vector<std::string> want = {
        "   No. Co.   2-theta      d        Lopo      Fwhm        h   k   l    Mult",
        "     1   1   17.7225    5.0000  123.4567     .1000       1   0   0       6",
        "     2   2   17.7670    5.0000  122.5000     .1050       1   0   0       6",
        "     3   1   25.1234    3.5355   60.2500    1.2500       1   1   0      12",
    };
    EXPECT_EQ(lines_of(cap.text()), want);
}

TEST(HklWrite, ModulatedPhaseShowsTheOrder) {
    Table t;
    t.cubic(5.0F);
    t.Q(1) = 0.5F;
    t.add(10.0F, 1, 0, 0, -1, 1, 2, 1.0F, 0.2F);  // H = (0.5, 0, 0): d = 10
    // Reached from the other side: (0, 0, 0) + 1 * (0.5, 0, 0) is again (0.5, 0, 0), so d = 5 /
    // 0.5 = 10 as for the row before.
    t.add(10.0F, 0, 0, 0, 1, 1, 2, 1.0F, 0.2F);
    ScreenCapture cap;
    HKLWRITE(SCREEN, 1, t.CELLR, t.Q, t.IREF.from(1, 1), t.MULT, t.THETA, t.HWB, t.RLOPO, t.n, 1000);
    std::vector<std::string> want = {
        "   No. Co.   2-theta      d        Lopo      Fwhm        h   k   l   n    Mult",
        "     1   1   10.0000   10.0000    1.0000     .2000       1   0   0  -1       2",
        "     2   1   10.0000   10.0000    1.0000     .2000       0   0   0   1       2",
    };
    EXPECT_EQ(lines_of(cap.text()), want);
}

TEST(HklWrite, ZeroVectorHasSpacingZero) {
    Table t;
    t.cubic(5.0F);
    // With H = (0, 0, 0) the reciprocal length is zero and 1 / length has no value; the list must
    // print .0000 there.
    t.add(0.0F, 0, 0, 0, 0, 1, 1, 0.0F, 0.0F);
    ScreenCapture cap;
    HKLWRITE(SCREEN, 0, t.CELLR, t.Q, t.IREF.from(1, 1), t.MULT, t.THETA, t.HWB, t.RLOPO, t.n, 1000);
    EXPECT_EQ(lines_of(cap.text()).at(1), "     1   1     .0000     .0000     .0000     .0000       0   0   0       1");
}

// For the satellite, d = 5 / sqrt(1.5^2 + 0.25^2) = 5 / 1.52069 = 3.28798. The main reflection has
// order 0, so its H, K, L equal h, k, l.
TEST(SatWrite, MainAndSatelliteReflections) {
    Table t;
    t.cubic(5.0F);
    t.Q(1) = 0.5F;
    t.Q(3) = 0.25F;
    t.add(17.72F, 1, 0, 0, 0, 1, 6, 1.0F, 0.1F);
    t.add(26.6F, 1, 0, 0, 1, 2, 4, 1.0F, 0.1F);  // H = (1.5, 0, 0.25)
    ScreenCapture cap;
    SATWRITE(SCREEN, t.CELLR, t.Q, t.IREF.from(1, 1), t.MULT, t.THETA, t.n, 1000);
    std::vector<std::string> want = {
        "   No. Co.     h   k   l   n     H       K       L    Mult   2-theta      d",
        "     1   1     1   0   0   0   1.000    .000    .000     6    17.720   5.00000",
        "     2   2     1   0   0   1   1.500    .000    .250     4    26.600   3.28798",
    };
    EXPECT_EQ(lines_of(cap.text()), want);
}

TEST(HklOut, ScreenListHasNoTitleAndFollowsTheIndex) {
    Table t;
    t.add(30.0F, 1, 1, 1, 0, 1, 8, 10.0F, 0.3F, 1);
    t.add(20.0F, 1, 0, 0, 0, 1, 6, 20.0F, 0.2F, 2);
    t.add(25.0F, 1, 1, 0, 0, 2, 12, 15.0F, 0.25F, 3);
    // HKLOUT walks the table through INDX, so the index must be built first. Angles 30, 20, 25
    // give the order 2, 3, 1, seen in the Ph. column, while No. simply counts the printed rows.
    INDEXX(1000, t.THETA, t.INDX, t.n);
    ScreenCapture cap;
    HKLOUT(SCREEN, Text<80>("unused.hkl"), 0, Text<70>("Title"), t.IREF, t.MULT, t.INDX, t.THETA, t.HWB, t.RLOPO,
           t.n, 1000);
    std::vector<std::string> want = {
        "   No. Ph. Co.     2-Theta       Lopo        Fwhm        h   k   l    Mult",
        "     1   2   1     20.0000     20.0000       .2000       1   0   0       6",
        "     2   3   2     25.0000     15.0000       .2500       1   1   0      12",
        "     3   1   1     30.0000     10.0000       .3000       1   1   1       8",
    };
    EXPECT_EQ(lines_of(cap.text()), want);
    // On the screen unit the file name is ignored and no file may appear in the working directory.
    EXPECT_FALSE(fs::exists("unused.hkl"));
}

TEST(HklOut, FileStartsWithTheTitleAndShowsOrdersForModulatedRuns) {
    fs::path d = scratch_dir("hklout");
    Table t;
    t.add(12.5F, 2, 0, 0, -1, 1, 2, 3.5F, 0.15F, 1);
    INDEXX(1000, t.THETA, t.INDX, t.n);
    Text<80> name((d / "run.hkl").string());
    // The third argument is nonzero, which adds the n column. The title line is written at its
    // full 70 characters, hence the 50 blanks after 20 letters and spaces.
    HKLOUT(3, name, 2, Text<70>("Two modulated phases"), t.IREF, t.MULT, t.INDX, t.THETA, t.HWB, t.RLOPO, t.n,
           1000);
    std::vector<std::string> want = {
        "Two modulated phases" + std::string(50, ' '),
        "   No. Ph. Co.     2-Theta       Lopo        Fwhm        h   k   l   n    Mult",
        "     1   1   1     12.5000      3.5000       .1500       2   0   0  -1       2",
    };
    EXPECT_EQ(lines_of(read_file(d / "run.hkl")), want);
    // HKLOUT closes the unit itself, so the caller can read the file at once and use unit 3 again.
    EXPECT_FALSE(IS_OPEN(3));
}

TEST(HklOut, UnopenableFileStops) {
    Table t;
    t.add(12.5F, 2, 0, 0, 0, 1, 2, 3.5F, 0.15F, 1);
    // A single entry needs no sorting; the index is set by hand.
    t.INDX(1) = 1;
    ScreenCapture cap;
    try {
        HKLOUT(3, Text<80>("/nonexistent-dir/x/run.hkl"), 0, Text<70>("T"), t.IREF, t.MULT, t.INDX, t.THETA, t.HWB,
               t.RLOPO, t.n, 1000);
        // Reached only if HKLOUT returns normally; without it a missing stop would pass unnoticed.
        FAIL() << "no stop";
    } catch (const StopRun& s) {
        EXPECT_EQ(s.message, " Cannot open hkl file");
    }
}

// With the room of a large run the hkl file holds more than 9999
// reflections: from 10000 on the number takes the blanks before it, and
// every column stays (four digits would be asterisks, which no file holds).
TEST(HklOut, NumbersFromTenThousandOnKeepTheColumns) {
    fs::path d = scratch_dir("hklout_many");
    // Two reflections past 9999, more than Table can hold, so the arrays are sized here and N is
    // also passed as their dimension.
    constexpr int32_t N = 10001;
    DynArray<float, 1> THETA(N), HWB(N), RLOPO(N);
    DynArray<int32_t, 2> IREF(N, 2);
    DynArray<int32_t, 1> MULT(N), INDX(N);
    for (int32_t I = 1; I <= N; ++I) {
        // The angles rise with I, so the sorted order is the table order.
        THETA(I) = 0.1F + 1.0E-4F * static_cast<float>(I);
        HWB(I) = 0.1F;
        RLOPO(I) = 2.0F;
        IREF(I, 1) = ICODHKL(1, 0, 0, 0, 1);
        IREF(I, 2) = 1;
        MULT(I) = 6;
    }
    INDEXX(N, THETA, INDX, N);
    Text<80> name((d / "many.hkl").string());
    HKLOUT(3, name, 0, Text<70>("Many"), IREF, MULT, INDX, THETA, HWB, RLOPO, N, N);
    const std::vector<std::string> lines = lines_of(read_file(d / "many.hkl"));
    // Title and header come first, so reflection k stands at lines[k + 1]: 9999 at index 2 + 9998,
    // 10000 at 2 + 9999.
    ASSERT_EQ(lines.size(), static_cast<size_t>(N) + 2);
    EXPECT_EQ(lines[2 + 9998].substr(0, 14), "  9999   1   1");
    EXPECT_EQ(lines[2 + 9999].substr(0, 14), " 10000   1   1");
    // Equal lengths show that the fifth digit used up a blank and did not push the later columns
    // to the right.
    EXPECT_EQ(lines[2 + 9999].size(), lines[2 + 9998].size());
    for (const std::string& l : lines) ASSERT_EQ(l.find('*'), std::string::npos) << l;
}
