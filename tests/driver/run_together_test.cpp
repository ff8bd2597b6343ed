// The files of a run change together or not at all: a run that stops
// anywhere before its end leaves every file as it was; one run at a time on
// an INPUT file; only regular files are read; what a killed run left is
// removed by the next.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/rundata.h"
#include "driver/step_files.h"
#include "driver/steps.h"
#include "silicon.h"
#include "testutil.h"
#include "textio/units.h"

using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

std::string input(const std::string& before_hwb = "") {
    return silicon_input("Silicon, all files together", before_hwb);
}

std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        m[n] = e.is_regular_file() ? read_file(e.path()) : "<not a file>";
    }
    return m;
}

const std::string UNCHANGED = "  No file was changed: the files of the run are as they were before it.";

// A folder after one good run: the data, the INPUT file and the five other
// files that run wrote, so that the next run starts from its values.
fs::path after_a_run(const std::string& name) {
    auto d = scratch_dir(name);
    write_file(d / "si.dat", silicon_pattern());
    write_file(d / "r.inp", input());
    const RunResult r = run_korvan(d, {"r.inp"});
    EXPECT_EQ(r.status, 0) << r.out;
    return d;
}

// The whole run in this process, in the folder D, with SPOIL called after
// the output files were written and before the INPUT file is.
Outcome run_here(const fs::path& d, const std::function<void()>& spoil) {
    const fs::path here = fs::current_path();
    fs::current_path(d);
    auto owned = std::make_unique<korvan::RunData>();
    korvan::RunData& R = *owned;
    const korvan::Text<80> INPFILE("r.inp");
    Outcome o = capture([&] {
        korvan::step_input(R, INPFILE);
        korvan::step_files(R, INPFILE);
        korvan::step_data(R);
        korvan::step_phases(R);
        korvan::step_index(R);
        korvan::step_coding(R);
        korvan::step_refine(R);
        korvan::step_listing(R);
        korvan::BEGIN_STAGING();
        korvan::step_output(R, INPFILE);
        spoil();
        korvan::step_save(R, INPFILE);
        korvan::step_commit();
    });
    fs::current_path(here);
    return o;
}

}  // namespace

TEST(RunTogether, StopInTheSaveStepChangesNoFile) {
    // Every output is written when the INPUT file turns out changed under
    // the run (its half-width line gone): the save step refuses, and not
    // one file of the last run has changed.
    auto d = after_a_run("together_save");
    const auto old = contents(d);
    std::string changed = input();
    changed.erase(changed.find("HWB>"), std::string("HWB> 0.01 -0.005 0.006\n").size());
    const Outcome o = run_here(d, [&] { write_file(d / "r.inp", changed); });
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.screen.find("Error in save file: Line \"HWB> ...\" is missing"), std::string::npos) << o.screen;
    auto now = contents(d);
    EXPECT_EQ(now.at("r.inp"), changed);
    now["r.inp"] = old.at("r.inp");
    EXPECT_EQ(now, old);

    // The same run that is not disturbed replaces the files.
    write_file(d / "r.inp", old.at("r.inp"));
    const Outcome good = run_here(d, [] {});
    EXPECT_FALSE(good.stopped) << good.screen;
    const auto next = contents(d);
    EXPECT_EQ(next.size(), old.size());
    for (const char* f : {"r.cyc", "r.plt", "r.inp"}) EXPECT_NE(next.at(f), old.at(f)) << f;
    // The save file is the INPUT file the run started from (without the
    // trailing blanks of its lines).
    EXPECT_EQ(lines_of(next.at("r.bak")).size(), lines_of(old.at("r.inp")).size());
    EXPECT_NE(next.at("r.bak"), old.at("r.bak"));
}

