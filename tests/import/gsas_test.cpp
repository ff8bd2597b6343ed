// korvan-import: GSAS powder data files (every record type of constant
// steps, several banks, zero counts beyond the scan) and the wavelengths of
// instrument parameter files, read back by korvan's own DAT reader against
// values worked out by hand from the records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "import_testutil.h"

using namespace import_test;

namespace {

// One field of a STD record: a 2-character count of counters (blank for
// one) and a 6-character intensity.
std::string std_field(int counters, int value) {
    char f[16];
    if (counters == 1)
        std::snprintf(f, sizeof f, "  %6d", value);
    else
        std::snprintf(f, sizeof f, "%2d%6d", counters, value);
    return f;
}

struct Point {
    double x, y, gew;  // 2-theta in degrees, count, sigma squared
};

struct GsasCase {
    const char* what;
    std::string text;
    std::vector<std::string> options;
    std::vector<Point> points;
};

void PrintTo(const GsasCase& c, std::ostream* os) { *os << c.what; }

// A laboratory STD bank with CR LF line ends, a wavelength comment, points
// of two counters and zero counts beyond both ends of the scan.
std::string std_bank() {
    const int counters[] = {1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1};
    const int values[] = {0, 0, 100, 200, 400, 1600, 9, 144, 25, 36, 49, 0};
    std::string rec1, rec2;
    for (int i = 0; i < 10; ++i) rec1 += std_field(counters[i], values[i]);
    for (int i = 10; i < 12; ++i) rec2 += std_field(counters[i], values[i]);
    rec2.resize(80, ' ');
    return "LaB6, laboratory\r\n# Mean wavelength is:     1.540593\r\n"
           "BANK 1 12 2 CONST 1000.0 2.5 0 0 STD\r\n" +
           rec1 + "\r\n" + rec2 + "\r\n";
}

std::vector<Point> std_points() {
    // Points 3 to 11 of 10.00 + 0.025 (k - 1) degrees; sigma squared is the
    // count over its counters.
    const double y[] = {100, 200, 400, 1600, 9, 144, 25, 36, 49};
    std::vector<Point> p;
    for (int i = 0; i < 9; ++i) p.push_back({(1000.0 + 2.5 * (i + 2)) / 100.0, y[i], i == 1 ? 100.0 : y[i]});
    return p;
}

// Two FXYE banks (a file of two scans).
const std::string two_banks =
    "synchrotron, two scans\n# Mean wavelength is:     0.413128\n"
    "BANK 1 2 2 CONS 50.0 0.1 0 0 FXYE\n  50.0  4.0  0.5\n  50.1  9.0  1.5\n"
    "BANK 2 3 3 CONS 60.0 0.1 0 0 FXYE\n  60.0  1.0  0.25\n  60.1  2.5  0.5\n  60.2  6.0  2.0\n";

class GsasFile : public ::testing::TestWithParam<GsasCase> {};

}  // namespace

