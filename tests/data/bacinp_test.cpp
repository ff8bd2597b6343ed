/*
 * Tests the reading of background files by BACINP and the interpolation between their points by
 * BACALC. A file test writes a short text to disk, runs the reader inside capture and judges the
 * arrays and counts together with the printed lines and the stop message. The interpolation tests
 * bypass the reader and fill POS and BCK by hand. The two halves meet at one rule: the reader lets
 * equal angles pass, so the interpolation must cope with a segment of no length.
 */
#include <gtest/gtest.h>

#include <string>

#include "data/bacinp.h"
#include "data_testutil.h"
#include "textio/layout.h"

using namespace korvan;
using namespace data_test;

namespace {

// What one call of BACINP fills, next to what it printed. EXCL(1, n) is the start of region n and
// EXCL(2, n) its end; indices start at 1.
struct Bac {
    Array<float, limits::IBZ> POS, BCK;
    Array<float, 2, limits::IEZ> EXCL;
    int32_t IBCK = 0, IEXCL = 0;
    Outcome out;
};

// Each call gets a fresh Bac, so no count carries over between cases. The limits passed along must
// match the array sizes in Bac.
std::unique_ptr<Bac> read_bac(const std::string& path) {
    auto b = std::make_unique<Bac>();
    Text<80> name(path);
    b->out = capture([&] { BACINP(2, name, b->POS, b->BCK, b->IBCK, limits::IBZ, b->EXCL, b->IEXCL, limits::IEZ); });
    return b;
}

std::unique_ptr<Bac> read_text(const std::string& text) { return read_bac(file_with("b.bac", text)); }

std::string title_line(const std::string& t) {
    std::string s = "  Title: " + t;
    // The prefix has 9 characters, so 79 leaves 70 for the title; a longer one would be cut.
    s.resize(79, ' ');
    return s;
}

}  // namespace

TEST(BackgroundFile, PointsAndExcludedRegions) {
    // A comma separates as well as a blank does, and text after the second number of a point is
    // ignored.
    auto b = read_text("Background of run 7\n20 100\n40,300\n60 100 junk\nEXCLUDED REGIONS\n35.0 120\n70 72\n");
    ASSERT_FALSE(b->out.stopped) << b->out.message;
    std::vector<std::string> want = {title_line("Background of run 7"), "  Number of background data =   3",
                                     "  Number of excluded regions =  2"};
    EXPECT_EQ(b->out.lines, want);
    EXPECT_EQ(b->IBCK, 3);
    EXPECT_FLOAT_EQ(b->POS(2), 40.0F);
    EXPECT_FLOAT_EQ(b->BCK(2), 300.0F);
    EXPECT_EQ(b->IEXCL, 2);
    EXPECT_FLOAT_EQ(b->EXCL(1, 1), 35.0F);
    EXPECT_FLOAT_EQ(b->EXCL(2, 1), 120.0F);
    EXPECT_FLOAT_EQ(b->EXCL(2, 2), 72.0F);
}

// EXC or exc, all in one case, ends the points when it lies within columns 1 to 20. Seventeen
// blanks put it in columns 18 to 20; one blank more moves the C to column 21, and the line is read
// as a point. What follows the three letters does not matter.
TEST(BackgroundFile, SeparatorAnywhereInTheFirstTwentyColumns) {
    struct Case {
        const char* sep;
        bool is_separator;
    };
    for (Case c : {Case{"exc", true}, Case{"excited state", true}, Case{"                 EXC", true},
                   Case{"                  EXC", false}, Case{"Exc", false}}) {
        SCOPED_TRACE(c.sep);
        auto b = read_text(std::string("t\n20 100\n") + c.sep + "\n35.0 120\n");
        if (c.is_separator) {
            ASSERT_FALSE(b->out.stopped) << b->out.message;
            EXPECT_EQ(b->IBCK, 1);
            EXPECT_EQ(b->IEXCL, 1);
            EXPECT_FLOAT_EQ(b->EXCL(1, 1), 35.0F);
        } else {
            // The line is a background point, and not a number.
            EXPECT_TRUE(b->out.stopped);
            EXPECT_EQ(b->out.message, " Error reading background data");
        }
    }
}

// Builds its own Bac because IEXCL must hold a value before the call, which read_bac does not
// allow.
TEST(BackgroundFile, WithoutSeparatorTheRegionsStayAsTheyWere) {
    auto b = std::make_unique<Bac>();
    b->IEXCL = 4;
    Text<80> name(file_with("k.bac", "t\n20 100\n40 300\n"));
    b->out = capture([&] { BACINP(2, name, b->POS, b->BCK, b->IBCK, limits::IBZ, b->EXCL, b->IEXCL, limits::IEZ); });
    ASSERT_FALSE(b->out.stopped) << b->out.message;
    EXPECT_EQ(b->IEXCL, 4);
    EXPECT_EQ(b->out.lines.back(), "  Number of excluded regions =  4");
}

