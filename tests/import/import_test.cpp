// korvan-import: instrument files converted and read back by korvan's own
// DAT reader, point for point against the points xylib gives.
#include <gtest/gtest.h>
#include <xylib/xylib.h>

#include <cmath>
#include <limits>
#include <optional>

#include "import_testutil.h"
#include "xylib_leaks.h"

using namespace import_test;

namespace {

// Three parallel vectors: element i here is point i + 1 in the reader's arrays, which count from
// 1. gew holds the squared sigma, not the sigma. All are float, the type the reader gives, so that
// they can be compared without a tolerance.
struct Expected {
    std::vector<float> x, y, gew;
};

// The points of block BLOCK (from 0) straight from xylib: columns XC, YC and
// SC (0: sigma from the counts), cut to LO..HI and to angles above 0.
Expected from_xylib(const std::string& file, int block, int xc, int yc, int sc, double lo, double hi) {
    // The block and its columns belong to the data set, so ds has to stay in scope for as long as
    // b is used; only plain numbers leave the function.
    std::unique_ptr<xylib::DataSet> ds(xylib::load_file(file));
    const xylib::Block* b = ds->get_block(block);
    // The length comes from the counts column because an xylib column that is generated from a
    // start and a step may report -1, for unlimited.
    const int n = b->get_column(yc).get_point_count();
    Expected e;
    for (int i = 0; i < n; ++i) {
        const double x = b->get_column(xc).get_value(i);
        if (x < lo || x > hi || x <= 0) continue;
        const double y = b->get_column(yc).get_value(i);
        // xylib's column 0 is the point index, so 0 is free to mean "no sigma column". A count of
        // 100 gives 10, a count of -4 gives 2, and a count of 0 gives 1, which keeps the squared
        // value above zero.
        double s = sc ? b->get_column(sc).get_value(i) : (y == 0 ? 1.0 : std::sqrt(std::fabs(y)));
        // Narrowed before it is squared: squaring in double and rounding afterwards can differ in
        // the last bit, and the comparison with GEW is exact.
        const float sf = static_cast<float>(s);
        e.x.push_back(static_cast<float>(x));
        e.y.push_back(static_cast<float>(y));
        e.gew.push_back(sf * sf);
    }
    return e;
}

// Being void, this may use ASSERT, but a failed ASSERT leaves only this function; the calling test
// goes on to its next line. The size check comes first so that the loop stays within the points
// that were read.
void expect_same_points(const DatRead& r, const Expected& e) {
    ASSERT_FALSE(r.stopped) << r.message << "\n" << r.screen;
    ASSERT_EQ(r.IZAHL, static_cast<int32_t>(e.x.size()));
    int bad = 0;
    // Reporting ends after five differing points, so that a shifted file does not print thousands
    // of lines.
    for (size_t i = 0; i < e.x.size() && bad < 5; ++i) {
        const int32_t k = static_cast<int32_t>(i + 1);
        // Plain inequality on purpose: the written text must bring back the identical float. A NaN
        // on either side counts as a difference, and the background has to be zero throughout.
        if ((*r.THE)(k) != e.x[i] || (*r.OBS)(k) != e.y[i] || (*r.GEW)(k) != e.gew[i] || (*r.BAC)(k) != 0.0F) {
            ++bad;
            ADD_FAILURE() << "point " << k << ": read " << (*r.THE)(k) << " " << (*r.OBS)(k) << " " << (*r.GEW)(k)
                          << " " << (*r.BAC)(k) << ", expected " << e.x[i] << " " << e.y[i] << " " << e.gew[i]
                          << " 0";
        }
    }
}

// One conversion and what it must give. block counts from 0 but the --block option from 1, so
// "--block 3" goes with block 2; columns count from 1 in both. lo and hi have to repeat any
// --range in options, and temp any -T.
struct Case {
    const char* file;
    std::vector<std::string> options;
    int block, xc, yc, sc;
    double lo, hi;
    float temp;
    bool normalised = false;
};

// Found by googletest through the namespace of Case; without it a failing case would be printed as
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

class InstrumentFile : public ::testing::TestWithParam<Case> {};

}  // namespace

