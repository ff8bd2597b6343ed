/*
 * Tests DATINP, which reads a measured pattern in one of three formats, DAT, DUO or NEU, chosen by
 * the header line. A test writes a file or takes a fixture, runs the reader inside capture and
 * then compares the filled Pattern, the printed lines and the stop message. DAT records carry
 * their own angles, while DUO and NEU files hold only counts whose angles follow from the start
 * and step in the header. The later tests cover the rules shared by the formats: range selection,
 * capacity, increasing angles and counts small enough for single precision sums.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "data/datinp.h"
#include "data_testutil.h"
#include "textio/layout.h"

using namespace korvan;
using namespace data_test;

namespace {

// The Pattern holds four arrays of IDZ values, so it lives on the heap and returning a Read moves
// only a pointer.
struct Read {
    Outcome out;
    std::unique_ptr<Pattern> p = std::make_unique<Pattern>();
};

// THMIN and THMAX work both ways: they carry the requested range in and come back as the first and
// last angle kept. The default upper limit of 0 means no range.
Read read_data(const std::string& path, float thmin = 0.0F, float thmax = 0.0F) {
    Read r;
    Pattern& P = *r.p;
    P.THMIN = thmin;
    P.THMAX = thmax;
    Text<80> name(path);
    r.out = capture([&] {
        DATINP(2, limits::IDZ, name, P.THMIN, P.THMAX, P.STEP, P.TEMP, P.IZAHL, P.THE, P.OBS, P.GEW, P.BAC);
    });
    return r;
}

Read read_text(const std::string& name, const std::string& text, float thmin = 0.0F, float thmax = 0.0F) {
    return read_data(file_with(name, text), thmin, thmax);
}

// A DUO file: header, then the counts 8(F7.0, 1X).
std::string duo(float start, float step, float end, const std::vector<float>& counts) {
    std::ostringstream s;
    s << "DUO 0 " << start << ' ' << step << ' ' << end << " 295 0 0\n";
    for (size_t i = 0; i < counts.size(); ++i) {
        // An F7.0 edit ends in a decimal point, and the replace turns this seventh character into
        // a blank: 10 becomes four blanks, the digits and a blank. The blank streamed after it is
        // the 1X, which makes eight columns per count.
        s << FMT_F(counts[i], 7, 0).replace(6, 1, " ") << ' ';
        if (i % 8 == 7 || i + 1 == counts.size()) s << '\n';
    }
    return s.str();
}

std::string title_line(const std::string& t) {
    std::string s = "  Title: " + t;
    s.resize(9 + 70, ' ');
    return s;
}

}  // namespace

TEST(DataFile, TitleLinesAreEchoedCutOrPaddedTo70) {
    std::string longt(90, 'x');
    Read r = read_text("t.dat", "first title\n" + longt + "\n\nDAT 0 10 0.02 90 295 0 0\n10 5 1 0\n");
    ASSERT_FALSE(r.out.stopped) << r.out.message;
    ASSERT_GE(r.out.lines.size(), 3U);
    EXPECT_EQ(r.out.lines[0], title_line("first title"));
    EXPECT_EQ(r.out.lines[1], title_line(std::string(70, 'x')));
    EXPECT_EQ(r.out.lines[2], title_line(""));  // a blank line is an empty title
    EXPECT_EQ(r.out.lines[3].substr(0, 13), "  stepwidth =");
}

// The header announces an end of 90, but the printed maximum is 10.04: the limits come from the
// points read, not from the header.
TEST(DataFile, SummaryLines) {
    Read r = read_text("s.dat", "DAT 0 10 0.02 90 295 0 0\n10.0 5 2 1\n10.02 6 2 1\n10.04 7 2 1\n");
    ASSERT_FALSE(r.out.stopped) << r.out.message;
    std::vector<std::string> want = {
        "  stepwidth =      .020000    temperature =     295.0000",
        "  2theta minimum =     10.00000    2theta maximum =     10.04000",
        "  Number of values =     3",
    };
    EXPECT_EQ(r.out.lines, want);
}

// A header is a line with the tag in all capitals or all small letters and at least eight fields;
// what comes before it is echoed as titles. The seven-field line is the odd case: one title is
// printed when only a record follows, but none when a full header comes next.
TEST(DataFile, HeaderSearch) {
    struct Case {
        const char* name;
        std::string text;
        bool stops;
        const char* message;
        int titles;
    };
    const std::string rec = "10 5 1 0\n";
    std::vector<Case> cases = {
        {"leading blank and commas", " dat, 0, 10.0, 0.02, 90.0, 295.0, 0, 0\n" + rec, false, "", 0},
        {"nine fields", "DAT 0 10 0.02 90 295 0 0 7\n" + rec, false, "", 0},
        {"seven fields then a header", "DAT 1 10 0.02 90 295 0\nDAT 0 10 0.02 90 295 0 0\n" + rec, false, "", 0},
        {"seven fields only", "DAT 1 10 0.02 90 295 0\n" + rec, true, " Data file is empty", 1},
        {"mixed case is a title", "Dat 0 10 0.02 90 295 0 0\nDAT 0 10 0.02 90 295 0 0\n" + rec, false, "", 1},
        {"empty file", "", true, " Data file is empty", 0},
        {"only titles", "a\nb\n", true, " Data file is empty", 2},
        // A title continued by a backslash does not swallow the header.
        {"continued title", "my title \\\nDAT 0 10 0.02 90 295 0 0\n" + rec, false, "", 1},
        // A header continued on the next line.
        {"continued header", "DAT 0 10 0.02 \\\n90 295 0 0\n" + rec, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r = read_text("h.dat", c.text);
        EXPECT_EQ(r.out.stopped, c.stops) << r.out.message;
        if (c.stops) {
            EXPECT_EQ(r.out.message, c.message);
        }
        int titles = 0;
        // rfind with position 0 matches only at the start of the line, and the result counts as 0
        // or 1.
        for (const auto& l : r.out.lines) titles += l.rfind("  Title: ", 0) == 0;
        EXPECT_EQ(titles, c.titles);
        if (!c.stops) {
            // Each readable case holds a single record, so a count of 1 shows that the header
            // search did not use it up.
            EXPECT_EQ(r.p->IZAHL, 1);
            EXPECT_FLOAT_EQ(r.p->STEP, 0.02F);
            EXPECT_FLOAT_EQ(r.p->TEMP, 295.0F);
        }
    }
    Read r = read_text("h.dat", "my title \\\nDAT 0 10 0.02 90 295 0 0\n" + rec);
    EXPECT_EQ(r.out.lines[0], title_line("my title \\"));
}

TEST(DataFile, TagSelectsTheReaderOnThreeCharacters) {
    // DUOX is a DUO header: eight counts on one line, no DAT records.
    Read r = read_text("x.dat", "DUOX 0 10 1 17 295 0 0\n      1       2       3       4       5       6       7       8\n");
    ASSERT_FALSE(r.out.stopped) << r.out.message;
    EXPECT_EQ(r.p->IZAHL, 8);
    EXPECT_FLOAT_EQ(r.p->THE(8), 17.0F);
    EXPECT_FLOAT_EQ(r.p->OBS(8), 8.0F);
    // A small-letter tag selects the NEU reader. Its pairs are two columns for the counters and
    // six for the count, so this line holds 4 with 100 and 0 with 100.
    Read n = read_text("n.dat", "neu 0 10 1 11 4 0 0\n 4   100 0   100\n");
    ASSERT_FALSE(n.out.stopped) << n.out.message;
    EXPECT_EQ(n.p->IZAHL, 2);
}

TEST(DataFile, CannotOpen) {
    Read r = read_data("/nonexistent/korvan/file.dat");
    EXPECT_TRUE(r.out.stopped);
    EXPECT_EQ(r.out.message, " Cannot open data file");
}

// A record is angle, count, standard deviation and background. GEW receives the variance: 3 gives
// 9, while a deviation of 0 or below gives 1.
TEST(DatFormat, VarianceFromSigmaAndBackground) {
    Read r = read_text("v.dat", "DAT 0 10 0.02 90 295 0 0\n10 50 0 7\n11 60 -2 8\n12 70 3 9\n");
    ASSERT_FALSE(r.out.stopped) << r.out.message;
    ASSERT_EQ(r.p->IZAHL, 3);
    EXPECT_FLOAT_EQ(r.p->GEW(1), 1.0F);
    EXPECT_FLOAT_EQ(r.p->GEW(2), 1.0F);
    EXPECT_FLOAT_EQ(r.p->GEW(3), 9.0F);
    EXPECT_FLOAT_EQ(r.p->BAC(3), 9.0F);
    EXPECT_FLOAT_EQ(r.p->OBS(2), 60.0F);
}

// The first record gathers its four numbers from two lines. The 99 is dropped because the next
// record starts on a new line, and blank lines between or after the records are passed over.
TEST(DatFormat, RecordsRunOverLinesAndExtraNumbersAreDropped) {
    Read r = read_text("r.dat", "DAT 0 10 0.02 90 295 0 0\n10 50\n1 2\n11 60 1 2 99\n\n12 70 1 2\n\n");
    ASSERT_FALSE(r.out.stopped) << r.out.message;
    ASSERT_EQ(r.p->IZAHL, 3);
    EXPECT_FLOAT_EQ(r.p->THE(2), 11.0F);
    EXPECT_FLOAT_EQ(r.p->THE(3), 12.0F);
    EXPECT_FLOAT_EQ(r.p->BAC(1), 2.0F);
}

// Both ends of the range belong to it: 11, 11.5 and 12 are kept.
TEST(DatFormat, RangeSelection) {
    std::string t = "DAT 0 10 0.5 20 295 0 0\n";
    for (int i = 0; i <= 20; ++i) t += std::to_string(10.0 + 0.5 * i) + " " + std::to_string(i) + " 1 0\n";
    Read r = read_text("g.dat", t, 11.0F, 12.0F);
    ASSERT_FALSE(r.out.stopped) << r.out.message;
    ASSERT_EQ(r.p->IZAHL, 3);
    EXPECT_FLOAT_EQ(r.p->THMIN, 11.0F);
    EXPECT_FLOAT_EQ(r.p->THMAX, 12.0F);
    // THMAX = 0: everything, THMIN ignored.
    Read all = read_text("g.dat", t, 15.0F, 0.0F);
    EXPECT_EQ(all.p->IZAHL, 21);
    EXPECT_FLOAT_EQ(all.p->THMIN, 10.0F);
    EXPECT_FLOAT_EQ(all.p->THMAX, 20.0F);
}

// The data files of the capacity cases: N points from 2theta 10 in steps
// of 0.01 (DAT records, DUO counts eight to a line, NEU pairs ten to a line).
std::string points_file(const std::string& format, int n) {
    std::ostringstream s;
    const double last = 10.0 + 0.01 * (n - 1);
    s << format << " 0 10 0.01 " << last << " 295 0 0\n";
    for (int i = 0; i < n; ++i) {
        // One DUO count takes eight columns, seven for the number and a blank; one NEU pair takes
        // two for the counters and six for the count.
        if (format == "DAT") s << 10.0 + 0.01 * i << " 5 1 0\n";
        else if (format == "DUO") s << "      5 " << (i % 8 == 7 || i + 1 == n ? "\n" : "");
        else s << " 1     5" << (i % 10 == 9 || i + 1 == n ? "\n" : "");
    }
    return s.str();
}

// The leading blanks in first and total are part of the expected output, because the message
// prints these numbers in fixed widths.
struct CapacityCase {
    const char* name;
    const char* format;
    int points;           // in the file
    float thmin, thmax;   // the requested range
    bool stops;
    const char* first;    // the first angle that did not fit, as printed
    const char* total;    // the points in the range, as printed
};

class Capacity : public ::testing::TestWithParam<CapacityCase> {};

// A file with more points in the range than the run holds stops before
// anything is written, naming the file, the capacity, the first angle that
// did not fit and the LIM line that holds them all; a range that selects
// no more than the capacity reads as before.
TEST_P(Capacity, PointsLeftInTheRangeStopTheRun) {
    const CapacityCase& c = GetParam();
    const std::string path = file_with(std::string(c.name) + ".dat", points_file(c.format, c.points));
    Read r = read_data(path, c.thmin, c.thmax);
    // When the selection just fills the arrays, the last angle must be that of point 10000, 10 +
    // 0.01 * 9999 = 109.99.
    if (!c.stops) {
        ASSERT_FALSE(r.out.stopped) << r.out.screen;
        EXPECT_EQ(r.p->IZAHL, limits::IDZ);
        EXPECT_FLOAT_EQ(r.p->THE(limits::IDZ), 10.0F + 0.01F * (limits::IDZ - 1));
        return;
    }
    ASSERT_TRUE(r.out.stopped);
    EXPECT_EQ(r.out.status, 1);
    // The suggested LIM line starts with the full number of points in the range; stoi drops the
    // leading blanks of total, so \"   10050\" becomes 10050.
    const std::vector<std::string> want = {
        "",
        "  ERROR: Data file " + path + " holds more points in the 2theta range than the   10000 the run can hold.",
        std::string("  The first point that does not fit is at 2theta =") + c.first + " degrees;" + c.total +
            " points are in the range.",
        "  This line in the global section of the INPUT file holds them all:",
        std::string("  LIM> ") + std::to_string(std::stoi(c.total)) + " 1000 500",
        "  (a THE line with a smaller range refines part of the file).",
        "Stop - Program terminated."};
    ASSERT_GE(r.out.lines.size(), want.size()) << r.out.screen;
    // Only the tail of the output is compared, so lines printed earlier do not matter.
    const std::vector<std::string> got(r.out.lines.end() - static_cast<long>(want.size()), r.out.lines.end());
    EXPECT_EQ(got, want) << r.out.screen;
}

// Without a range the first point left over is number 10001, at 10 + 0.01 * 10000 = 110. A range
// from 10.2 skips the 20 points before it, which leaves 10030 and moves the first misfit to 110.2.
// An upper limit of 109.995 lies between points 10000 and 10001 and so selects exactly the
// capacity. The DUO and NEU sizes also end on a partly filled line.
INSTANTIATE_TEST_SUITE_P(
    Formats, Capacity,
    ::testing::Values(CapacityCase{"dat_all", "DAT", 10050, 0.0F, 0.0F, true, "  110.0000", "   10050"},
                      CapacityCase{"dat_range", "DAT", 10050, 10.2F, 200.0F, true, "  110.2000", "   10030"},
                      CapacityCase{"dat_part", "DAT", 10050, 10.0F, 109.995F, false, "", ""},
                      CapacityCase{"dat_exact", "DAT", 10000, 0.0F, 0.0F, false, "", ""},
                      CapacityCase{"duo_all", "DUO", 10050, 0.0F, 0.0F, true, "  110.0000", "   10050"},
                      CapacityCase{"duo_part", "DUO", 10050, 9.0F, 109.995F, false, "", ""},
                      CapacityCase{"neu_all", "NEU", 10043, 0.0F, 0.0F, true, "  110.0000", "   10043"},
                      CapacityCase{"neu_part", "NEU", 10043, 10.0F, 109.995F, false, "", ""}),
    [](const ::testing::TestParamInfo<CapacityCase>& i) { return std::string(i.param.name); });

// Records after the capacity that cannot be read are counted up to there;
// the LIM line carries the other capacities of the run.
TEST(DatFormat, CapacityStopCountsToAnUnreadableRecordAndNamesTheRunsCapacities) {
    // The three points beyond the capacity are still counted, but the text line ends the count, so
    // the message can only say \"at least\".
    std::string t = points_file("DAT", 10003);
    t += "not a number\n";
    const std::string path = file_with("unreadable.dat", t);
    Pattern P;
    // Calls DATINP directly because read_data passes no Capacities. IRS, MSZ and LPHASE must come
    // back in this order behind the point count in the LIM line.
    Capacities cap;
    cap.IRS = 4000;
    cap.MSZ = 4100;
    cap.LPHASE = 5;
    Text<80> name(path);
    Outcome o = capture([&] {
        DATINP(2, limits::IDZ, name, P.THMIN, P.THMAX, P.STEP, P.TEMP, P.IZAHL, P.THE, P.OBS, P.GEW, P.BAC, cap);
    });
    ASSERT_TRUE(o.stopped);
    EXPECT_NE(o.screen.find("degrees; at least   10003 points are in the range."), std::string::npos) << o.screen;
    EXPECT_NE(o.screen.find("\n  LIM> 10003 4000 4100 5\n"), std::string::npos) << o.screen;
}

// Beyond the largest capacity no LIM line helps: the message says so.
TEST(DuoFormat, MorePointsThanTheLargestCapacityAskForASmallerRange) {
    std::string t = "DUO 0 10 0.0001 200 295 0 0\n";
    for (int i = 0; i < 10008 / 8; ++i) t += "      5       5       5       5       5       5       5       5\n";
    const std::string path = file_with("huge.duo", t);
    Read r = read_data(path);
    ASSERT_TRUE(r.out.stopped);
    EXPECT_NE(r.out.screen.find("The largest capacity is 1000000 points: choose a smaller range on the THE line."),
              std::string::npos)
        << r.out.screen;
}

// The message names the limits when a range was requested and leaves them out otherwise. The 28
// characters compared are the text before the path.
TEST(DatFormat, NoPointKeptStopsNamingTheFile) {
    std::string path = file_with("above.dat", "DAT 0 30 0.02 40 295 0 0\n30 1 1 0\n31 1 1 0\n");
    Read r = read_data(path, 10.0F, 20.0F);
    ASSERT_TRUE(r.out.stopped);
    EXPECT_EQ(r.out.message, " No data point between 2theta =   10.0000 and   20.0000 in data file " + path);
    Read e = read_text("none.dat", "DAT 0 30 0.02 40 295 0 0\n");
    ASSERT_TRUE(e.out.stopped);
    EXPECT_EQ(e.out.message.substr(0, 28), " No data point in data file ");
}

TEST(DatFormat, BadRecordsStop) {
    for (const char* f : {"bad_record.dat", "cut_record.dat", "binary_after_header.dat"}) {
        SCOPED_TRACE(f);
        Read r = read_data(fixture(f));
        EXPECT_TRUE(r.out.stopped);
        EXPECT_EQ(r.out.message, " Error reading data file");
    }
}

// No header is found in it, so it ends with the same message as an empty file.
TEST(DataFile, BinaryFileIsNoDataFile) {
    Read r = read_data(fixture("binary.dat"));
    EXPECT_TRUE(r.out.stopped);
    EXPECT_EQ(r.out.message, " Data file is empty");
    EXPECT_EQ(r.p->IZAHL, 0);
}

TEST(DuoFormat, LinesOfEightAndTheLastPartialLine) {
    std::vector<float> c;
    for (int i = 1; i <= 17; ++i) c.push_back(static_cast<float>(i * 10));
    // 16 values: two full lines, the third line is not read.
    std::vector<float> c16(c.begin(), c.begin() + 16);
    Read a = read_text("a.duo", duo(10.0F, 0.02F, 10.3F, c16) + "garbage\n");
    ASSERT_FALSE(a.out.stopped) << a.out.message;
    EXPECT_EQ(a.p->IZAHL, 16);
    // 17 values: the 17th from the first eight columns of a third line.
    Read b = read_text("b.duo", duo(10.0F, 0.02F, 10.32F, c));
    ASSERT_FALSE(b.out.stopped) << b.out.message;
    ASSERT_EQ(b.p->IZAHL, 17);
    EXPECT_FLOAT_EQ(b.p->OBS(17), 170.0F);
    // Compared exactly, so the reader must form the angle in single precision in the same way:
    // index times step, plus start.
    EXPECT_EQ(b.p->THE(17), 16.0F * 0.02F + 10.0F);
    EXPECT_FLOAT_EQ(b.p->GEW(17), 170.0F);
    EXPECT_FLOAT_EQ(b.p->BAC(1), 0.0F);
}

// Each angle must equal (n - 1) * STEP + BLA to the last bit. The running sum in added imitates
// the other method, and the test demands that the two differ somewhere; otherwise it could not
// tell them apart.
TEST(DuoFormat, AnglesComeFromThePositionNotFromAddingSteps) {
    const float BLA = 10.0F, STEP = 0.01F;
    std::vector<float> c(5000, 3.0F);
    Read r = read_text("long.duo", duo(BLA, STEP, 59.99F, c));
    ASSERT_FALSE(r.out.stopped) << r.out.message;
    ASSERT_EQ(r.p->IZAHL, 5000);
    float added = BLA;
    bool differs = false;
    for (int32_t n = 1; n <= 5000; ++n) {
        ASSERT_EQ(r.p->THE(n), static_cast<float>(n - 1) * STEP + BLA) << n;
        if (n > 1) added += STEP;
        differs = differs || added != r.p->THE(n);
    }
    EXPECT_EQ(r.p->THE(5000), 4999.0F * STEP + BLA);
    EXPECT_TRUE(differs);  // repeated addition would drift
    EXPECT_EQ(r.p->THMAX, r.p->THE(5000));
}

// The header announces 16 counts on two lines. The sixth, at 12.5, is the first above the range
// and still lies on the first line; the third to fifth are kept, so OBS(1) is 3.
TEST(DuoFormat, RangeEndsTheReadingAtTheFirstValueAbove) {
    std::vector<float> c = {1, 2, 3, 4, 5, 6, 7, 8};
    // A broken second line is never read: the value at 12.5 ends the reading.
    Read r = read_text("r.duo", duo(10.0F, 0.5F, 17.5F, c) + "xxxxxxx\n", 11.0F, 12.0F);
    ASSERT_FALSE(r.out.stopped) << r.out.message;
    ASSERT_EQ(r.p->IZAHL, 3);
    EXPECT_FLOAT_EQ(r.p->THE(1), 11.0F);
    EXPECT_FLOAT_EQ(r.p->THE(2), 11.5F);
    EXPECT_FLOAT_EQ(r.p->THE(3), 12.0F);
    EXPECT_FLOAT_EQ(r.p->OBS(1), 3.0F);
}

TEST(DuoFormat, NoRangeKeepsAllAndZeroCountsGetVarianceOne) {
    // The numbers stand seven columns apart, not eight, but each still falls inside its field: 0
    // in columns 1 to 7, 4 in 9 to 15, -9 in 17 to 23. An explicit decimal point, as in 12.5, is
    // honoured.
    Read r = read_text("z.duo", "DUO 0 10 0.5 11.5 295 0 0\n      0      4     -9   12.5\n");
    ASSERT_FALSE(r.out.stopped) << r.out.message;
    ASSERT_EQ(r.p->IZAHL, 4);
    EXPECT_FLOAT_EQ(r.p->THE(1), 10.0F);
    EXPECT_FLOAT_EQ(r.p->GEW(1), 1.0F);
    EXPECT_FLOAT_EQ(r.p->GEW(2), 4.0F);
    EXPECT_FLOAT_EQ(r.p->GEW(3), 9.0F);  // a negative count: variance of its size
    EXPECT_FLOAT_EQ(r.p->OBS(4), 12.5F);
    EXPECT_FLOAT_EQ(r.p->THMIN, 10.0F);
    EXPECT_FLOAT_EQ(r.p->THMAX, 11.5F);
}

TEST(DuoFormat, ShortAndTruncatedFiles) {
    // One line early: an error.
    Read a = read_data(fixture("short.duo"));
    EXPECT_TRUE(a.out.stopped);
    EXPECT_EQ(a.out.message, " Error reading data file");
    // A line cut short reads as blanks: zero counts, no error.
    Read b = read_data(fixture("truncated_line.duo"));
    ASSERT_FALSE(b.out.stopped) << b.out.message;
    ASSERT_EQ(b.p->IZAHL, 16);
    EXPECT_FLOAT_EQ(b.p->OBS(10), 20.0F);
    EXPECT_FLOAT_EQ(b.p->OBS(11), 0.0F);
    EXPECT_FLOAT_EQ(b.p->GEW(16), 1.0F);
    // A field that is not a number.
    Read c = read_text("c.duo", "DUO 0 10 1 12 295 0 0\n      1   x   3\n");
    EXPECT_TRUE(c.out.stopped);
    EXPECT_EQ(c.out.message, " Error reading data file");
}

TEST(DuoFormat, HugeHeaderCountReadsSafely) {
    // The file ends long before: an error, no crash.
    Read a = read_data(fixture("huge_count.duo"));
    EXPECT_TRUE(a.out.stopped);
    EXPECT_EQ(a.out.message, " Error reading data file");
    // With a range the reading ends inside the file.
    Read b = read_data(fixture("huge_count.duo"), 10.0F, 10.05F);
    ASSERT_FALSE(b.out.stopped) << b.out.message;
    EXPECT_EQ(b.p->IZAHL, 6);
}

// DUO needs the step for the number of points and for their angles. A step that is not a number
// still leaves the line a header and gives the same message as a step of 0.
TEST(DuoFormat, HeaderWithoutStepStops) {
    for (const char* h : {"DUO 0 10 0 20 295 0 0\n", "DUO 0 10 abc 20 295 0 0\n"}) {
        SCOPED_TRACE(h);
        std::string path = file_with("nostep.duo", std::string(h) + "      1\n");
        Read r = read_data(path);
        EXPECT_TRUE(r.out.stopped);
        EXPECT_EQ(r.out.message, " No usable step width in the header line of data file " + path);
    }
    // The DAT reader does not use the step.
    Read d = read_text("nostep.dat", "DAT 0 10 0 20 295 0 0\n10 1 1 0\n");
    EXPECT_FALSE(d.out.stopped) << d.out.message;
}

// Going from 20 to 10 with a positive step yields no point, which is reported like a file without
// records.
TEST(DuoFormat, EndBeforeStartKeepsNoPoint) {
    Read r = read_text("back.duo", "DUO 0 20 0.1 10 295 0 0\n      1\n");
    EXPECT_TRUE(r.out.stopped);
    EXPECT_EQ(r.out.message.substr(0, 28), " No data point in data file ");
}

// The variance is the size of the count divided by the number of counters: 100 with 4 gives 25,
// -50 with 2 gives 25, 30 with 3 gives 10. A counter number of 0 is taken as 1, so 100 stays 100,
// and a count of 0 gets a variance of 1.
TEST(NeuFormat, PairsOfCounterNumberAndCount) {
    // 12 pairs: one full line of ten, then two.
    std::string t = "NEU 0 5 0.1 6.1 10 0 0\n";
    t += " 4   100 0   100 4     0 2   -50";
    for (int j = 5; j <= 10; ++j) t += " 1    10";
    t += "\n 1     7 3    30\n";
    Read r = read_text("n.neu", t);
    ASSERT_FALSE(r.out.stopped) << r.out.message;
    ASSERT_EQ(r.p->IZAHL, 12);
    EXPECT_FLOAT_EQ(r.p->GEW(1), 25.0F);
    EXPECT_FLOAT_EQ(r.p->GEW(2), 100.0F);
    EXPECT_FLOAT_EQ(r.p->GEW(3), 1.0F);
    EXPECT_FLOAT_EQ(r.p->GEW(4), 25.0F);
    EXPECT_FLOAT_EQ(r.p->OBS(4), -50.0F);
    EXPECT_FLOAT_EQ(r.p->OBS(12), 30.0F);
    EXPECT_FLOAT_EQ(r.p->GEW(12), 10.0F);
    EXPECT_EQ(r.p->THE(12), 11.0F * 0.1F + 5.0F);
    // One line too few.
    Read s = read_text("s.neu", "NEU 0 5 0.1 6.1 10 0 0\n 4   100\n");
    EXPECT_TRUE(s.out.stopped);
    EXPECT_EQ(s.out.message, " Error reading data file");
}

// The result is 0 for a point to keep, 1 below the range and 2 above it. An upper limit of 0 or
// less switches the selection off, whatever the lower limit says.
TEST(RangeSelection, Limits) {
    EXPECT_EQ(range_sel(5.0F, 10.0F, 0.0F), 0);   // off
    EXPECT_EQ(range_sel(50.0F, 10.0F, -1.0F), 0);  // off
    EXPECT_EQ(range_sel(10.0F, 10.0F, 20.0F), 0);
    EXPECT_EQ(range_sel(20.0F, 10.0F, 20.0F), 0);
    EXPECT_EQ(range_sel(9.99F, 10.0F, 20.0F), 1);
    EXPECT_EQ(range_sel(20.01F, 10.0F, 20.0F), 2);
}

TEST(DatFormat, AnglesThatDoNotIncreaseStopNamingTheRecord) {
    struct Case {
        const char* what;
        std::string records;
        float thmin, thmax;
        int rec, line;
    };
    const std::string h = "title\nDAT 0 10 0.02 90 295 0 0\n";
    const Case cases[] = {
        {"reversed", "12 1 1 0\n11 1 1 0\n10 1 1 0\n", 0, 0, 2, 4},
        {"repeated angle", "10 1 1 0\n10.02 1 1 0\n10.02 1 1 0\n", 0, 0, 3, 5},
        // a mistyped angle above the range would end the reading unseen
        {"mistyped angle above the range", "10 1 1 0\n10.02 1 1 0\n100.04 1 1 0\n10.06 1 1 0\n", 10, 20, 4, 6},
        {"after the range ends", "10 1 1 0\n30 1 1 0\n29 1 1 0\n", 10, 20, 3, 5},
        {"record over two lines", "10 1\n 1 0\n9 1 1 0\n", 0, 0, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = file_with("order.dat", h + c.records);
        Read r = read_data(path, c.thmin, c.thmax);
        ASSERT_TRUE(r.out.stopped);
        EXPECT_EQ(r.out.message, " 2theta of record" + FMT_I(c.rec, 6) + " in line" + FMT_I(c.line, 6) +
                                     " does not exceed the one before it in data file " + path +
                                     " (angles must increase)");
    }
    // Increasing angles, and text after the last record, read as before.
    Read ok = read_text("ok.dat", h + "10 1 1 0\n10.02 1 1 0\n30 1 1 0\nend of data\n", 10.0F, 20.0F);
    ASSERT_FALSE(ok.out.stopped) << ok.out.message;
    EXPECT_EQ(ok.p->IZAHL, 2);
}

// From 10 to 8 in steps of -0.5 there are five points, so the header alone raises no objection;
// the check of increasing angles has to stop the run.
TEST(DuoFormat, StepThatDoesNotGoUpStops) {
    for (const char* hdr : {"DUO 0 10 -0.5 8 295 0 0\n", "NEU 0 10 -0.5 8 295 0 0\n"}) {
        SCOPED_TRACE(hdr);
        std::string path = file_with("down.duo", std::string(hdr) + "      1      2      3      4      5\n");
        Read r = read_data(path);
        ASSERT_TRUE(r.out.stopped);
        EXPECT_NE(r.out.message.find(" does not exceed the one before it in data file " + path), std::string::npos)
            << r.out.message;
    }
    // A step too small for single precision at these angles.
    std::string path = file_with("tiny.duo", "DUO 0 1000 0.00001 1000.0001 295 0 0\n      1      2      3      4      5      6      7\n");
    Read t = read_data(path);
    ASSERT_TRUE(t.out.stopped);
    EXPECT_NE(t.out.message.find(" 2theta of record     2 in line     2"), std::string::npos) << t.out.message;
}

// Infinities and nan are refused like numbers beyond the range. A deviation of 2E19 can be held,
// but its variance of 4E38 cannot.
TEST(DatFormat, NumberTooLargeToHoldIsARecordErrorNamingItsLine) {
    for (const char* rec : {"20.04 1E39 1 0\n", "20.04 -1e40 1 0\n", "20.04 12 nan 0\n", "20.04 inf 1 0\n",
                            "20.04 12 2E19 0\n"}) {  // its square overflows
        SCOPED_TRACE(rec);
        std::string path = file_with("huge.dat", "title\nDAT 0 20 0.02 21 295 0 0\n20 1 1 0\n20.02 1 1 0\n" +
                                                     std::string(rec) + "20.06 1 1 0\n");
        Read r = read_data(path);
        ASSERT_TRUE(r.out.stopped);
        EXPECT_EQ(r.out.message, " Error reading data file");
        ASSERT_GE(r.out.lines.size(), 2U);
        EXPECT_EQ(r.out.lines[r.out.lines.size() - 2], "  Error in line     5 of file " + path);
    }
}

// A count whose square is no REAL (3.4E38 or 1E20) would take the weighted
// sums of the fit beyond single precision (the Bragg R factors became
// asterisks, Rp and Rwp 100): every format refuses it where it is read,
// naming its line; one just below stays a count.
TEST(DataFile, CountsWhoseSquaresOverflowAreRefusedInEveryFormat) {
    struct Case {
        const char* name;
        std::string text;
        int line;  // of the count; 0: read
    };
    const std::string dat = "title\nDAT 0 20 0.02 21 295 0 0\n20 1 1 0\n20.02 ";
    // The largest count whose square fits is about 1.84E19: 1.8E19 squared is 3.24E38. A large
    // deviation does not rescue a count, as max.dat shows, but the 1E9 in ok.dat is needed to keep
    // the weighted sum small. In the NEU texts 13.4E38 is two fields, 1 counter and a count of
    // 3.4E38, and 11.8E19 splits the same way.
    const Case cases[] = {
        {"big.dat", dat + "1E20 1 0\n20.04 1 1 0\n", 4},
        {"neg.dat", dat + "-1E20 1 0\n20.04 1 1 0\n", 4},
        {"max.dat", dat + "3.4E38 1E19 0\n20.04 1 1 0\n", 4},
        {"ok.dat", dat + "1.8E19 1E9 0\n20.04 1 1 0\n", 0},
        {"big.duo", "DUO 0 10 0.02 10.1 295 0 0\n     10      20 3.4E38      40\n", 2},
        {"ok.duo", "DUO 0 10 0.02 10.1 295 0 0\n     10      20 1.8E19      40\n", 0},
        {"big.neu", "NEU 0 5 0.1 5.2 10 0 0\n 1    10 13.4E38 1    10\n", 2},
        {"ok.neu", "NEU 0 5 0.1 5.2 10 0 0\n 1    10 11.8E19 1    10\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file_with(c.name, c.text);
        Read r = read_data(path);
        if (c.line == 0) {
            EXPECT_FALSE(r.out.stopped) << r.out.message;
            continue;
        }
        ASSERT_TRUE(r.out.stopped);
        EXPECT_EQ(r.out.message, " Error reading data file");
        ASSERT_GE(r.out.lines.size(), 3U);
        const size_t n = r.out.lines.size();
        // The reason is printed just before the line that gives the place.
        EXPECT_NE(r.out.lines[n - 3].find(" is too large: its square is beyond single precision"), std::string::npos)
            << r.out.lines[n - 3];
        EXPECT_EQ(r.out.lines[n - 2], "  Error in line" + FMT_I(c.line, 6) + " of file " + path);
    }
}

// Squares that fit one by one can still add up beyond single precision:
// ten counts of 1.5E19 with a standard deviation of 1 (2.25E38 each); with
// counting statistics (a variance of the count) they add up to 1.5E20.
TEST(DataFile, CountsWhoseWeightedSquaresAddUpBeyondSinglePrecisionAreRefused) {
    std::string t = "title\nDAT 0 20 0.02 21 295 0 0\n";
    for (int i = 0; i < 10; ++i) t += std::to_string(20 + 0.02 * i) + " 1.5E19 1 0\n";
    const std::string path = file_with("sum.dat", t);
    Read r = read_data(path);
    ASSERT_TRUE(r.out.stopped);
    EXPECT_EQ(r.out.message, " Error reading data file");
    ASSERT_GE(r.out.lines.size(), 2U);
    // The sum belongs to the whole file, so this message names the file but no line.
    EXPECT_EQ(r.out.lines[r.out.lines.size() - 2],
              "  The counts of data file " + path +
                  " are too large: the sum of their weighted squares is beyond single precision");
    std::string d = "DUO 0 10 0.02 10.18 295 0 0\n";
    // Each count fills its seven columns; the break after the eighth leaves two for the second
    // line, which the newline added below completes.
    for (int i = 0; i < 10; ++i) d += std::string(" 1.5E19") + (i % 8 == 7 ? "\n" : " ");
    Read ok = read_text("sum.duo", d + "\n");
    EXPECT_FALSE(ok.out.stopped) << ok.out.message;
    EXPECT_EQ(ok.p->IZAHL, 10);
}