// An empty or half-filled last line is an error, not the end of the file. The message tells
// whether the points or the regions failed.
TEST(BackgroundFile, ReadErrors) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    std::vector<Case> cases = {
        {"empty line at the end", "t\n20 100\n40 300\n\n", " Error reading background data"},
        {"one number at the end", "t\n20 100\n40\n", " Error reading background data"},
        {"not a number", "t\n20 100\nforty 300\n", " Error reading background data"},
        {"no title", "", " Error reading background data"},
        {"region not a number", "t\n20 100\nexc\n35 x\n", " Error reading excluded regions"},
        {"region cut short", "t\n20 100\nexc\n35 40\n50\n", " Error reading excluded regions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = read_text(c.text);
        EXPECT_TRUE(b->out.stopped);
        EXPECT_EQ(b->out.message, c.message);
        // The error path must close the unit too, since the next case opens its file on unit 2
        // again.
        EXPECT_FALSE(IS_OPEN(2));
    }
    auto m = read_bac("/nonexistent/korvan/b.bac");
    EXPECT_EQ(m->out.message, " Cannot open background data file");
}

TEST(BackgroundFile, TooManyPointsOrRegions) {
    std::string t = "t\n";
    // The limit is included, which makes one point too many: 101 points at 10 to 110. The
    // hundredth, at 109, is still stored before the stop.
    for (int i = 0; i <= limits::IBZ; ++i) t += std::to_string(10 + i) + " 5\n";
    auto b = read_text(t);
    ASSERT_TRUE(b->out.stopped);
    EXPECT_EQ(b->out.message, "Stop - Program terminated.");
    ASSERT_GE(b->out.lines.size(), 3U);
    EXPECT_EQ(b->out.lines[1], "  Number of background data > 100");
    EXPECT_EQ(b->out.lines[2], "  Only 100 background data are allowed");
    EXPECT_FLOAT_EQ(b->POS(limits::IBZ), 109.0F);

    std::string r = "t\n20 100\nexc\n";
    for (int i = 0; i <= limits::IEZ; ++i) r += std::to_string(30 + i) + " " + std::to_string(30.5 + i) + "\n";
    auto e = read_text(r);
    ASSERT_TRUE(e->out.stopped);
    EXPECT_EQ(e->out.message, "Stop - Program terminated.");
    ASSERT_GE(e->out.lines.size(), 4U);
    EXPECT_EQ(e->out.lines[2], "  Number of excluded regions >  30");
    EXPECT_EQ(e->out.lines[3], "  Only  30 are allowed");
    // Exactly 100 points and 30 regions are fine.
    std::string ok = "t\n";
    for (int i = 0; i < limits::IBZ; ++i) ok += std::to_string(10 + i) + " 5\n";
    ok += "exc\n";
    for (int i = 0; i < limits::IEZ; ++i) ok += std::to_string(30 + i) + " " + std::to_string(30.5 + i) + "\n";
    auto f = read_text(ok);
    EXPECT_FALSE(f->out.stopped) << f->out.message;
    EXPECT_EQ(f->IBCK, limits::IBZ);
    EXPECT_EQ(f->IEXCL, limits::IEZ);
}

TEST(BackgroundFile, NoPointStopsNamingTheFile) {
    std::string path = file_with("none.bac", "only a title\n");
    auto b = read_bac(path);
    ASSERT_TRUE(b->out.stopped);
    ASSERT_GE(b->out.lines.size(), 3U);
    EXPECT_EQ(b->out.lines[1], "  Number of background data =   0");
    EXPECT_EQ(b->out.message, " No background point in background data file " + path);
}

TEST(BackgroundFile, PointsOutOfOrderAreRejected) {
    std::string path = file_with("order.bac", "t\n20 100\n40 300\n35 200\n60 100\n");
    auto b = read_bac(path);
    ASSERT_TRUE(b->out.stopped);
    EXPECT_EQ(b->out.message,
              " Background point  3 lies below the point before it in file " + path + " (points must ascend in 2theta)");
    // Two points at one angle are in order.
    auto s = read_text("t\n20 100\n40 300\n40 500\n60 100\n");
    EXPECT_FALSE(s->out.stopped) << s->out.message;
}

namespace {

// The angles in expect are not sorted, so the segment must be found afresh for each one.
struct Interp {
    std::vector<std::pair<float, float>> points;
    std::vector<std::pair<float, float>> expect;  // angle, background
};

}  // namespace