// The points travel two ways and must meet: through korvan-import, the DAT file and korvan's
// reader, and straight through from_xylib. A failed conversion ends the test before a DAT file is
// looked for.
TEST_P(InstrumentFile, ConvertedAndReadBackWithTheSamePoints) {
    KORVAN_NEEDS_REALDATA();
    const Case& c = GetParam();
    fs::path d = scratch("roundtrip");
    std::vector<std::string> args = c.options;
    args.push_back(instrument(c.file));
    args.push_back("out.dat");
    Outcome run = run_import(d, args);
    ASSERT_EQ(run.status, 0) << run.err;
    // Normalised counts (the D1A file's) are warned about; others pass in silence.
    if (c.normalised)
        EXPECT_EQ(run.err.rfind("korvan-import: warning: " + instrument(c.file) + ": the counts are not whole numbers", 0),
                  0U)
            << run.err;
    else
        EXPECT_EQ(run.err, "");
    DatRead r = read_dat((d / "out.dat").string());
    Expected e = from_xylib(instrument(c.file), c.block, c.xc, c.yc, c.sc, c.lo, c.hi);
    // Two empty point lists would agree with each other, and front() and back() below need at
    // least one element.
    ASSERT_FALSE(e.x.empty());
    expect_same_points(r, e);
    EXPECT_EQ(r.TEMP, c.temp);
    // STEP is checked as the mean spacing, the span divided by the number of intervals: three
    // points from 10 to 10.04 give 0.02.
    EXPECT_NEAR(r.STEP, (e.x.back() - e.x.front()) / static_cast<float>(e.x.size() - 1), 1e-6);
}

// As -ALL..ALL it switches the range cut off; the cut at angle 0 still applies.
constexpr double ALL = std::numeric_limits<double>::infinity();

