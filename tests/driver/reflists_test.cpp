// Whole runs: reflections of every phase, the intensity file of each phase
// carried from run to run, the hkl file and the names of output files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/rundata.h"
#include "driver/steps.h"
#include "testutil.h"
#include "textio/stop.h"
#include "textio/units.h"

using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

// A flat pattern from 20 to 100 degrees in steps of 0.1.
void write_pattern(const fs::path& file) {
    std::string t = "Flat pattern\nDAT 1 20.00 0.10 100.00 295.0 0 0\n";
    // The loop includes i = 800, so 801 points run up to 20.0 + 80.0 = 100.0, the end that the DAT
    // line states.
    for (int i = 0; i <= 800; ++i) t += std::to_string(20.0 + 0.1 * i) + " 100.0 10.0 100.0\n";
    write_file(file, t);
}

// Every line ends in a newline, so phase blocks can be appended directly. The tests change COD>
// only in its eighth number: 1 has the run generate reflections, 0 leaves the list to the
// intensity files. The data file is named without a folder, so flat.dat has to lie where the run
// is started.
std::string global(const std::string& cod = "3 1 0 0 0 0 0 1 0") {
    return "TIT> Reflection list test\n"
           "COD> " + cod + "\n"
           "FIT> 0 0.1 1 1 1 1 1 1 1 1\n"
           "DAT> flat.dat\n"
           "BAC> 100 0 0 0 0 0\n"
           "WVL> 1.5406 1.5444 0.5\n"
           "THE> 20 100 0 0 0\n"
           "COR> 3 0 0 0\n"
           "GLB> 1 0 0 1 0 0 0 0 0 0\n";
}

// One phase block, to be appended after global() once per phase. PHS carries name, centring and
// further numbers, of which the last is the intensity a reflection gets when no intensity file
// supplies one.
std::string phase(const std::string& phs, const std::string& intfile, const std::string& met) {
    return "PHS> " + phs + "\n"
           "INT> " + intfile + "\n"
           "MET> " + met + "\n"
           "PRO> 0 0 0\n"
           "HWB> 0.01 -0.005 0.006\n"
           "PAR> 0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1\n";
}

const std::string SI = phase("Si F 11 0 0 1000", "si.int", "5.4309 5.4309 5.4309 90 90 90");

// Splits at white space, so comparisons of records do not depend on column widths. The pieces stay
// text: ".5000" and "0.5000" would count as different.
std::vector<std::string> tokens(const std::string& line) {
    std::istringstream s(line);
    std::vector<std::string> v;
    std::string t;
    while (s >> t) v.push_back(t);
    return v;
}

// Records of a list file (after its heading lines).
std::vector<std::vector<std::string>> records(const fs::path& file, size_t skip) {
    std::vector<std::vector<std::string>> r;
    auto l = lines_of(read_file(file));
    // A file with no more than SKIP lines gives an empty list, so callers check the size before
    // they index a record.
    for (size_t i = skip; i < l.size(); ++i) r.push_back(tokens(l[i]));
    return r;
}

// Adds up the counts in the screen output, which may hold one for each phase; without any such
// line the sum is 0.
int reflections_generated(const std::string& out) {
    int n = 0;
    const std::string key = "Number of reflections : ";
    // The search resumes one character after the last hit, so it moves on to the next count.
    // std::stoi skips the leading blanks of the eight-character field and throws if no number
    // follows.
    for (size_t p = out.find(key); p != std::string::npos; p = out.find(key, p + 1))
        n += std::stoi(out.substr(p + key.size(), 8));
    return n;
}

}  // namespace

