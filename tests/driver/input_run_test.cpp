// Whole runs on small INPUT files: the echo of the INPUT file on the
// console, the save file and the rewritten INPUT file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "testutil.h"

using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

const std::string FIX = std::string(KORVAN_TEST_DIR) + "/fixtures/input/";
// The last row of the table with the default capacities. A run with a LIM line prints another
// number there, so between_limits_and works only for runs without one.
const std::string LIMITS_END = "  Max. number of parameters in CYCLE file :  5000\n";

// A scratch directory holding the INPUT file and the data file.
fs::path setup(const std::string& tag, const std::string& inp) {
    fs::path d = scratch_dir("input_" + tag);
    fs::copy_file(FIX + inp, d / inp);
    fs::copy_file(FIX + "tiny.dat", d / "tiny.dat");
    return d;
}

// The console between the table of limits and the given marker.
std::string between_limits_and(const std::string& out, const std::string& marker) {
    // If the table or the marker is not found, a text in angle brackets comes back instead of a
    // failure, and the caller's comparison then shows which one was absent. The marker is searched
    // for only behind the table and is not part of the result.
    const size_t a = out.find(LIMITS_END);
    if (a == std::string::npos) return "<no limits>";
    const size_t from = a + LIMITS_END.size();
    const size_t b = out.find(marker, from);
    if (b == std::string::npos) return "<no " + marker + ">";
    return out.substr(from, b - from);
}

// Runs the fixture BASE.inp and compares three results: the echo on the screen with BASE.echo, the
// save file with the untouched BASE.inp, and the rewritten INPUT file with BASE.new. A change in
// the format of the echo or of the rewritten lines needs new fixtures.
void expect_run(const std::string& tag, const std::string& base) {
    fs::path d = setup(tag, base + ".inp");
    RunResult r = run_korvan(d, {base + ".inp"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(between_limits_and(r.out, "\n  Diffraction data:\n"), read_file(FIX + base + ".echo")) << r.out;
    // The run ends with the new INPUT file and the date and time.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  Creating a new INPUT file\\.\n\n  [0-3][0-9]-[A-Z][a-z]{2}-"
                                                    "[0-9]{2}    [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\n\n$")))
        << r.out;
    EXPECT_EQ(read_file(d / (base + ".bak")), read_file(FIX + base + ".inp"));
    EXPECT_EQ(read_file(d / (base + ".inp")), read_file(FIX + base + ".new"));
    // A .tmp file left behind would mean that a rewrite was not carried to its end.
    for (const auto& e : fs::directory_iterator(d)) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
    fs::remove_all(d);
}

}  // namespace

TEST(InputRun, OnePhase) { expect_run("one", "one"); }

TEST(InputRun, TwoPhasesOneModulatedWithCommentsAndContinuations) { expect_run("two", "two"); }

TEST(InputRun, ErrorInTheInputFileStopsBeforeAnythingIsWritten) {
    fs::path d = scratch_dir("input_bad");
    const std::string text =
        "TIT> bad\nCOD> 3 1 0 0 0 1 0 1 0\nFIT> 1 0.5 1 1 1 1 1 1 1 1\nDAT> tiny.dat\nBAC> b.bac\n"
        "WVL> 1.5406 0 0\n! a comment\nTHE> 30 \\\n 20 0 0 0\n";
    write_file(d / "bad.inp", text);
    RunResult r = run_korvan(d, {"bad.inp"});
    EXPECT_EQ(r.status, 1);
    const std::string out = between_limits_and(r.out, "Stop - Program terminated.\n");
    const std::string tail =
        "\n  Error in INPUT file at line   9:\n  2-theta maximum must be greater than 2-theta minimum\n";
    // Keeps the subtraction below from wrapping around. The short texts between_limits_and returns
    // for an absent table or marker stop here too.
    ASSERT_GE(out.size(), tail.size()) << r.out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    // 27 is the length of the stop line with its line feed, so nothing may follow it.
    EXPECT_EQ(r.out.substr(r.out.size() - 27), "Stop - Program terminated.\n");
    EXPECT_EQ(read_file(d / "bad.inp"), text);
    EXPECT_FALSE(fs::exists(d / "bad.bak"));
    fs::remove_all(d);
}