// The D1A5.dat case with the range from -5 checks that asking for negative angles does not bring
// them back: from_xylib drops them whatever lo is.
INSTANTIATE_TEST_SUITE_P(
    RealData, InstrumentFile,
    ::testing::Values(Case{"BT86.raw", {}, 0, 1, 2, 0, -ALL, ALL, 295.0F},
                      Case{"BT86_.UXD", {"--range", "10,30"}, 0, 1, 2, 0, 10, 30, 295.0F},
                      Case{"empyrean.xrdml", {"-T", "300"}, 0, 1, 2, 0, -ALL, ALL, 300.0F},
                      // The measured angles, the counts and their own standard uncertainties.
                      Case{"1517474.cif", {}, 0, 2, 3, 4, -ALL, ALL, 10.0F},
                      Case{"D1A5.dat", {"--range", "-5,100"}, 0, 1, 2, 0, -5, 100, 295.0F, true},
                      Case{"D1A5.dat", {}, 0, 1, 2, 0, -ALL, ALL, 295.0F, true},
                      Case{"format1.raw", {"--block", "3"}, 2, 1, 2, 0, -ALL, ALL, 295.0F}),
    [](const ::testing::TestParamInfo<Case>& i) {
        // The index keeps the names unique, as googletest requires: D1A5.dat is used twice and
        // becomes 4_D1A5_dat and 5_D1A5_dat.
        std::string n = std::to_string(i.index) + "_" + i.param.file;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Import, RawAndUxdOfOneMeasurementGiveTheSameCounts) {
    KORVAN_NEEDS_REALDATA();
    fs::path d = scratch("rawuxd");
    ASSERT_EQ(run_import(d, {instrument("BT86.raw"), "raw.dat"}).status, 0);
    ASSERT_EQ(run_import(d, {instrument("BT86_.UXD"), "uxd.dat"}).status, 0);
    DatRead a = read_dat((d / "raw.dat").string()), b = read_dat((d / "uxd.dat").string());
    // Both counts are pinned before the loop, which runs to a.IZAHL and reads b at the same
    // positions.
    ASSERT_EQ(a.IZAHL, 2374);
    ASSERT_EQ(b.IZAHL, 2374);
    for (int32_t k = 1; k <= a.IZAHL; ++k) {
        ASSERT_EQ((*a.OBS)(k), (*b.OBS)(k)) << k;
        // The UXD file writes its angles with four digits (10.02 for
        // 10.0165), the RAW file the exact steps.
        ASSERT_NEAR((*a.THE)(k), (*b.THE)(k), 5.1e-3) << k;
    }
}

// With an output file named, the summary goes to standard output, so the checks look in r.out.
// Each looks for a piece of text, leaving the rest of the summary free to change.
TEST(Import, SummaryGivesTheMeasurementForTheInputFile) {
    KORVAN_NEEDS_REALDATA();
    fs::path d = scratch("summary");
    Outcome r = run_import(d, {instrument("BT86.raw"), "a.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wavelengths   1.5406 and 1.54439, ratio 0.5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("anode         Cu"), std::string::npos);
    EXPECT_NE(r.out.find("step          0.0155922"), std::string::npos);
    EXPECT_NE(r.out.find("date          03/04/10 20:59:14"), std::string::npos);
    EXPECT_NE(r.out.find("  WVL> 1.5406 1.54439 0.5\n"), std::string::npos);
    // The XRDML reader gives no metadata: the wavelengths come from the file's own elements.
    r = run_import(d, {instrument("empyrean.xrdml"), "b.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wavelengths   1.5405980 and 1.5444260, ratio 0.5000"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("date          2016-11-03T11:08:45+01:00"), std::string::npos);
    // A neutron CIF: one wavelength, the temperature of the measurement.
    r = run_import(d, {instrument("1517474.cif"), "c.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With a single wavelength the second one and the ratio are written as 0, so the line still
    // has three numbers.
    EXPECT_NE(r.out.find("  WVL> 2.0785 0 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("temperature   10 K\n"), std::string::npos);
    EXPECT_NE(r.out.find("standard deviations: meas_intensity_total_err"), std::string::npos);
    // Angles at 0 and below are left out, and the summary says so.
    r = run_import(d, {instrument("D1A5.dat"), "e.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("101 points at 2-theta 0 or below are left out"), std::string::npos) << r.out;
}

TEST(Import, DatFileOnStandardOutputAndSummaryOnStandardError) {
    KORVAN_NEEDS_REALDATA();
    fs::path d = scratch("stdout");
    Outcome r = run_import(d, {instrument("format1.raw"), "-b", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Standard output is saved unchanged and read like any other DAT file, so a stray summary line
    // in it would show up here.
    put(d / "o.dat", r.out);
    Expected e = from_xylib(instrument("format1.raw"), 1, 1, 2, 0, -ALL, ALL);
    expect_same_points(read_dat((d / "o.dat").string()), e);
    EXPECT_NE(r.err.find("block 2 of 3"), std::string::npos) << r.err;
    // --quiet: nothing but the DAT file.
    r = run_import(d, {"-q", "-b", "2", instrument("format1.raw"), "-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Naming "-" must give the same bytes as naming no output, and -q may alter only standard
    // error.
    EXPECT_EQ(r.out, slurp(d / "o.dat"));
}

TEST(Import, InfoListsBlocksAndMetadataAndWritesNothing) {
    KORVAN_NEEDS_REALDATA();
    fs::path d = scratch("info");
    Outcome r = run_import(d, {"--info", instrument("format1.raw"), "x.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 blocks"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("block 3: 2 columns, 51 points"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ANODE_MATERIAL = Cu"), std::string::npos);
    // An output name was given, yet --info must not create it.
    EXPECT_FALSE(fs::exists(d / "x.dat"));
}

// Two columns: standard deviations from the counts (1 for a count of 0, the
// size of a negative count); three columns: the file's own.
TEST(Import, TextColumns) {
    fs::path d = scratch("text");
    put(d / "two.xy", "# 2theta counts\n10.0 100\n10.02 0\n10.04 2.25\n10.06 -4\n");
    put(d / "three.xy", "10.0 100 7\n10.02 0 0.5\n10.04 2.25 3\n");
    Outcome r = run_import(d, {"two.xy", "two.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    DatRead a = read_dat((d / "two.dat").string());
    ASSERT_FALSE(a.stopped) << a.message;
    ASSERT_EQ(a.IZAHL, 4);
    // Squared sigmas of the four rows: 100 from the count 100, 1 from the count 0, 2.25 from 2.25,
    // and 4 from -4.
    const float gew2[] = {100.0F, 1.0F, 2.25F, 4.0F};
    for (int32_t k = 1; k <= 4; ++k) EXPECT_FLOAT_EQ((*a.GEW)(k), gew2[k - 1]) << k;
    EXPECT_EQ((*a.THE)(2), 10.02F);
    // Only the sigma uses the size of a negative count; the count itself keeps its sign.
    EXPECT_EQ((*a.OBS)(4), -4.0F);
    r = run_import(d, {"three.xy", "three.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    DatRead b = read_dat((d / "three.dat").string());
    ASSERT_EQ(b.IZAHL, 3);
    // The third column is sigma, so it arrives squared: 7, 0.5 and 3 become 49, 0.25 and 9.
    const float gew3[] = {49.0F, 0.25F, 9.0F};
    for (int32_t k = 1; k <= 3; ++k) EXPECT_FLOAT_EQ((*b.GEW)(k), gew3[k - 1]) << k;
    // Three columns read as two when asked.
    r = run_import(d, {"--columns", "1,2", "three.xy", "three2.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    DatRead c = read_dat((d / "three2.dat").string());
    // 100 comes from the count; had the third column still been used, this would be 49.
    EXPECT_FLOAT_EQ((*c.GEW)(1), 100.0F);
}

// A title that would read as a header line (its first field starts with a
// format tag) is kept a title.
TEST(Import, TitleIsReadAsTitle) {
    fs::path d = scratch("title");
    put(d / "p.xy", "10 5\n11 6\n");
    // The last title has leading blanks and ends in a backslash, which must not disturb the lines
    // after it; the count of two points shows that no data row was lost.
    for (const std::string t : {"DATA of sample 7 0 1 2 3 4 5 6", "neutrons 1 2 3 4 5 6 7", "  plain \\"}) {
        Outcome r = run_import(d, {"--title", t, "p.xy", "p.dat"});
        ASSERT_EQ(r.status, 0) << r.err;
        DatRead a = read_dat((d / "p.dat").string());
        ASSERT_FALSE(a.stopped) << t << ": " << a.message;
        EXPECT_EQ(a.IZAHL, 2) << t;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        EXPECT_EQ(a.screen.rfind("  Title: ", 0), 0U) << t << "\n" << a.screen;
    }
}

namespace {

// what also becomes the test's name, so it has to stay unique once its other characters are turned
// into underscores: "no block" and "no-block" would collide.
struct Failure {
    const char* what;
    std::vector<std::string> args;
    const char* file_named;  // the message names this file
    const char* says;        // and says this
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.what; }

class Fails : public ::testing::TestWithParam<Failure> {};

}  // namespace

// Status 1 means a conversion that failed; wrong usage gives 2, see CommandLine. Every case gets
// all the input files in its own folder and picks one by its arguments.
TEST_P(Fails, WithAMessageNamingTheFileAndNoOutput) {
    const Failure& f = GetParam();
    // Only the cases that use the instrument file are skipped without the measured data; the
    // others run anywhere.
    for (const auto& a : f.args)
        if (a == "FORMAT1") KORVAN_NEEDS_REALDATA();
    fs::path d = scratch("fails");
    put(d / "empty.xy", "");
    // The length is given because the text holds a NUL byte, at which a plain C string would end.
    put(d / "garbage.bin", std::string("\x01\x02\x03 no numbers here\x00\x7f", 22));
    put(d / "down.xy", "30 5\n29.9 6\n29.8 7\n");
    put(d / "flat.xy", "30 5\n30 6\n");
    // The values increase, so the order rule is met; 4095 is what cannot be an angle.
    put(d / "channels.xy", "1 5\n2 6\n4095 7\n");
    // The spacings also decrease, but the message expected is the one about 2-theta, so the kind
    // of axis has to be reported ahead of the order.
    put(d / "dspacing.cif",
        "data_x\n_diffrn_radiation_wavelength 1.5\nloop_\n_pd_proc_d_spacing\n_pd_meas_intensity_total\n"
        "3.0 10\n2.9 11\n2.8 12\n");
    put(d / "nan.xy", "10 5\n11 nan\n");
    // A valid file, so that a case using it fails through its options or its output path alone.
    put(d / "ok.xy", "10 5\n11 6\n12 7\n");
    // FORMAT1 stands for the three-block instrument file.
    auto real = [](const std::string& a) { return a == "FORMAT1" ? instrument("format1.raw") : a; };
    std::vector<std::string> args;
    for (const auto& a : f.args) args.push_back(real(a));
    Outcome r = run_import(d, args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("korvan-import: " + real(f.file_named)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(f.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d / "out.dat"));
    // A failed run must not leave a temporary file beside the output either.
    for (auto& e : fs::directory_iterator(d))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Errors, Fails,
    ::testing::Values(Failure{"missing", {"nofile.raw", "out.dat"}, "nofile.raw", "no such file"},
                      Failure{"empty", {"empty.xy", "out.dat"}, "empty.xy", "cannot be read"},
                      Failure{"unreadable", {"garbage.bin", "out.dat"}, "garbage.bin", "cannot be read"},
                      Failure{"wrong format", {"-f", "bruker_raw", "ok.xy", "out.dat"}, "ok.xy", "cannot be read"},
                      Failure{"decreasing", {"down.xy", "out.dat"}, "down.xy", "not increasing"},
                      Failure{"repeated angle", {"flat.xy", "out.dat"}, "flat.xy", "not increasing"},
                      Failure{"channels", {"channels.xy", "out.dat"}, "channels.xy", "not 2-theta in degrees"},
                      Failure{"d-spacing", {"dspacing.cif", "out.dat"}, "dspacing.cif", "not 2-theta in degrees"},
                      Failure{"not a number", {"nan.xy", "out.dat"}, "nan.xy", "point 2 is not a number"},
                      Failure{"empty range", {"-r", "50,60", "ok.xy", "out.dat"}, "ok.xy",
                              "no points in the 2-theta range 50 to 60"},
                      Failure{"blocks", {"FORMAT1", "out.dat"}, "FORMAT1", "holds 3 blocks; choose one with --block"},
                      Failure{"no block", {"-b", "4", "FORMAT1", "out.dat"}, "FORMAT1", "has no block 4"},
                      Failure{"no column", {"-c", "1,3", "ok.xy", "out.dat"}, "ok.xy", "has no column 3"},
                      Failure{"folder", {"ok.xy", "nofolder/out.dat"}, "nofolder/out.dat", "cannot be written"}),
    [](const ::testing::TestParamInfo<Failure>& i) {
        std::string n = i.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The same file under its own name, another spelling and a symbolic link: comparing the names as
// text would catch only the first.
TEST(Import, NeverOverwritesItsInput) {
    fs::path d = scratch("self");
    put(d / "p.xy", "10 5\n11 6\n");
    fs::create_symlink("p.xy", d / "link.xy");
    for (const std::string out : {"p.xy", "./p.xy", "link.xy"}) {
        Outcome r = run_import(d, {"p.xy", out});
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_NE(r.err.find("is the instrument file itself"), std::string::npos) << r.err;
        EXPECT_EQ(slurp(d / "p.xy"), "10 5\n11 6\n");
    }
}

TEST(Import, FailedConversionLeavesAnExistingDatFileAsItWas) {
    fs::path d = scratch("keep");
    put(d / "p.xy", "10 5\n11 6\n");
    put(d / "old.dat", "old contents\n");
    // The points lie at 10 and 11, so the range 20 to 30 is empty and the run fails after a valid
    // output name was given.
    Outcome r = run_import(d, {"-r", "20,30", "p.xy", "old.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(d / "old.dat"), "old contents\n");
    // The same output name now succeeds, which shows that the file was kept because of the failure
    // and not because existing files are refused.
    r = run_import(d, {"p.xy", "old.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_dat((d / "old.dat").string()).IZAHL, 2);
}

TEST(Import, CommandLine) {
    fs::path d = scratch("usage");
    Outcome r = run_import(d, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: korvan-import", 0), 0U);
    struct Bad {
        std::vector<std::string> args;
        const char* says;
    };
    // No file "a" exists in the folder, so these arguments have to be rejected before the input is
    // looked for; otherwise the status would be 1. In the last case -3 must be taken as the value
    // of -T, not as an option.
    for (const Bad& b : {Bad{{}, "no instrument file given"}, Bad{{"--bogus", "a"}, "unknown option --bogus"},
                         Bad{{"-r", "30,20", "a"}, "the minimum is above the maximum"},
                         Bad{{"-r", "x,20", "a"}, "wants a number"}, Bad{{"-b", "0", "a"}, "whole number from 1"},
                         Bad{{"-b"}, "-b wants a value"}, Bad{{"a", "b", "c"}, "more than"},
                         Bad{{"-c", "1", "a"}, "X,Y or X,Y,S"}, Bad{{"-T", "-3", "a"}, "kelvin"}}) {
        r = run_import(d, b.args);
        EXPECT_EQ(r.status, 2) << b.says;
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    }
}