// Inside a segment the value is linear: at 30 between (20, 100) and (40, 300) it is 100 + 10 / 20
// * 200 = 200. Outside the points the nearest end value holds. At a doubled angle the segment that
// ends there decides, giving 300; if the pair comes first, no segment ends there and the second
// point's 500 is used.
TEST(BackgroundInterpolation, Cases) {
    std::vector<Interp> cases = {
        {{{20, 100}, {40, 300}}, {{30, 200}, {20, 100}, {15, 100}, {45, 300}, {40, 300}}},
        {{{20, 100}, {40, 300}, {60, 100}}, {{40, 300}, {50, 200}, {30, 200}, {60, 100}, {70, 100}}},
        // A zero-length segment is passed over.
        {{{40, 300}, {40, 500}, {60, 100}}, {{40, 500}, {50, 300}, {45, 400}, {30, 300}}},
        {{{20, 100}, {40, 300}, {40, 500}, {60, 100}}, {{40, 300}, {30, 200}, {50, 300}, {60, 100}}},
        // One point: constant.
        {{{30, 70}}, {{10, 70}, {30, 70}, {50, 70}}},
    };
    for (const Interp& c : cases) {
        Array<float, limits::IBZ> POS, BCK;
        int32_t IBCK = 0;
        for (auto [p, b] : c.points) {
            ++IBCK;
            POS(IBCK) = p;
            BCK(IBCK) = b;
        }
        auto THE = std::make_unique<Array<float, limits::IDZ>>();
        auto BAC = std::make_unique<Array<float, limits::IDZ>>();
        int32_t N = 0;
        // N rises before it is used because the arrays start at 1. The element behind the last
        // angle then gets a negative marker, unlike any wanted value.
        for (auto [x, y] : c.expect) (*THE)(++N) = x;
        (*BAC)(N + 1) = -1.0F;
        BACALC(POS, BCK, IBCK, limits::IBZ, *THE, *BAC, N, limits::IDZ);
        for (int32_t i = 1; i <= N; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ((*BAC)(i), c.expect[static_cast<size_t>(i - 1)].second) << (*THE)(i);
        }
        EXPECT_EQ((*BAC)(N + 1), -1.0F);  // nothing written past the points
    }
}

TEST(BackgroundInterpolation, InnerPointsOnAFinePattern) {
    // Points every 0.01 degree from 10 to 110 against background points
    // every 5 degrees: the value lies on the segment's line and between its ends.
    Array<float, limits::IBZ> POS, BCK;
    int32_t IBCK = 0;
    for (int k = 0; k <= 20; ++k) {
        ++IBCK;
        POS(IBCK) = 10.0F + 5.0F * static_cast<float>(k);
        // The heights jump between 100 and 200 (100, 140, 180, 110 for k = 0 to 3), so a value
        // taken from the wrong segment shows.
        BCK(IBCK) = 100.0F + static_cast<float>((k * 37) % 11) * 10.0F;
    }
    auto THE = std::make_unique<Array<float, limits::IDZ>>();
    auto BAC = std::make_unique<Array<float, limits::IDZ>>();
    const int32_t N = limits::IDZ;
    for (int32_t i = 1; i <= N; ++i) (*THE)(i) = 10.0F + 0.01F * static_cast<float>(i - 1);
    BACALC(POS, BCK, IBCK, limits::IBZ, *THE, *BAC, N, limits::IDZ);
    for (int32_t i = 1; i <= N; ++i) {
        float x = (*THE)(i);
        // Truncation gives the segment counted from 0: x = 17 gives 1, from 15 to 20. The 21
        // points make 20 segments, so beyond k = 19 the index k + 2 would pass the last point.
        int k = static_cast<int>((x - 10.0F) / 5.0F);
        if (k > 19) k = 19;
        float lo = BCK(k + 1), hi = BCK(k + 2);
        double t = (static_cast<double>(x) - POS(k + 1)) / 5.0;
        double want = lo + t * (hi - lo);
        ASSERT_NEAR((*BAC)(i), want, 1e-3) << x;
    }
}

// BAC starts at 5 so that the zeros can only come from the call.
TEST(BackgroundInterpolation, NoPointGivesZero) {
    Array<float, limits::IBZ> POS, BCK;
    Array<float, 3> THE, BAC;
    THE(1) = 10;
    THE(2) = 20;
    BAC(1) = 5;
    BAC(2) = 5;
    BACALC(POS, BCK, 0, limits::IBZ, THE, BAC, 2, 3);
    EXPECT_EQ(BAC(1), 0.0F);
    EXPECT_EQ(BAC(2), 0.0F);
}

TEST(BackgroundFile, ValuesTheInterpolationCannotHoldAreRefusedAtTheirLine) {
    struct Case {
        const char* name;
        std::string text;
        int line;
    };
    const std::vector<Case> cases = {
        {"intensity too large to hold", "t\n20 100\n30 1E39\n", 3},
        {"step in intensity that overflows", "t\n20 3E38\n40 -3E38\n", 3},
        {"step times the segment that overflows", "t\n10 100\n20 200\n1E30 1E10\n", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file_with("big.bac", c.text);
        auto b = read_bac(path);
        ASSERT_TRUE(b->out.stopped);
        EXPECT_EQ(b->out.message, " Error reading background data");
        ASSERT_GE(b->out.lines.size(), 2U);
        EXPECT_EQ(b->out.lines[b->out.lines.size() - 2], "  Error in line" + FMT_I(c.line, 6) + " of file " + path);
    }
    // Large values that the interpolation holds are read.
    auto ok = read_text("t\n20 1E30\n40 -1E30\n");
    EXPECT_FALSE(ok->out.stopped) << ok->out.message;
    EXPECT_EQ(ok->IBCK, 2);
}
