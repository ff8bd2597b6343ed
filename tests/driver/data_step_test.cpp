// The measured pattern, the background file and the calibration as a run
// prints them: INPUT files naming small data files of each format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"

using namespace korvan_test;

namespace {

// Settings that differ between the tests. The defaults give one silicon phase, background
// coefficients in the INPUT file itself and no calibration, so a test sets just the fields it is
// about.
struct Input {
    int ibac = 0;
    int ieich = 0;
    std::string dat = "p.dat";
    std::string bac = "bg.bac";
    std::string scl = "s.scl";
    // First two numbers of the THE line. With 0 0 the points near 20 degrees still enter the run;
    // the failure test sets 30 40 to shut them out.
    std::string range = "0 0";
    bool two_phases = false;
    // Takes precedence over two_phases: when it is set, both phases are written whatever
    // two_phases says.
    bool silicon_first = false;  // the quartz phase comes last
    int ihkl = 0;
    int ifis = 0;
};

// The cell of 5.4 is deliberately unlike the 5.43103 of the silicon standard, so a test can tell a
// replaced cell from one left alone. The sixteen zeros of PAR keep the phase's parameters fixed.
const char* PHASE_SI =
    "PHS> Si F 11 0 0 1000\n"
    "INT> si.int\n"
    "MET> 5.4 5.4 5.4 90 90 90\n"
    "PRO> 0 0 0\n"
    "HWB> 0.01 -0.005 0.006\n"
    "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

// A hexagonal cell, which makes this the phase that the silicon standard must refuse when it
// stands last.
const char* PHASE_QZ =
    "PHS> Qz P 9 0 0 1000\n"
    "INT> qz.int\n"
    "MET> 4.913 4.913 5.405 90 90 120\n"
    "PRO> 0 0 0\n"
    "HWB> 0.01 -0.005 0.006\n"
    "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

// No reflections are generated and nothing is refined: the run is about the data.
std::string input_file(const Input& in) {
    std::string t = "TIT> Data step\n";
    t += "COD> 3 1 " + std::to_string(in.ihkl) + " 0 0 " + std::to_string(in.ibac) + " " + std::to_string(in.ieich) +
         " " + std::to_string(in.ifis) + " 0\n";
    t += "FIT> 10 0.1 1 1 1 1 1 1 1 1\n";
    t += "DAT> " + in.dat + "\n";
    // The BAC line has two forms that must agree with ibac in the COD line: six coefficients for
    // 0, otherwise the name of a background file.
    if (in.ibac == 0) {
        t += "BAC> 100 0 0 0 0 0\n";
    } else {
        t += "BAC> " + in.bac + "\n";
    }
    // Only ieich 1 names a scale file. The silicon standard, ieich 2, needs no line of its own and
    // works on the last phase.
    if (in.ieich == 1) t += "SCL> " + in.scl + "\n";
    t += "WVL> 1.5406 1.5444 0.5\n";
    t += "THE> " + in.range + " 0 0 0\n";
    t += "COR> 3 0 0 0\n";
    t += "GLB> 0 0 0 0 0 0 0 0 0 0\n";
    // The order of the phases matters because the silicon standard acts on the last one: here
    // quartz ends the file, below it is silicon.
    if (in.silicon_first) {
        t += PHASE_SI;
        t += PHASE_QZ;
        return t;
    }
    if (in.two_phases) t += PHASE_QZ;
    t += PHASE_SI;
    return t;
}

// The N lines that follow the line FIRST of the run's output (FIRST included).
std::vector<std::string> block(const std::string& out, const std::string& first, size_t n) {
    // Stops at the first match and gives an empty vector if there is none. The line before FIRST
    // is put in front, so the result holds up to N + 1 lines, fewer if the output ends early or
    // FIRST is its first line.
    std::vector<std::string> l = lines_of(out);
    for (size_t i = 0; i < l.size(); ++i) {
        if (l[i] == first) {
            std::vector<std::string> b(l.begin() + static_cast<long>(i),
                                       l.begin() + static_cast<long>(std::min(l.size(), i + n)));
            if (i > 0) b.insert(b.begin(), l[i - 1]);
            return b;
        }
    }
    return {};
}

struct DataRun {
    std::filesystem::path dir;
    RunResult r;
};

// Writes the INPUT file and the data files before the run starts, since the INPUT refers to them
// by bare name. The directory is returned so that a test can read what the run wrote there.
DataRun run(const std::string& name, const Input& in, const std::vector<std::pair<std::string, std::string>>& files) {
    DataRun x;
    x.dir = scratch_dir("data_" + name);
    write_file(x.dir / "d.inp", input_file(in));
    for (const auto& [f, text] : files) write_file(x.dir / f, text);
    x.r = run_korvan(x.dir, {"d.inp"});
    return x;
}

}  // namespace