TEST(RunTogether, KeywordLineAfterALineHoldingOnlyABackslash) {
    // The reader joins the backslash line with the HWB line; the save step
    // finds it, and the next run starts from the refined values.
    auto d = scratch_dir("together_backslash");
    write_file(d / "si.dat", silicon_pattern());
    const std::string first = input("\\\n");
    write_file(d / "r.inp", first);
    const RunResult r = run_korvan(d, {"r.inp"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(d / "r.bak"), first);
    const std::vector<std::string> l = lines_of(read_file(d / "r.inp"));
    ASSERT_EQ(l.size(), lines_of(first).size() - 1);
    EXPECT_EQ(l[13].substr(0, 5), "HWB> ");
    EXPECT_NE(l[13], "HWB> 0.01 -0.005 0.006");
    EXPECT_EQ(l[14], "PAR> 0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 0");
    EXPECT_EQ(run_korvan(d, {"r.inp"}).status, 0);
}

TEST(RunTogether, SecondRunOnTheSameInputFileStopsAtOnce) {
    auto d = after_a_run("together_lock");
    const auto old = contents(d);
    // This process holds the lock as a running run would.
    const int fd = ::open((d / "r.inp").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const RunResult r = run_korvan(d, {"r.inp"});
    ::close(fd);
    EXPECT_EQ(r.status, 1) << r.out;
    const std::vector<std::string> l = lines_of(r.out);
    ASSERT_EQ(l.size(), 2U) << r.out;
    EXPECT_EQ(l[0], " This is KORVAN 1.2 (1996)");
    EXPECT_EQ(l[1], " Another run is working on this INPUT file (process " + std::to_string(::getpid()) + "): r.inp");
    EXPECT_EQ(contents(d), old);
    // Once it is free, the run goes ahead.
    EXPECT_EQ(run_korvan(d, {"r.inp"}).status, 0);
}

TEST(RunTogether, TwoRunsAtOnceNeverMixTheirFiles) {
    // Started together: one runs, the other stops at once or runs after
    // it; the save file is always the INPUT file as a whole run found it.
    for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE(trial);
        auto d = after_a_run("together_pair");
        write_file(d / "r.inp", input());
        const std::string cmd = "cd " + shell_quote(d.string()) + " && (" + shell_quote(KORVAN_BIN) +
                                " r.inp >a.out 2>&1 & " + shell_quote(KORVAN_BIN) +
                                " r.inp >b.out 2>&1; b=$?; wait $!; a=$?; echo $a $b)";
        const RunResult r = run_command(cmd);
        const std::string a = read_file(d / "a.out"), b = read_file(d / "b.out");
        EXPECT_TRUE(r.out == "0 0\n" || r.out == "0 1\n" || r.out == "1 0\n") << r.out << a << b;
        const std::string bak = read_file(d / "r.bak");
        if (r.out == "0 0\n") {
            // One after the other: the second saved the first one's result.
            EXPECT_NE(bak, input());
            EXPECT_EQ(lines_of(bak).size(), lines_of(input()).size());
        } else {
            EXPECT_EQ(bak, input());
            const std::string& stopped = r.out == "0 1\n" ? b : a;
            EXPECT_NE(stopped.find(" Another run is working on this INPUT file (process "), std::string::npos)
                << stopped.substr(stopped.size() > 600 ? stopped.size() - 600 : 0);
        }
    }
}

TEST(RunTogether, FilesThatAreNotRegularAreNotRead) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string inp;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"data file is a device", [](const fs::path& d) {
             std::string t = input();
             t.replace(t.find("si.dat"), 6, "/dev/zero");
             write_file(d / "r.inp", t);
         }, "r.inp", " The data file is not a regular file: /dev/zero"},
        {"data file is a pipe", [](const fs::path& d) {
             ::mkfifo((d / "p.dat").c_str(), 0600);
             std::string t = input();
             t.replace(t.find("si.dat"), 6, "p.dat");
             write_file(d / "r.inp", t);
         }, "r.inp", " The data file is not a regular file: p.dat"},
        {"intensity file is a folder", [](const fs::path& d) {
             fs::remove(d / "si.int");
             fs::create_directory(d / "si.int");
         }, "r.inp", " The intensity file of phase 1 is not a regular file: si.int"},
        {"INPUT file is a pipe", [](const fs::path& d) { ::mkfifo((d / "f.inp").c_str(), 0600); },
         "f.inp", " The INPUT file is not a regular file: f.inp"},
        {"INPUT file is a link to a pipe", [](const fs::path& d) {
             ::mkfifo((d / "fifo").c_str(), 0600);
             fs::create_symlink("fifo", d / "l.inp");
         }, "l.inp", " The INPUT file is not a regular file: l.inp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = after_a_run("together_notfile");
        c.make(d);
        const auto old = contents(d);
        // Bounded: a pipe that is read would never answer.
        const RunResult r = run_command("cd " + shell_quote(d.string()) + " && timeout 60 " +
                                        shell_quote(KORVAN_BIN) + " " + c.inp + " </dev/null 2>&1");
        EXPECT_EQ(r.status, 1) << r.out;
        const std::vector<std::string> l = lines_of(r.out);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l.back(), c.message) << r.out;
        EXPECT_LT(r.out.size(), 20000U);
        EXPECT_EQ(contents(d), old);
    }
}