TEST(InputRun, SaveFileOfANameWithADottedDirectory) {
    // runs.d/quartz: the "." of the directory is no extension.
    fs::path d = scratch_dir("input_dotdir");
    fs::create_directories(d / "runs.d");
    fs::copy_file(FIX + "one.inp", d / "runs.d" / "one");
    fs::copy_file(FIX + "tiny.dat", d / "tiny.dat");
    // Cutting the name at its last "." would leave "runs" and put the save file at runs.bak, which
    // is checked below. The data file lies in the directory the program is started in, not beside
    // the INPUT file.
    RunResult r = run_korvan(d, {"runs.d/one"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(d / "runs.d" / "one.bak"), read_file(FIX + "one.inp"));
    EXPECT_EQ(read_file(d / "runs.d" / "one"), read_file(FIX + "one.new"));
    EXPECT_FALSE(fs::exists(d / "runs.bak"));
    fs::remove_all(d);
}

TEST(InputRun, RewriteReplacesExactlyTheLinesTheReaderTook) {
    // Comments that begin with the letters of a replaced keyword, and a MET
    // line whose continuations fill the logical line, so that the PHS line
    // after it is swallowed (read and counted, adding nothing).
    const std::string fill = std::string(131, ' ') + "\\\n";
    const std::string met = "MET> 5.4309 5.4309 5.4309 90 90 90";
    // Three pieces of 131 characters and one of 107 make 393 + 107 = 500, which fills the logical
    // line before the PHS line is joined to it. The backslashes are not counted.
    const std::string swallowed = met + std::string(131 - met.size(), ' ') + "\\\n" + fill + fill +
                                  std::string(107, ' ') + "\\\n" + "PHS> Gst P 1 0 0 100\n";
    const std::string head =
        "BACKGROUND: flat start\n"
        "TIT> Silicon, one phase\n"
        "COD> 3 1 0 0 0 0 0 1 0\n"
        "WVL: the wavelengths are Cu K-alpha 1 and 2\n"
        "FIT> 3 0.5 1 1 1 1 1 1 1 1\n"
        "DAT> tiny.dat\n"
        "EXC> 29.5 29.7\n"
        "BAC> 100 0.5 0 0 0 0\n"
        "THEORY: none\n"
        "WVL> 1.5406 1.5444 0.5\n"
        "THE> 26.95 30.05 0.01 0 0\n"
        "COR> 3 0 0 0\n"
        "GLB> 0 0 0 0 0 0 0 0 0 0\n"
        "METHOD: cell from indexing\n"
        "PRO: profile from the last run\n"
        "PHS> Si F 11 0 0 1000\n"
        "INT> si.int\n";
    const std::string tail =
        "PRO> 0 0 0.001\n"
        "HWB> 0.01 -0.005 0.006\n"
        "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "HWB: the end\n";
    const std::string inp = head + swallowed + tail;
    std::string want = head;
    // The lengths 21, 23 and 26 are those of the old lines with their line feeds. The search text
    // includes the ">" and the values, so it cannot hit a comment such as "BACKGROUND:".
    want.replace(want.find("BAC> 100 0.5 0 0 0 0\n"), 21,
                 "BAC>    100.00       .50       .00       .00       .00       .00\n");
    want.replace(want.find("WVL> 1.5406 1.5444 0.5\n"), 23, "WVL>   1.540600   1.544400    .50000\n");
    // Not only the format changes here: the limits 26.95 and 30.05 become 27 and 30.
    want.replace(want.find("THE> 26.95 30.05 0.01 0 0\n"), 26,
                 "THE>  27.00000  30.00000    .01000   .0000       .0000    \n");
    // One MET line stands for all five physical lines of the swallowed block, the PHS line among
    // them. The PAR line stays as it was typed.
    want += "MET>    5.43090   5.43090   5.43090  90.00000  90.00000  90.00000\n"
            "PRO>     .00000    .00000    .00100\n"
            "HWB>     .01000   -.00500    .00600\n"
            "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
            "HWB: the end\n";

    fs::path d = scratch_dir("input_exact");
    write_file(d / "x.inp", inp);
    fs::copy_file(FIX + "tiny.dat", d / "tiny.dat");
    RunResult r = run_korvan(d, {"x.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    // A PHS line that was not swallowed would have opened a second phase.
    EXPECT_EQ(r.out.find("Phase  2"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(d / "x.inp"), want);

    // The next run reads the same phase from the new file and rewrites the
    // same lines.
    RunResult r2 = run_korvan(d, {"x.inp"});
    ASSERT_EQ(r2.status, 0) << r2.out;
    EXPECT_EQ(r2.out.find("Phase  2"), std::string::npos) << r2.out;
    // Equal to the first result, so a rewrite of rewritten lines changes nothing: the limits stay
    // at 27 and 30.
    EXPECT_EQ(read_file(d / "x.inp"), want);
    fs::remove_all(d);
}
