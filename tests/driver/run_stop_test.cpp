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
#include "testutil.h"

using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

// A silicon pattern of 801 points from 20 to 60 degrees.
std::string pattern() {
    std::ostringstream s;
    s << "Silicon\nDAT 1 20.0 0.05 60.0 295.0 0 0\n";
    for (int i = 0; i <= 800; ++i) {
        const double t = 20.0 + 0.05 * i;
        double y = 100.0;
        for (const double p : {28.44, 47.30, 56.12}) y += 2000.0 * std::exp(-std::pow((t - p) / 0.08, 2));
        char line[80];
        std::snprintf(line, sizeof line, "%.2f %.1f %.2f 0\n", t, y, std::sqrt(y));
        s << line;
    }
    return s.str();
}

const std::string INPUT =
    "TIT> Silicon, stopped half-way\n"
    "COD> 3 1 0 0 0 0 0 1 0\n"
    "FIT> 3 0.1 1 1 1 1 1 1 1 1\n"
    "DAT> si.dat\n"
    "BAC> 100 0 0 0 0 0\n"
    "WVL> 1.5406 1.5444 0.5\n"
    "THE> 20 60 0 0 0\n"
    "COR> 3 0 0 0\n"
    "GLB> 1 0 0 1 0 0 0 0 0 0\n"
    "PHS> Si F 11 0 0 1000\n"
    "INT> si.int\n"
    "MET> 5.4309 5.4309 5.4309 90 90 90\n"
    "PRO> 0 0 0\n"
    "HWB> 0.01 -0.005 0.006\n"
    "PAR> 0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 0\n";

std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir)) m[e.path().filename().string()] = read_file(e.path());
    return m;
}

// Runs korvan in DIR with a limit on the size of any file it writes (in
// blocks of 512 bytes): the system stops it at the first write past it.
// With WRITE_FAILS the signal is ignored, so the write fails instead, as on
// a full disk, and the program finds the failure itself.
RunResult run_limited(const fs::path& dir, int blocks, bool write_fails = false) {
    const std::string cmd = "cd " + shell_quote(dir.string()) + " && (" + (write_fails ? "trap '' XFSZ; " : "") +
                            "ulimit -f " + std::to_string(blocks) + "; exec " + shell_quote(KORVAN_BIN) +
                            " r.inp) </dev/null 2>&1";
    return run_command(cmd);
}

}  // namespace

TEST(RunStop, StoppedWhileWritingLeavesEveryOldFileWhole) {
    const std::vector<std::string> outputs = {"r.cyc", "r.plt", "r.hkl", "si.int", "r.inp", "r.bak"};
    std::set<std::string> reached;  // for each stopped run, the files it had replaced
    // Limits that stop the run in different files: the plot file is the
    // largest, the intensity file among the smallest.
    for (int blocks : {1, 2, 4, 8, 16, 40}) {
        SCOPED_TRACE(blocks);
        auto d = scratch_dir("stop_halfway");
        write_file(d / "si.dat", pattern());
        write_file(d / "r.inp", INPUT);
        RunResult first = run_korvan(d, {"r.inp"});
        ASSERT_EQ(first.status, 0) << first.out;
        const auto old = contents(d);
        for (const std::string& f : outputs) ASSERT_EQ(old.count(f), 1U) << f;

        // The same second run, once to the end ...
        auto whole = scratch_dir("stop_whole");
        for (const auto& [f, text] : old) write_file(whole / f, text);
        RunResult complete = run_korvan(whole, {"r.inp"});
        ASSERT_EQ(complete.status, 0) << complete.out;
        const auto done = contents(whole);
        ASSERT_GT(done.at("r.plt").size(), 40U * 512U) << "the plot file must be larger than every limit";

        // ... and once stopped where a file grows past the limit.
        const RunResult stopped = run_limited(d, blocks);
        EXPECT_EQ(stopped.status, 128 + SIGXFSZ) << "the run must be stopped by the system";
        const auto now = contents(d);
        for (const std::string& f : outputs) {
            SCOPED_TRACE(f);
            ASSERT_EQ(now.count(f), 1U) << "an old file is gone";
            const std::string& text = now.at(f);
            if (text == old.at(f)) continue;
            // A new file is complete: as long as the complete run's, ending
            // as it does (a CYCLE file carries the time of its run).
            const std::string& want = done.at(f);
            EXPECT_EQ(lines_of(text).size(), lines_of(want).size());
            EXPECT_EQ(lines_of(text).back(), lines_of(want).back());
        }
        // The INPUT file is the last one written: it is still the old one.
        EXPECT_EQ(now.at("r.inp"), old.at("r.inp"));
        // Nothing is left beside them: the file being written when the run
        // was stopped is removed.
        std::string replaced;
        for (const auto& [f, text] : now) {
            EXPECT_EQ(old.count(f), 1U) << "left behind: " << f;
            if (old.count(f) && text != old.at(f)) replaced += f + " ";
        }
        reached.insert(replaced);
    }
    // The limits did stop the runs at different files.
    std::string all;
    for (const std::string& r : reached) all += "[" + r + "] ";
    EXPECT_GE(reached.size(), 3U) << all;
}

TEST(RunStop, FailedWriteStopsTheRunAndKeepsTheOldFile) {
    // A write that fails (a full disk) is found when the file is closed:
    // the run stops with that file's message, or for an intensity file
    // warns and goes on, and the old file stays.
    const std::map<std::string, std::string> file_of = {
        {"Cannot write CYCLE file", "r.cyc"},   {" Cannot write plotfile", "r.plt"},
        {" Cannot write hkl file", "r.hkl"},    {" Cannot write save file", "r.bak"},
        {" Cannot write the new INPUT file", "r.inp"},
    };
    std::set<std::string> met;
    for (int blocks : {1, 40}) {
        SCOPED_TRACE(blocks);
        auto d = scratch_dir("stop_full");
        write_file(d / "si.dat", pattern());
        write_file(d / "r.inp", INPUT);
        ASSERT_EQ(run_korvan(d, {"r.inp"}).status, 0);
        const auto old = contents(d);
        const RunResult r = run_limited(d, blocks, true);
        const std::vector<std::string> l = lines_of(r.out);
        ASSERT_FALSE(l.empty());
        ASSERT_EQ(file_of.count(l.back()), 1U) << r.out;
        const std::string file = file_of.at(l.back());
        met.insert(file);
        const auto now = contents(d);
        EXPECT_EQ(now.at(file), old.at(file));
        EXPECT_EQ(now.at("r.inp"), old.at("r.inp"));
        if (r.out.find("Warning: the intensity file could not be written") != std::string::npos) {
            met.insert("si.int");
            EXPECT_EQ(now.at("si.int"), old.at("si.int"));
        }
        EXPECT_EQ(now.size(), old.size()) << "no file of the run is left behind";
    }
    EXPECT_GE(met.size(), 2U);
}

TEST(RunStop, IntensityFileThatCannotBeMergedStopsAtTheStart) {
    // 2000 records of reflections this run does not generate, beside the
    // run's own: the rewrite at the end could not hold them, so the run
    // stops when it reads the file, before any refinement.
    auto d = scratch_dir("stop_merge");
    write_file(d / "si.dat", pattern());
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