TEST_P(GsasFile, EveryPointReadBackAsWorkedOut) {
    const GsasCase& c = GetParam();
    const fs::path d = scratch("gsas");
    put(d / "data.gsa", c.text);
    std::vector<std::string> args = c.options;
    args.push_back("data.gsa");
    args.push_back("out.dat");
    const Outcome r = run_import(d, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("GSAS powder data (gsas)"), std::string::npos) << r.out;
    const DatRead a = read_dat((d / "out.dat").string());
    ASSERT_FALSE(a.stopped) << a.message;
    ASSERT_EQ(a.IZAHL, static_cast<int32_t>(c.points.size()));
    for (size_t i = 0; i < c.points.size(); ++i) {
        const auto k = static_cast<int32_t>(i + 1);
        EXPECT_EQ((*a.THE)(k), static_cast<float>(c.points[i].x)) << k;
        EXPECT_EQ((*a.OBS)(k), static_cast<float>(c.points[i].y)) << k;
        EXPECT_FLOAT_EQ((*a.GEW)(k), static_cast<float>(c.points[i].gew)) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, GsasFile,
    ::testing::Values(
        GsasCase{"STD", std_bank(), {}, std_points()},
        // Pairs of intensity and standard deviation; a standard deviation
        // of 0 is no weight and is taken from the count (1 for 0).
        GsasCase{"ESD",
                 "ESD\nBANK 1 3 1 CONST 2000 5 0 0 ESD\n"
                 "    50.5     2.0     0.0     0.0    81.0     9.0\n",
                 {},
                 {{20.0, 50.5, 4.0}, {20.05, 0.0, 1.0}, {20.1, 81.0, 81.0}}},
        // Triples of angle (centidegrees), intensity and standard deviation
        // in fields of 8, 7 and 5 characters.
        GsasCase{"ALT",
                 "ALT\nBANK 1 2 1 CONST 3000 1 0 0 ALT\n  3000.0  12.50 0.50  3001.0   7.25 0.25\n",
                 {},
                 {{30.0, 12.5, 0.25}, {30.01, 7.25, 0.0625}}},
        // Angle and intensity a line: the standard deviation from the count.
        GsasCase{"FXY", "FXY\nBANK 1 3 3 CONST 500 1 0 0 FXY\n500.0 16\n 501.0 25\n502.0   36\n", {},
                 {{5.0, 16.0, 16.0}, {5.01, 25.0, 25.0}, {5.02, 36.0, 36.0}}},
        GsasCase{"FXYE of the second bank", two_banks, {"--block", "2"},
                 {{0.6, 1.0, 0.0625}, {0.601, 2.5, 0.25}, {0.602, 6.0, 4.0}}}),
    [](const ::testing::TestParamInfo<GsasCase>& i) {
        std::string n = i.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Gsas, SummaryGivesTheWavelengthOfTheCommentAndThePointsLeftOut) {
    const fs::path d = scratch("gsas_summary");
    put(d / "lab.gsa", std_bank());
    const Outcome r = run_import(d, {"lab.gsa", "lab.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  wavelengths   1.540593\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  points        9 of 12, 2-theta 10.05 to 10.25\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 points of zero counts at the ends of the bank (beyond the scan) are left out"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  WVL> 1.540593 0 0\n"), std::string::npos) << r.out;
    // A file of several banks asks for one.
    put(d / "two.gsa", two_banks);
    const Outcome t = run_import(d, {"two.gsa", "two.dat"});
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.err.find("holds 2 blocks; choose one with --block N"), std::string::npos) << t.err;
}

namespace {

struct Instrument {
    const char* what;
    const char* name;
    std::string text;
    const char* data;   // the data file: "lab" (bank 1, a wavelength comment) or "two" (banks 1 and 2)
    int block;          // 0: none asked for
    const char* wvl;    // the WVL line of the summary, or the message of the failure
};

void PrintTo(const Instrument& c, std::ostream* os) { *os << c.what; }

class InstrumentWavelengths : public ::testing::TestWithParam<Instrument> {};

}  // namespace

// The wavelengths of the instrument parameter file replace those of the data
// file, for the bank that is read.
TEST_P(InstrumentWavelengths, ReplaceThoseOfTheDataFile) {
    const Instrument& c = GetParam();
    const fs::path d = scratch("gsas_instrument");
    put(d / "lab.gsa", std_bank());
    put(d / "two.gsa", two_banks);
    put(d / c.name, c.text);
    std::vector<std::string> args = {"--instrument", c.name};
    if (c.block) args.insert(args.end(), {"--block", std::to_string(c.block)});
    args.insert(args.end(), {std::string(c.data) + ".gsa", "out.dat"});
    const Outcome r = run_import(d, args);
    const std::string wvl = c.wvl;
    if (wvl.rfind("WVL>", 0) == 0) {
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("  " + wvl + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string("(from ") + c.name + ")"), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("korvan-import: ") + c.name + ": " + wvl), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(d / "out.dat"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, InstrumentWavelengths,
    ::testing::Values(
        Instrument{"prm doublet", "inst.prm",
                   "            123456789012345678901234567890123456789012345678901234567890\n"
                   "INS   BANK      1\nINS   HTYPE   PXCR\n"
                   "INS  1 ICONS  1.540500  1.544300       0.0         0.0       0.990    0     0.500\n",
                   "lab", 0, "WVL> 1.5405 1.5443 0.5"},
        // The unused field left blank: six fields, the ratio last.
        Instrument{"prm of two banks", "two.prm",
                   "INS   BANK      2\n"
                   "INS  1 ICONS 0.4131280    0.0000    0.0000               0.990    0     0.500\n"
                   "INS  2 ICONS 0.4959000    0.0000    0.0000               0.990    0     0.500\n",
                   "two", 2, "WVL> 0.4959 0 0"},
        Instrument{"instprm neutrons", "d1a.instprm", "#GSAS-II instrument parameter file\nType:PNC\nLam:1.909\nZero:0.0\n",
                   "lab", 0, "WVL> 1.909 0 0"},
        Instrument{"instprm doublet", "cu.instprm",
                   "Type:PXC\nLam1:1.540500\nLam2:1.544300\nI(L2)/I(L1):0.5\nPolariz.:0.7\n", "lab", 0,
                   "WVL> 1.5405 1.5443 0.5"},
        Instrument{"prm of another bank", "other.prm",
                   "INS  1 ICONS  1.540500\nINS  3 ICONS  1.540500\n", "two", 2,
                   "has no ICONS record for bank 2 (it has them for banks 1, 3)"},
        Instrument{"no wavelength", "none.instprm", "Type:PXC\nZero:0.0\n", "lab", 0, "holds no wavelength"},
        Instrument{"bad wavelength", "bad.instprm", "Type:PXC\nLam:-1\n", "lab", 0,
                   "line 2: Lam is \"-1\", not a wavelength above 0"}),
    [](const ::testing::TestParamInfo<Instrument>& i) {
        std::string n = i.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Gsas, BadRecordsAreRefusedNamingTheLine) {
    const fs::path d = scratch("gsas_bad");
    struct Bad {
        std::string text;
        const char* says;
    };
    const Bad cases[] = {
        {"TOF\nBANK 1 10 1 RALF 1 2 3 4 ALT\n", "line 2: BANK 1 has RALF binning, of time-of-flight data"},
        {"short\nBANK 1 10 1 CONST 1000 2 0 0 STD\n       1       2\n",
         "line 3: the record ends before point 10; BANK 1 gives 10 points, 10 a STD record"},
        {"letters\nBANK 1 2 1 CONST 1000 2 0 0 ESD\n     1.0     1.0     abc     1.0\n",
         "line 3: the intensity of point 2 is no number: \"     abc\""},
        {"few\nBANK 1 3 3 CONST 500 1 0 0 FXY\n500 1\n501 2\n", "line 2: BANK 1 gives 3 points, the file holds 2"},
        {"many\nBANK 1 1 1 CONST 500 1 0 0 FXYE\n500 1 1\n501 2 1\n",
         "line 4: BANK 1 (line 2) has more points than the 1 its BANK line gives"},
        {"no step\nBANK 1 3 1 CONST 500 0 0 0 STD\n       1       2       3\n", "line 2: the step of BANK 1 is not above 0"},
        {"type\nBANK 1 3 1 CONST 500 1 0 0 XYZ\n", "line 2: BANK 1 has the type \"XYZ\""},
    };
    for (const Bad& b : cases) {
        put(d / "bad.gsa", b.text);
        const Outcome r = run_import(d, {"--format", "gsas", "bad.gsa", "out.dat"});
        EXPECT_EQ(r.status, 1) << b.text;
        EXPECT_NE(r.err.find(std::string("korvan-import: bad.gsa: ") + b.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(d / "out.dat"));
    }
}

// A pipe would make the reader wait for ever and /dev/zero never end: only
// regular files are read, and only a regular file is replaced.
TEST(Import, FilesThatAreNotRegularAreRefusedBeforeReading) {
    const fs::path d = scratch("special");
    put(d / "p.xy", "10 5\n11 6\n");
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {{{"fifo", "out.dat"}, "korvan-import: fifo: is not a regular file"},
                          {{"/dev/zero", "out.dat"}, "korvan-import: /dev/zero: is not a regular file"},
                          {{"--instrument", "fifo", "p.xy", "out.dat"}, "korvan-import: fifo: is not a regular file"},
                          {{"p.xy", "fifo"}, "korvan-import: fifo: is not a regular file; it is not replaced"}};
    for (const Case& c : cases) {
        const Outcome r = run_import(d, c.args);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(d / "out.dat"));
    }
    struct stat st {};
    ASSERT_EQ(::stat((d / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Rows the text reader passes over, and counts below 0, are named by their
// lines.
TEST(Import, WarnsOfLinesLeftOutAndCountsBelowZero) {
    const fs::path d = scratch("rows");
    put(d / "p.xy", "# scan\n2theta counts\n20.00 100\n20.02 abc\n20.04 120\n20.06 -5\n\nfoo bar\n20.10 -1\n");
    const Outcome r = run_import(d, {"-q", "p.xy", "p.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("korvan-import: warning: p.xy: 2 lines are no row of numbers and left out: lines 4, 8\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("korvan-import: warning: p.xy: 2 counts are below 0, the first at 2-theta 20.06 (point 3, "
                         "line 6)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_dat((d / "p.dat").string()).IZAHL, 4);
}
