#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>

#include "driver/korvan12.h"
#include "testutil.h"

using namespace korvan_test;

TEST(Entry, WrongArgumentCountPrintsUsage) {
    auto d = scratch_dir("usage");
    // The program takes exactly one argument, so one count below and one above are tried.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
        RunResult r = run_korvan(d, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, " This is KORVAN 1.2 (1996)\n Usage: korvan filename\n");
    }
}

TEST(Entry, HelpAndVersionPrintUsageAndTheManual) {
    auto d = scratch_dir("help");
    const std::string manual = " The INPUT file is described in its manual, docs/input.md of the sources,\n";
    RunResult h = run_korvan(d, {"--help"});
    EXPECT_EQ(h.status, 0);
    // rfind with position 0 can match only at the start of the text, so this is a prefix test: it
    // gives 0 on a match and npos otherwise.
    EXPECT_EQ(h.out.rfind(" This is KORVAN 1.2 (1996)\n Usage: korvan filename\n", 0), 0U) << h.out;
    EXPECT_NE(h.out.find("   korvan --version"), std::string::npos) << h.out;
    EXPECT_NE(h.out.find(manual), std::string::npos) << h.out;
    RunResult v = run_korvan(d, {"--version"});
    EXPECT_EQ(v.status, 0);
    auto l = lines_of(v.out);
    // An ASSERT, since the three lines are indexed below.
    ASSERT_EQ(l.size(), 3U) << v.out;
    EXPECT_EQ(l[0], " This is KORVAN 1.2 (1996)");
    // lines_of drops the line feed that the manual string carries, so it is put back for the
    // comparison.
    EXPECT_EQ(l[1] + "\n", manual);
    // The installed manual is the one of the sources.
    EXPECT_EQ(l[2].rfind(" installed as /", 0), 0U) << l[2];
    // The folder before the name depends on the installation, so only the last 10 characters are
    // compared, the length of "/input.md.".
    EXPECT_EQ(l[2].substr(l[2].size() - 10), "/input.md.");
    EXPECT_TRUE(std::filesystem::exists(std::string(KORVAN_TEST_DIR) + "/../../docs/input.md"));
    EXPECT_TRUE(std::filesystem::is_empty(d)) << "nothing is written";
}

// Status 1 together with the echoed title shows that the file was opened and read: a name taken as
// an option would give status 0, as in the test above.
TEST(Entry, AFileNamedLikeAnOptionIsStillRead) {
    auto d = scratch_dir("optionfile");
    for (const std::string name : {"--help", "--version"}) {
        write_file(d / name, "TIT> a file named " + name + "\n");
        RunResult r = run_korvan(d, {name});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("  Title: a file named " + name), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Error in INPUT file: Line \"COD> ...\" is missing"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Usage"), std::string::npos);
    }
}

TEST(Entry, MissingInputFileIsNamedAsTyped) {
    auto d = scratch_dir("missing");
    RunResult r = run_korvan(d, {"no such.inp"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, " This is KORVAN 1.2 (1996)\n korvan: cannot open input file no such.inp\n");
}

TEST(Entry, OverlongNameIsRefusedNotCut) {
    auto d = scratch_dir("long");
    // One character over the limit of 80. The message must repeat all 81.
    std::string name(81, 'x');
    // The first 80 characters name an existing file: a cut name would run it.
    write_file(d / std::string(80, 'x'), "TIT> wrong file\n");
    RunResult r = run_korvan(d, {name});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, " This is KORVAN 1.2 (1996)\n korvan: input file name longer than 80 characters: " + name + "\n");
}

