// A run that is stopped half-way, while it writes its output files, leaves
// every old file readable: each output is either the old file untouched or
// a complete new one, never a cut one.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/rundata.h"
#include "driver/steps.h"
#include "silicon.h"
#include "testutil.h"

using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

const std::string INPUT = silicon_input("Silicon, stopped half-way");

std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir)) m[e.path().filename().string()] = read_file(e.path());
    return m;
}

// Runs korvan in DIR with a limit on the size of any file it writes (in
// blocks of 512 bytes).  The program ignores the signal the system sends at
// the first write past it, so the write fails, as on a full disk, and the
// program finds the failure itself.
RunResult run_limited(const fs::path& dir, int blocks) {
    const std::string cmd = "cd " + shell_quote(dir.string()) + " && (ulimit -f " + std::to_string(blocks) +
                            "; exec " + shell_quote(KORVAN_BIN) + " r.inp) </dev/null 2>&1";
    return run_command(cmd);
}

const std::string UNCHANGED = "  No file was changed: the files of the run are as they were before it.";

}  // namespace

TEST(RunStop, WriteThatFailsAnywhereChangesNoFile) {
    // A write that fails stops the run with that file's message, wherever
    // it is: every file of the run before is as it was, byte for byte, and
    // nothing is left beside them.
    const std::map<std::string, std::string> file_of = {
        {" Cannot write intensity file: si.int", "si.int"},
        {"Cannot write CYCLE file", "r.cyc"},   {" Cannot write plotfile", "r.plt"},
        {" Cannot write hkl file", "r.hkl"},    {" Cannot write save file", "r.bak"},
        {" Cannot write the new INPUT file", "r.inp"},
    };
    std::set<std::string> met;
    // Limits that stop the run in different files: the intensity file
    // (closed first), the CYCLE file and the plot file, the largest.  The
    // save step's stops are in RunTogether.
    for (int blocks : {1, 2, 4, 8, 16, 40}) {
        SCOPED_TRACE(blocks);
        auto d = scratch_dir("stop_full");
        write_file(d / "si.dat", silicon_pattern());
        write_file(d / "r.inp", INPUT);
        ASSERT_EQ(run_korvan(d, {"r.inp"}).status, 0);
        const auto old = contents(d);
        ASSERT_EQ(old.size(), 7U);  // the data, the INPUT file and the six files the run wrote
        ASSERT_GT(old.at("r.plt").size(), 40U * 512U) << "the plot file must be larger than every limit";

        const RunResult r = run_limited(d, blocks);
        EXPECT_EQ(r.status, 1) << r.out;
        const std::vector<std::string> l = lines_of(r.out);
        ASSERT_GE(l.size(), 2U);
        EXPECT_EQ(l.back(), UNCHANGED) << r.out;
        ASSERT_EQ(file_of.count(l[l.size() - 2]), 1U) << r.out;
        met.insert(file_of.at(l[l.size() - 2]));
        EXPECT_EQ(contents(d), old) << "a file changed, or one was left beside them";
    }
    EXPECT_EQ(met, (std::set<std::string>{"si.int", "r.cyc", "r.plt"}));
}

TEST(RunStop, IntensityFileThatCannotBeMergedStopsAtTheStart) {
    // 2000 records of reflections this run does not generate, beside the
    // run's own: the rewrite at the end could not hold them, so the run
    // stops when it reads the file, before any refinement.
    auto d = scratch_dir("stop_merge");
    write_file(d / "si.dat", silicon_pattern());
    write_file(d / "r.inp", INPUT);
    std::string old = " No. Co.     h   k   l  Mult   2-Theta     Lopo     Intensity      sigma   R\n";
    int n = 0;
    for (int h = 20; h < 120; ++h)
        for (int k = 0; k < 20; ++k) {
            ++n;
            old += std::to_string(n) + " 1 " + std::to_string(h) + " " + std::to_string(k) + " 0 4 170.0 1.0 5.0 0.0 1\n";
        }
    write_file(d / "si.int", old);
    const auto before = contents(d);
    RunResult r = run_korvan(d, {"r.inp"});
    std::vector<std::string> l = lines_of(r.out);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), "Error: Too many reflections for intensity file.") << r.out;
    EXPECT_EQ(r.out.find("Coding of variables:"), std::string::npos) << r.out;
    EXPECT_EQ(contents(d), before);
}

TEST(RunStop, RefinedValueThatIsNotFiniteLeavesTheInputFile) {
    auto d = scratch_dir("stop_nan");
    write_file(d / "r.inp", INPUT);
    const std::string inp = (d / "r.inp").string();
    ASSERT_LE(inp.size(), 80U);
    struct Case {
        const char* what;
        std::function<void(korvan::RunData&)> spoil;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"cell", [](korvan::RunData& R) { R.GITTER(2, 1) = std::nanf(""); },
         "  The new MET line of phase  1 would hold a value that is not a finite number;"},
        {"zero point", [](korvan::RunData& R) { R.GLB(1) = INFINITY; },
         "  The new THE line would hold a value that is not a finite number;"},
        {"background", [](korvan::RunData& R) { R.GLB(9) = -INFINITY; },
         "  The new BAC line would hold a value that is not a finite number;"},
        {"half-width", [](korvan::RunData& R) { R.PAR(10, 1) = std::nanf(""); },
         "  The new HWB line of phase  1 would hold a value that is not a finite number;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto R = std::make_unique<korvan::RunData>();
        R->NPHASE = 1;
        R->RLAMDA(1) = 1.5406F;
        for (int k = 1; k <= 3; ++k) R->GITTER(k, 1) = 5.4309F;
        for (int k = 4; k <= 6; ++k) R->GITTER(k, 1) = 90.0F;
        c.spoil(*R);
        Outcome o = capture([&] { korvan::step_save(*R, korvan::Text<80>(inp)); });
        EXPECT_TRUE(o.stopped);
        ASSERT_GE(o.lines.size(), 2U) << o.screen;
        EXPECT_EQ(o.lines[o.lines.size() - 3], c.line) << o.screen;
        EXPECT_EQ(o.lines[o.lines.size() - 2], "  the INPUT file was not changed.") << o.screen;
        EXPECT_EQ(read_file(d / "r.inp"), INPUT);
        EXPECT_FALSE(fs::exists(d / "r.bak"));
    }
}