TEST(RunReflections, HklFileOfThreePhasesIsInAngleOrder) {
    auto d = scratch_dir("three");
    write_pattern(d / "flat.dat");
    write_file(d / "three.inp", global() + SI + phase("CsCl P 11 0 0 500", "cs.int", "4.12 4.12 4.12 90 90 90") +
                                    phase("Tet P 5 0 0 200", "tet.int", "4.0 4.0 6.0 90 90 90"));
    RunResult r = run_korvan(d, {"three.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(fs::exists(d / "three.hkl")) << r.out;
    auto l = lines_of(read_file(d / "three.hkl"));
    ASSERT_GE(l.size(), 3U);
    // The title is padded with blanks to 70 columns: 20 characters of text and 50 blanks.
    EXPECT_EQ(l[0], "Reflection list test" + std::string(50, ' '));
    EXPECT_EQ(l[1], "   No. Ph. Co.     2-Theta       Lopo        Fwhm        h   k   l    Mult");
    auto rec = records(d / "three.hkl", 2);
    // Ties the file to the screen output: a reflection lost or written twice while the phases are
    // merged would make the two numbers differ.
    EXPECT_EQ(static_cast<int>(rec.size()), reflections_generated(r.out));
    std::set<std::string> phases;
    double last = 0.0;
    for (size_t i = 0; i < rec.size(); ++i) {
        ASSERT_EQ(rec[i].size(), 10U);
        EXPECT_EQ(rec[i][0], std::to_string(i + 1));
        phases.insert(rec[i][1]);
        double tth = std::stod(rec[i][3]);
        // Equal angles are allowed, since different reflections can fall on the same printed
        // 2-theta; only a step backwards is an error.
        EXPECT_GE(tth, last) << "record " << i + 1;
        EXPECT_GE(tth, 20.0);
        EXPECT_LE(tth, 100.0);
        last = tth;
    }
    // Without this check the angle order would prove little, as a file with the reflections of a
    // single phase could pass it too.
    EXPECT_EQ(phases, (std::set<std::string>{"1", "2", "3"}));
    // Every phase has its intensity file, in table order with the default intensity.
    for (const char* f : {"si.int", "cs.int", "tet.int"}) EXPECT_TRUE(fs::exists(d / f)) << f;
    auto cs = records(d / "cs.int", 1);
    ASSERT_FALSE(cs.empty());
    EXPECT_EQ(cs[0][1], "1");
    // No cs.int existed before the run, so the intensity is the 500 that ends this phase's PHS
    // line, not the 1000 of the first phase.
    EXPECT_EQ(cs[0][8], "500.0000");
    EXPECT_NE(r.out.find("  Writing on file tet.int\n"), std::string::npos);
    EXPECT_NE(r.out.find("  Writing on file three.hkl\n"), std::string::npos);
}

TEST(RunReflections, IntensityFileIsCarriedToTheNextRun) {
    auto d = scratch_dir("carry");
    write_pattern(d / "flat.dat");
    write_file(d / "si.inp", global() + SI);
    RunResult r = run_korvan(d, {"si.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto l = lines_of(read_file(d / "si.int"));
    ASSERT_GE(l.size(), 3U);
    ASSERT_EQ(l[1], "   1   1     1   1   1     8   28.4426    3.8489    1000.0000       .0000  1");
    // One line is the heading; the rest are the records this run generated, the base for the
    // counts expected after the edit.
    const size_t generated = l.size() - 1;

    // A user's edit, and two records outside this run's range.
    l[1] = "   1   1     1   1   1     8   28.4426    3.8489    1234.5000      2.5000  0";
    // The 9 9 9 record goes in front although its angle is the highest, and its number repeats
    // that of the next record. The order and numbering checked at the end therefore cannot be
    // copied from this file.
    std::string text = l[0] + "\n" + "   1   1     9   9   9     8  150.0000    9.0000      77.0000      1.0000  1\n";
    for (size_t i = 1; i < l.size(); ++i) text += l[i] + "\n";
    // Likewise misplaced: the lowest angle, 10 degrees, at the end of the file and with a number
    // out of sequence.
    text += "  99   2     7   7   7     8   10.0000    8.0000      66.0000       .5000  0\n";
    write_file(d / "si.int", text);

    r = run_korvan(d, {"si.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string count = std::to_string(generated + 2);
    // Pads to four columns, as for "  42". The subtraction is unsigned, so this works for counts
    // of up to four digits only.
    count = std::string(4 - count.size(), ' ') + count;  // I4
    EXPECT_NE(r.out.find("  Reflection data:\n  Data file: si.int\n  Number of reflections = " + count + "\n\n"),
              std::string::npos)
        << r.out;
    // The listing shows the record as it was read, with the edited sigma of 2.5000 still in it.
    EXPECT_NE(r.out.find("   1   1     1   1   1     8   28.4426    3.8489    1234.5000      2.5000  0"),
              std::string::npos);

    auto rec = records(d / "si.int", 1);
    ASSERT_EQ(rec.size(), generated + 2);
    // At 10 degrees it is now first and its number goes from 99 to 1, while intensity, sigma and
    // the last column are kept.
    EXPECT_EQ(rec.front(), tokens("   1   2     7   7   7     8   10.0000    8.0000      66.0000       .5000  0"));
    // For a reflection inside the range the edited intensity and the 0 in the last column survive,
    // but sigma is written as .0000 again.
    EXPECT_EQ(rec[1], tokens("   2   1     1   1   1     8   28.4426    3.8489    1234.5000       .0000  0"));
    EXPECT_EQ(rec.back(), tokens(std::to_string(generated + 2) +
                                 "   1     9   9   9     8  150.0000    9.0000      77.0000      1.0000  1"));
}

TEST(RunReflections, IntensityFileOfTheWrongKindStopsTheRun) {
    auto d = scratch_dir("wrongkind");
    write_pattern(d / "flat.dat");
    write_file(d / "si.inp", global() + SI);
    // Records with a satellite order, for a phase that is not modulated.
    const std::string bad = " No. Co.     h   k   l   n  Mult   2-Theta     Lopo     Intensity      sigma   R\n"
                            "   1   1     1   1   1   0     8   28.4426    3.8489    1000.0000       .0000  1\n"
                            "   2   1     0   0   2   0     6   32.9591    2.8200    1000.0000       .0000  1\n";
    // These records have twelve fields where the phase's own kind has eleven; the run must stop
    // rather than read the columns shifted by one.
    write_file(d / "si.int", bad);
    RunResult r = run_korvan(d, {"si.inp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nError reading intensity file.\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(d / "si.int"), bad);
    EXPECT_FALSE(fs::exists(d / "si.hkl"));
}

TEST(RunReflections, OutputNamesAreFormedInTheCurrentDirectory) {
    auto d = scratch_dir("names");
    write_pattern(d / "flat.dat");
    // The blank in the INPUT name is dropped from the output name, so "a b.inp" leads to ab.hkl.
    write_file(d / "a b.inp", global() + SI);
    RunResult r = run_korvan(d, {"a b.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(d / "ab.hkl"));

    fs::create_directories(d / "runs");
    write_file(d / "runs" / "quartz.inp", global() + SI);
    // Started in the same directory as the first run, so flat.dat is found there although the
    // INPUT file lies in runs.
    r = run_korvan(d, {"runs/quartz.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(d / "quartz.hkl"));
    EXPECT_FALSE(fs::exists(d / "runs" / "quartz.hkl"));
}

TEST(RunReflections, WithoutGenerationTheIntensityFileIsTheList) {
    auto d = scratch_dir("nogen");
    write_pattern(d / "flat.dat");
    write_file(d / "si.inp", global() + SI);
    ASSERT_EQ(run_korvan(d, {"si.inp"}).status, 0);
    const std::string written = read_file(d / "si.int");
    const std::string hkl = read_file(d / "si.hkl");

    // Reflections not generated: the list comes from the file and goes back unchanged.
    write_file(d / "si.inp", global("3 1 0 0 0 0 0 0 0") + SI);
    RunResult r = run_korvan(d, {"si.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Number of reflections : "), std::string::npos);
    // Compared byte for byte: numbering, order and number formats must all survive being read and
    // written without generation.
    EXPECT_EQ(read_file(d / "si.int"), written);
    auto a = records(d / "si.hkl", 2);
    ASSERT_EQ(a.size(), lines_of(hkl).size() - 2);
    for (const auto& rec : a) ASSERT_EQ(rec.size(), 10U);

    // No file and no generation: the phase has no reflections.
    fs::remove(d / "si.int");
    r = run_korvan(d, {"si.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(lines_of(read_file(d / "si.hkl")).size(), 2U);
    // An empty list is no error: the intensity file is created again with its heading alone, just
    // as the hkl file keeps only its two heading lines.
    EXPECT_EQ(lines_of(read_file(d / "si.int")).size(), 1U);
}

// The phases before the last have filled the table: the last one finds no
// room, and neither its intensity file nor its generation writes past it.
TEST(RunReflections, FullTableLeavesNoRoomForTheLastPhase) {
    auto d = scratch_dir("full");
    std::string big = " No. Co.     h   k   l  Mult   2-Theta     Lopo     Intensity      sigma   R\n";
    // Exactly IRS records, the capacity of the table. Splitting i into hundreds and remainder
    // gives each record its own indices, for example 2 50 0 for i = 250, and the angles rise
    // steadily.
    for (int i = 0; i < korvan::limits::IRS; ++i)
        big += "1 1 " + std::to_string(i / 100) + " " + std::to_string(i % 100) + " 0 1 " +
               std::to_string(20.0 + 0.05 * i) + " 1.0 5.0 0.0 1\n";
    write_file(d / "big.int", big);
    // One record more than the table can take after big.int, whereas none.int below adds no record
    // and must be accepted.
    write_file(d / "one.int", std::string(" heading\n") + "1 1 1 0 0 6 30.0 1.0 5.0 0.0 1\n");
    write_file(d / "none.int", " heading\n");

    auto R = std::make_unique<korvan::RunData>();
    R->NPHASE = 2;
    R->IFIS = 0;
    R->INTFILE(1) = (d / "big.int").string();
    R->INTFILE(2) = (d / "none.int").string();
    {
        // Holds back the screen output of both steps until the block ends; step_index works on the
        // table that step_phases has filled.
        korvan::ScreenCapture cap;
        korvan::step_phases(*R);
        korvan::step_index(*R);
    }
    EXPECT_EQ(R->IC(1), korvan::limits::IRS);
    EXPECT_EQ(R->IC(2), 0);
    EXPECT_EQ(R->NHKL, korvan::limits::IRS);
    EXPECT_EQ(R->IREF(korvan::limits::IRS, 2), 1);

    // A fresh RunData, so that the second half starts with an empty table and not with the one
    // filled above.
    auto S = std::make_unique<korvan::RunData>();
    S->NPHASE = 2;
    S->IFIS = 0;
    S->INTFILE(1) = (d / "big.int").string();
    S->INTFILE(2) = (d / "one.int").string();
    Outcome o = capture([&] { korvan::step_phases(*S); });
    EXPECT_TRUE(o.stopped) << "no stop";
    EXPECT_EQ(o.message, "Error: Too many reflections in intensity file.");
    // Checked before any call of step_index, so a value here could only come from step_phases
    // storing the surplus record.
    EXPECT_EQ(S->IREF(1, 2), 0) << "column 2 of the table untouched";
}