// What the data step itself prints for each kind of file: a blank line, its
// heading and the file's name, then the reader's own lines (pinned by the
// readers' tests; here only that they follow, beginning as they should).
TEST(DataStep, EachFileGetsItsHeadingItsNameAndThenItsReader) {
    struct Case {
        const char* name;
        Input in;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> heading;  // from the blank line on
        const char* reader_starts;         // the reader's first line begins so
    };
    // Lets a table entry change a field or two of a default Input inside the initializer.
    auto with = [](auto set) {
        Input in;
        set(in);
        return in;
    };
    const std::string dat3 = "DAT 1 20 0.02 20.04 295.0 0 0\n20.00 100 10 5\n20.02 110 10 5\n20.04 120 10 5\n";
    // Each entry supplies all the files its INPUT names; the bac and scl cases therefore need a
    // valid pattern, dat3, beside the file they are about.
    const Case cases[] = {
        {"dat", Input{},
         {{"p.dat", "Pattern A\n\nDAT 1 20.00 0.02 20.08 295.0 0 0\n"
                    "20.00 100 10 5\n20.02 110 10 5\n20.04 120 10 5\n20.06 130 10 5\n20.08 140 10 5\n"}},
         {"", "  Diffraction data:", "  Data file: p.dat"},
         "  Title: Pattern A"},
        {"duo", with([](Input& in) { in.dat = "p.duo"; in.range = "11 12"; }),
         {{"p.duo", "DUO 0 10 0.5 17.5 77.0 0 0\n"
                    "      1       2       3       4       5       6       7       8\n"}},
         {"", "  Diffraction data:", "  Data file: p.duo"},
         "  stepwidth =      .500000"},
        {"neu", with([](Input& in) { in.dat = "p.neu"; }),
         {{"p.neu", "Neutron pattern\nNEU 0 5 0.1 6.1 1.5 0 0\n"
                    " 4   100 0   100 4     0 2    50 1    10 1    10 1    10 1    10 1    10 1    10\n"
                    " 1     7 3    30\n"}},
         {"", "  Diffraction data:", "  Data file: p.neu"},
         "  Title: Neutron pattern"},
        {"bac", with([](Input& in) { in.ibac = 1; }),
         {{"p.dat", dat3}, {"bg.bac", "Background points\n10 100\n30 300\nexcluded regions\n20.01 20.03\n"}},
         {"", "  Background data:", "  Data file: bg.bac"},
         "  Title: Background points"},
        {"scl", with([](Input& in) { in.ieich = 1; }),
         {{"p.dat", dat3}, {"s.scl", "Standard\n28.44 28.40\n47.30 47.25\n"}},
         {"", "  Scale file: s.scl"},
         "  Number of reflections =    2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataRun x = run(c.name, c.in, c.files);
        EXPECT_EQ(x.r.status, 0) << x.r.out;
        // heading[0] is the blank line, so the search is for heading[1]. For dat, three lines from
        // there plus the blank one make four: the three of the heading and the reader's first.
        const std::vector<std::string> b = block(x.r.out, c.heading[1], c.heading.size());
        // Must stop the case here: a heading that was not found gives an empty block, and the
        // end() - 1 and back() below need at least one element.
        ASSERT_EQ(b.size(), c.heading.size() + 1) << x.r.out;
        EXPECT_EQ(std::vector<std::string>(b.begin(), b.end() - 1), c.heading) << x.r.out;
        EXPECT_EQ(b.back().rfind(c.reader_starts, 0), 0U) << b.back();
    }
}

TEST(DataStep, BackgroundFileOutOfOrderStopsTheRun) {
    Input in;
    in.ibac = 1;
    DataRun x = run("bacorder", in, {{"p.dat", "DAT 1 20 0.02 20.04 295.0 0 0\n20.00 100 10 5\n"},
                                 {"bg.bac", "Background points\n30 300\n10 100\n"}});
    EXPECT_EQ(x.r.status, 1);
    std::vector<std::string> l = lines_of(x.r.out);
    ASSERT_FALSE(l.empty());
    // The second point, at 10 degrees, follows one at 30. Being the last line, the message also
    // shows that nothing is printed after the stop.
    EXPECT_EQ(l.back(), " Background point  2 lies below the point before it in file bg.bac (points must ascend in 2theta)");
}

TEST(DataStep, SiliconStandardReplacesTheLastPhasesCell) {
    Input in;
    in.ieich = 2;
    in.two_phases = true;
    DataRun x = run("si", in, {{"p.dat", "DAT 1 20 0.02 20.04 295.0 0 0\n20.00 100 10 5\n20.02 110 10 5\n"}});
    std::vector<std::string> want = {
        "",
        "  Scaling on Silicon pattern:",
        "  Lattice constant at  295.0 K =   5.43103",
    };
    EXPECT_EQ(block(x.r.out, "  Scaling on Silicon pattern:", 2), want) << x.r.out;
    // The updated INPUT file carries the silicon cell for the last phase only.
    std::vector<std::string> met;
    // The run rewrites d.inp in place, so this reads the updated file; the MET lines come in phase
    // order, quartz first.
    for (const std::string& l : lines_of(read_file(x.dir / "d.inp")))
        if (l.rfind("MET>", 0) == 0) met.push_back(l);
    ASSERT_EQ(met.size(), 2U) << x.r.out;
    EXPECT_NE(met[0].find("4.913"), std::string::npos) << met[0];
    EXPECT_NE(met[1].find("5.43103   5.43103   5.43103"), std::string::npos) << met[1];
}

TEST(DataStep, FailuresEndTheRunWithTheirMessage) {
    struct Case {
        const char* name;
        std::string data;
        std::string last;
    };
    // An empty data string means that p.dat is not written at all. The range of 30 to 40 is common
    // to all cases but decides only the last, whose single point lies at 20.
    std::vector<Case> cases = {
        {"missing", "", " Cannot open data file"},
        {"no header", "just a title\n", " Data file is empty"},
        {"bad record", "DAT 1 20 0.02 20.04 295.0 0 0\n20.00 100 ten 5\n", " Error reading data file"},
        {"nothing in range", "DAT 1 20 0.02 20.04 295.0 0 0\n20.00 100 10 5\n",
         " No data point between 2theta =   30.0000 and   40.0000 in data file p.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Input in;
        in.range = "30 40";
        std::vector<std::pair<std::string, std::string>> files;
        if (!c.data.empty()) files.emplace_back("p.dat", c.data);
        DataRun x = run("fail", in, files);
        EXPECT_EQ(x.r.status, 1);
        std::vector<std::string> l = lines_of(x.r.out);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l.back(), c.last) << x.r.out;
    }
}

TEST(DataStep, SiliconStandardOnANonCubicPhaseStops) {
    // Silicon's cell would turn the hexagonal phase into one with a = 5.43
    // and 90 degrees, which the next run refuses: the run stops at once.
    Input in;
    in.ieich = 2;
    in.silicon_first = true;
    DataRun x = run("sihex", in, {{"p.dat", "DAT 1 20 0.02 20.04 295.0 0 0\n20.00 100 10 5\n20.02 110 10 5\n"}});
    std::vector<std::string> l = lines_of(x.r.out);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), " Silicon standard: the last phase, 2 (Qz), is not cubic") << x.r.out;
    // The refusal has to come before the new cell is reported, and before the run gets as far as
    // writing d.bak.
    EXPECT_EQ(x.r.out.find("Lattice constant at"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(x.dir / "d.bak"));
}