TEST(RunTogether, WhatAKilledRunLeftIsRemovedByTheNext) {
    auto d = after_a_run("together_leftovers");
    const pid_t gone = ended_process();
    const std::string g = std::to_string(gone), me = std::to_string(::getpid());
    for (const std::string& f : {"r.cyc.tmp" + g, "si.int.tmp" + g, "r.inp.tmp" + g, "r.bak.tmp" + g})
        write_file(d / f, "cut");
    // Not the run's own temporary names, or of a process that runs: kept.
    for (const std::string& f : {"r.cyc.tmp" + me, std::string("r.cyc.tmp"), "other.cyc.tmp" + g, "r.cyc.tmp" + g + "x"})
        write_file(d / f, "keep");
    const RunResult r = run_korvan(d, {"r.inp"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> names;
    for (const auto& [n, text] : contents(d)) names.push_back(n);
    std::vector<std::string> want = {"other.cyc.tmp" + g, "r.bak", "r.cyc", "r.cyc.tmp", "r.cyc.tmp" + g + "x",
                                     "r.cyc.tmp" + me, "r.hkl", "r.inp", "r.plt", "si.dat", "si.int"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
}

TEST(RunTogether, FilesOfARunKilledAmongItsRenamesGoBack) {
    // A run killed among its final renames: the intensity and CYCLE files
    // are new, the others wait in their temporary files, the old ones keep
    // their second names, and the hkl file, new to the folder, has its mark.
    // The next run on the INPUT file puts every old file back before it
    // reads any; a run killed after its INPUT file was in place had ended.
    for (const bool inp_in_place : {false, true}) {
        SCOPED_TRACE(inp_in_place);
        auto d = after_a_run("together_interrupted");
        fs::remove(d / "r.hkl");
        const auto old = contents(d);
        const pid_t gone = ended_process();
        const std::string g = std::to_string(gone);
        for (const char* f : {"si.int", "r.cyc", "r.plt", "r.bak", "r.inp"}) fs::create_hard_link(d / f, d / (f + (".old" + g)));
        write_file(d / ("r.hkl.new" + g), "");
        for (const char* f : {"si.int", "r.cyc", "r.hkl"}) {  // renamed into place
            write_file(d / "x", std::string("new ") + f);
            fs::rename(d / "x", d / f);
        }
        for (const char* f : {"r.plt", "r.bak"}) write_file(d / (f + (".tmp" + g)), std::string("new ") + f);
        write_file(d / ("r.inp.tmp" + g), input());
        if (inp_in_place) {
            for (const char* f : {"r.plt", "r.bak", "r.inp"}) fs::rename(d / (f + (".tmp" + g)), d / f);
        }
        const auto killed = contents(d);
        const fs::path here = fs::current_path();
        fs::current_path(d);
        auto R = std::make_unique<korvan::RunData>();
        const Outcome o = capture([&] {
            korvan::step_input(*R, korvan::Text<80>("r.inp"));
            korvan::step_files(*R, korvan::Text<80>("r.inp"));
        });
        fs::current_path(here);
        EXPECT_FALSE(o.stopped) << o.screen;
        const std::string note = "  The run of process " + g +
                                 " was stopped while it put its files in place; they are as they were before it.";
        if (!inp_in_place) {
            EXPECT_EQ(o.lines.back(), note);
            const auto now = contents(d);
            for (const auto& [n, text] : now) EXPECT_TRUE(old.count(n) && old.at(n) == text) << n;
            EXPECT_EQ(now.size(), old.size());
        } else {
            EXPECT_EQ(o.screen.find(note), std::string::npos);
            std::map<std::string, std::string> done;
            for (const auto& [n, text] : killed)
                if (n.find(".old") == std::string::npos && n.find(".new") == std::string::npos) done[n] = text;
            EXPECT_EQ(contents(d), done);
        }
    }
}

// The next run takes a run whose INPUT file is in place for one that ended
// (above): so the INPUT file takes its place after every other file of the
// run, as the watch of the folder sees the renames.
TEST(RunTogether, TheInputFileTakesItsPlaceLast) {
    auto d = after_a_run("together_order");
    RenameWatch watch(d);
    ASSERT_TRUE(watch.ok());
    const RunResult r = run_korvan(d, {"r.inp"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> renamed = watch.renamed_to();
    ASSERT_FALSE(renamed.empty());
    EXPECT_EQ(renamed.back(), "r.inp");
    std::sort(renamed.begin(), renamed.end());
    EXPECT_EQ(renamed, (std::vector<std::string>{"r.bak", "r.cyc", "r.hkl", "r.inp", "r.plt", "si.int"}));
}