TEST(Entry, NameEndingInABlankIsRefusedNotCut) {
    auto d = scratch_dir("blank");
    // Without its trailing blank the name is another existing file, which a
    // run would read and rewrite.
    write_file(d / "a.inp", "TIT> other file\n");
    // The name as typed exists as well, so the refusal cannot come from a file that is not found.
    write_file(d / "a.inp ", "TIT> named file\n");
    RunResult r = run_korvan(d, {"a.inp "});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, " This is KORVAN 1.2 (1996)\n korvan: input file name ends in a blank: \"a.inp \"\n");
    EXPECT_EQ(read_file(d / "a.inp"), "TIT> other file\n");
    // A run saves the old INPUT file under .bak before it leaves the new one, so a.bak would
    // betray a run on the other file.
    EXPECT_FALSE(std::filesystem::exists(d / "a.bak"));
    // An empty name names no file.
    r = run_korvan(d, {""});
    // The empty string still counts as one argument, so the usage text is not printed and the
    // start fails at opening the file. The message then ends in the blank that stands before the
    // name.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, " This is KORVAN 1.2 (1996)\n korvan: cannot open input file \n");
}

TEST(Entry, BannerDateAndLimits) {
    auto d = scratch_dir("banner");
    // Even an empty INPUT file gets the banner and the table of limits, because both are printed
    // before the missing title stops the run.
    write_file(d / "empty.inp", "");
    RunResult r = run_korvan(d, {"empty.inp"});
    EXPECT_EQ(r.status, 1) << "an INPUT file without a title stops the run";
    auto l = lines_of(r.out);
    ASSERT_GE(l.size(), 26U);
    EXPECT_EQ(l[0], " This is KORVAN 1.2 (1996)");
    EXPECT_EQ(l[1], "");
    for (int k = 2; k <= 14; ++k) {
        // 63 columns are two blanks, the left edge, 59 columns of text and the right edge, which
        // puts the edges at index 2 and 62.
        EXPECT_EQ(l[k].size(), 63U) << l[k];
        EXPECT_EQ(l[k].substr(0, 2), "  ");
        char edge = (k == 2 || k == 14) ? '+' : '|';
        EXPECT_EQ(l[k][2], edge);
        EXPECT_EQ(l[k][62], edge);
    }
    EXPECT_EQ(l[4], "  |                        K O R V A N                        |");
    EXPECT_EQ(l[6], "  |                   V e r s i o n   1 . 2                   |");
    EXPECT_EQ(l[8], "  |                  Last updated 18 Aug 1997                 |");
    // The credit lines are centred like the others: an odd blank goes left.
    for (int k = 10; k <= 12; ++k) {
        const std::string in = l[k].substr(3, 59);
        const size_t left = in.find_first_not_of(' ');
        // On a line without text both searches give npos and the subtraction below would wrap
        // around, so the test stops here.
        ASSERT_NE(left, std::string::npos) << l[k];
        // 58 is the last index of the 59 inner columns, so this counts the blanks on the right. A
        // text of 24 characters leaves 35 blanks, 18 on the left and 17 on the right, which passes
        // as left == right + 1.
        const size_t right = 58 - in.find_last_not_of(' ');
        EXPECT_TRUE(left == right || left == right + 1) << l[k];
    }
    EXPECT_EQ(l[15], "");
    EXPECT_TRUE(std::regex_match(
        l[16], std::regex("  [0-3][0-9]-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-[0-9]{2}    "
                          "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << l[16];
    EXPECT_EQ(l[17], "");
    EXPECT_EQ(l[18], "  Maximum number of phases                :     3");
    EXPECT_EQ(l[19], "  Maximum number of reflections           :  1000");
    EXPECT_EQ(l[20], "  Maximum number of measured data         : 10000");
    EXPECT_EQ(l[21], "  Maximum number background data          :   100");
    EXPECT_EQ(l[22], "  Maximum number of excluded regions      :    30");
    EXPECT_EQ(l[23], "  Maximum number of parameters            :   500");
    EXPECT_EQ(l[24], "  Maximum order of the satellites         :     6");
    EXPECT_EQ(l[25], "  Max. number of parameters in CYCLE file :  5000");
}

// With a LIM line the table gives the capacities in force, in wider
// fields; a LIM line that cannot be used stops the run there, before any
// other file is read or written.
TEST(Banner, CapacitiesOfALimLine) {
    fs::path d = scratch_dir("banner_lim");
    // The values are, in order, the measured data, the reflections, the parameters and the phases.
    // The table prints them in another order, and what the line does not set keeps its default,
    // such as 100 background data.
    write_file(d / "lim.inp", "TIT> t\nLIM> 200000 20000 20000 9\n");
    RunResult r = run_korvan(d, {"lim.inp"});
    auto l = lines_of(r.out);
    ASSERT_GE(l.size(), 27U) << r.out;
    const std::vector<std::string> want = {
        "",
        "  Maximum number of phases                :       9",
        "  Maximum number of reflections           :   20000",
        "  Maximum number of measured data         :  200000",
        "  Maximum number background data          :     100",
        "  Maximum number of excluded regions      :      30",
        "  Maximum number of parameters            :   20000",
        "  Maximum order of the satellites         :       6",
        "  Max. number of parameters in CYCLE file :   60010",
        "  (capacities of this run from the LIM line; CYCLE file: rows of every cycle)"};
    // Ten lines from index 17 to 26, which is why at least 27 lines are asserted above.
    EXPECT_EQ(std::vector<std::string>(l.begin() + 17, l.begin() + 27), want);

    write_file(d / "bad.inp", "TIT> t\nLIM> 200000 20000 100\nDAT> none.dat\n");
    RunResult b = run_korvan(d, {"bad.inp"});
    EXPECT_EQ(b.status, 1);
    auto m = lines_of(b.out);
    ASSERT_GE(m.size(), 20U) << b.out;
    EXPECT_EQ(m[18], "  Error in INPUT file at line   2:");
    EXPECT_EQ(m[19], "  LIM> parameters: 100 is below 500, the capacity every run has");
    EXPECT_EQ(b.out.find("Maximum number of phases"), std::string::npos);
    // The two entries are lim.inp and bad.inp, so neither run has left a file of its own.
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 2);
}

// Capacities the machine cannot give memory for stop the run with a
// message naming what could not be had (the run is limited to 100 MB of
// address space; the sanitizers need more than that for themselves).
TEST(Banner, CapacitiesWithoutTheMemoryForThemStopWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit of this test";
#else
    fs::path d = scratch_dir("banner_memory");
    write_file(d / "big.inp", "TIT> t\nLIM> 1000000 20000 20000 9\n");
    // ulimit acts on the shell that std::system starts and on the program under it, not on the
    // test process. It counts in units of 1024 bytes. The && chain keeps the program from starting
    // without the limit if an earlier step fails.
    const std::string cmd = "cd '" + d.string() + "' && ulimit -v 100000 && '" + KORVAN_BIN +
                            "' big.inp > out.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    // WEXITSTATUS has a meaning only for a process that exited by itself.
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    const std::string out = read_file(d / "out.txt");
    // The number of megabytes between the two texts is left open.
    EXPECT_NE(out.find("\n  ERROR: Not enough memory for the measured points and reflections ("), std::string::npos)
        << out;
    EXPECT_NE(out.find(" MB); lower the capacities of the LIM line.\n"), std::string::npos) << out;
#endif
}

// The cycle table holds every cycle the FIT line asks for (with a LIM line):
// when that is what the memory cannot hold, the message names the FIT line
// and its count, not the capacities of the LIM line.
TEST(Banner, ACycleTableWithoutTheMemoryForItNamesTheFitLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit of this test";
#else
    fs::path d = scratch_dir("banner_cycles");
    const fs::path examples = fs::path(KORVAN_TEST_DIR) / ".." / ".." / "examples";
    fs::copy_file(examples / "example.dat", d / "example.dat");
    std::string inp = read_file(examples / "example.inp");
    ASSERT_NE(inp.find("FIT> 11 "), std::string::npos);
    inp.replace(inp.find("FIT> 11 "), 8, "FIT> 2500000 ");
    inp.insert(inp.find("PHS> "), "LIM> 10000 1000 500\n");
    write_file(d / "example.inp", inp);
    const std::string cmd = "cd '" + d.string() + "' && ulimit -v 600000 && '" + KORVAN_BIN +
                            "' example.inp > out.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    const std::string out = read_file(d / "out.txt");
    EXPECT_NE(out.find("\n  ERROR: Not enough memory for the cycle table ("), std::string::npos) << out;
    EXPECT_NE(out.find(" MB); ask for fewer cycles on the FIT line (it asks for 2500000).\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("lower the capacities of the LIM line"), std::string::npos) << out;
#endif
}

TEST(Datum, DateAndTimeTexts) {
    // The sizes are those of the texts: dd-Mon-yy has 9 characters and hh:mm:ss has 8.
    korvan::Text<9> d;
    korvan::Text<8> t;
    korvan::DATUM(d, t);
    EXPECT_TRUE(std::regex_match(std::string(d.sv()), std::regex("[0-3][0-9]-[A-Z][a-z]{2}-[0-9]{2}")));
    EXPECT_TRUE(std::regex_match(std::string(t.sv()), std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")));
}

TEST(Entry, ExitStatusTellsHowTheRunEnded) {
    // 0 a run that ends normally, 1 a run that stops (plainly or with a
    // message), 2 a program started wrongly.
    const std::string fix = std::string(KORVAN_TEST_DIR) + "/fixtures/input/";
    struct Case {
        const char* name;
        std::string inp;  // the INPUT file, empty: none is written
        std::vector<std::string> args;
        int status;
        const char* last;  // the last line of the screen
    };
    // A normal end has "" as its last line because the closing date and time are followed by an
    // empty line.
    const std::vector<Case> cases = {
        {"normal end", read_file(fix + "one.inp"), {"r.inp"}, 0, ""},
        {"plain stop", "TIT> t\nCOD> 9 1 0 0 0 0 0 1 0\n", {"r.inp"}, 1, "Stop - Program terminated."},
        {"stop with a message", "TIT t\n", {"r.inp"}, 1, "ERROR: \">\" is missing"},
        {"usage", "", {}, 2, " Usage: korvan filename"},
        {"no INPUT file", "", {"r.inp"}, 2, " korvan: cannot open input file r.inp"},
    };
    for (const Case& c : cases) {
        // Names the case in each failure message, as all cases share the same checks.
        SCOPED_TRACE(c.name);
        auto d = scratch_dir("status");
        if (!c.inp.empty()) write_file(d / "r.inp", c.inp);
        std::filesystem::copy_file(fix + "tiny.dat", d / "tiny.dat");
        RunResult r = run_korvan(d, c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        auto l = lines_of(r.out);
        // back() on an empty vector is undefined.
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l.back(), c.last) << r.out;
        // Every case uses the same tag, so its files are removed before the next one starts.
        std::filesystem::remove_all(d);
    }
}

// KORVAN_THREADS that is no number of threads is a wrong start: nothing is
// read or written.
TEST(Entry, AThreadCountThatIsNoNumberOfThreadsIsAWrongStart) {
    auto d = scratch_dir("threads");
    write_file(d / "run.inp", "TIT> never read\n");
    for (const std::string v : {"0", "-1", "257", "four", "2.5", " 4", "99999"}) {
        RunResult r = run_program(d, "/usr/bin/env", {"KORVAN_THREADS=" + v, KORVAN_BIN, "run.inp"});
        EXPECT_EQ(r.status, 2) << v;
        EXPECT_EQ(r.out, " This is KORVAN 1.2 (1996)\n korvan: KORVAN_THREADS must be a whole number from 1 to 256, not \"" +
                             v + "\"\n")
            << v;
    }
    EXPECT_EQ(read_file(d / "run.inp"), "TIT> never read\n");
    EXPECT_FALSE(std::filesystem::exists(d / "run.bak"));
    // Set but empty, it is not set: the run starts (and stops at its INPUT file).
    RunResult r = run_program(d, "/usr/bin/env", {"KORVAN_THREADS=", KORVAN_BIN, "run.inp"});
    EXPECT_EQ(r.status, 1) << r.out;
}