TEST(DataStep, ReflectionsSpanTheCalibratedRange) {
    // Measured 29 to 35 degrees, calibrated by -2 degrees to 27 to 33: the
    // silicon 111 reflection near 28.4 lies inside the calibrated range only.
    std::string dat = "DAT 1 29 0.05 35 295.0 0 0\n";
    // 121 points, the last at 29 + 0.05 * 120 = 35, matching the end given in the header.
    for (int i = 0; i <= 120; ++i) dat += std::to_string(29.0 + 0.05 * i) + " 100 10 5\n";
    Input in;
    in.ieich = 1;
    in.ifis = 1;
    in.ihkl = 1;
    // The one pair in the scale file, 27.0 for a measured 29.0, gives the shift of -2 degrees.
    DataRun x = run("sclrange", in, {{"p.dat", dat}, {"s.scl", "Standard\n27.0 29.0\n"}});
    const std::string si = read_file(x.dir / "si.int");
    std::vector<std::string> l = lines_of(si);
    // With a = 5.4 the 111 lines fall at about 28.61 and 28.68 degrees for the two wavelengths,
    // and 200 follows at about 33.15, just past the calibrated end of 33. The uncalibrated range
    // of 29 to 35 would lose 111 and take in 200, so the count checks both ends.
    ASSERT_EQ(l.size(), 3U) << x.r.out;  // heading and the 111 reflection of both wavelengths
    EXPECT_NE(l[1].find("   1   1   1     8"), std::string::npos) << si;
    EXPECT_NE(l[2].find("   1   1   1     8"), std::string::npos) << si;
}
