// Every file of the shipped example's two runs against approved copies, byte
// for byte but for the date and time of the run: the digits, the fields, the
// rounding and the order of every report.  The copies were written by a
// build whose outputs had been checked field by field (the layout tests) and
// whose refinement had been checked against the truth (the example tests);
// a change to any output shows here as its first differing line.  To approve
// a deliberate change, run this test with KORVAN_APPROVE=1 and review the
// difference of tests/synth/fixtures/approved before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

namespace fs = std::filesystem;

const fs::path APPROVED = fs::path(KORVAN_TEST_DIR) / "fixtures" / "approved";

// The run's date and time (DD-Mon-YY, then four blanks and HH:MM:SS).
std::string masked(const std::string& text) {
    static const std::regex when(R"([0-9]{2}-[A-Z][a-z]{2}-[0-9]{2}    [0-9]{2}:[0-9]{2}:[0-9]{2})");
    return std::regex_replace(text, when, "DD-Mon-YY    HH:MM:SS");
}

bool approving() {
    const char* a = std::getenv("KORVAN_APPROVE");
    return a != nullptr && std::string(a) == "1";
}

// Compares TEXT with the approved file NAME (or writes it when approving).
void expect_approved(const std::string& text, const std::string& name) {
    const fs::path p = APPROVED / name;
    const std::string got = masked(text);
    if (approving()) {
        fs::create_directories(p.parent_path());
        korvan_test::write_file(p, got);
        return;
    }
    ASSERT_TRUE(fs::exists(p)) << p << " is missing: run with KORVAN_APPROVE=1";
    const std::string want = korvan_test::read_file(p);
    if (got == want) return;
    const auto g = korvan_test::lines_of(got), w = korvan_test::lines_of(want);
    size_t i = 0;
    while (i < g.size() && i < w.size() && g[i] == w[i]) ++i;
    ADD_FAILURE() << name << " differs from the approved file first at line " << i + 1 << "\n  written:  ["
                  << (i < g.size() ? g[i] : "<end>") << "]\n  approved: [" << (i < w.size() ? w[i] : "<end>")
                  << "]";
}

TEST(Approved, EveryFileOfTheExampleRuns) {
    const fs::path dir = korvan_test::scratch_dir("approved_example");
    for (const char* f : {"example.inp", "example.dat"})
        fs::copy_file(fs::path(KORVAN_EXAMPLES_DIR) / f, dir / f);

    const auto first = korvan_test::run_korvan(dir, {"example.inp"});
    ASSERT_EQ(first.status, 0) << first.out;
    expect_approved(first.out, "first/screen.txt");
    for (const char* f : {"example.inp", "example.bak", "example.cyc", "example.plt", "example.hkl", "quartz.int",
                          "rutile.int"})
        expect_approved(korvan_test::read_file(dir / f), std::string("first/") + f);

    // The second run starts from the rewritten INPUT file and the
    // intensity files.
    const auto second = korvan_test::run_korvan(dir, {"example.inp"});
    ASSERT_EQ(second.status, 0) << second.out;
    expect_approved(second.out, "second/screen.txt");
    for (const char* f : {"example.inp", "example.cyc", "quartz.int", "rutile.int"})
        expect_approved(korvan_test::read_file(dir / f), std::string("second/") + f);
}

// KORVAN_THREADS shares the points of every cycle among threads: each file
// of both runs is the approved one, whatever their number.
TEST(Approved, EveryFileOfTheExampleRunsTheSameOnSeveralThreads) {
    for (const char* threads : {"2", "4", "8"}) {
        const fs::path dir = korvan_test::scratch_dir(std::string("approved_threads_") + threads);
        for (const char* f : {"example.inp", "example.dat"})
            fs::copy_file(fs::path(KORVAN_EXAMPLES_DIR) / f, dir / f);
        const std::vector<std::string> args{std::string("KORVAN_THREADS=") + threads, KORVAN_BIN, "example.inp"};
        const auto first = korvan_test::run_program(dir, "/usr/bin/env", args);
        ASSERT_EQ(first.status, 0) << first.out;
        expect_approved(first.out, "first/screen.txt");
        for (const char* f : {"example.inp", "example.bak", "example.cyc", "example.plt", "example.hkl",
                              "quartz.int", "rutile.int"})
            expect_approved(korvan_test::read_file(dir / f), std::string("first/") + f);
        const auto second = korvan_test::run_program(dir, "/usr/bin/env", args);
        ASSERT_EQ(second.status, 0) << second.out;
        expect_approved(second.out, "second/screen.txt");
        for (const char* f : {"example.inp", "example.cyc", "quartz.int", "rutile.int"})
            expect_approved(korvan_test::read_file(dir / f), std::string("second/") + f);
    }
}

// More threads than the system can start (here: an address space that
// cannot hold their stacks): the run goes on with the threads it could
// start and writes the approved files, or, when no memory is left for the
// cycle after them, stops with its out-of-memory message; it never ends
// by a signal and never leaves a file changed after a stop.
TEST(Approved, ThreadsThatCannotAllBeStartedLeaveTheRunWhole) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit of this test";
#else
    const fs::path dir = korvan_test::scratch_dir("approved_threads_limited");
    for (const char* f : {"example.inp", "example.dat"})
        fs::copy_file(fs::path(KORVAN_EXAMPLES_DIR) / f, dir / f);
    const std::string input = korvan_test::read_file(dir / "example.inp");
    // 8 MB a thread's stack: 256 threads would want 2 GB of address space, the
    // limit is 300 MB.
    const auto r = korvan_test::run_command(
        "cd " + korvan_test::shell_quote(dir.string()) + " && { ulimit -s 8192 2>/dev/null; ulimit -v 300000; } && " +
        "KORVAN_THREADS=256 " + korvan_test::shell_quote(KORVAN_BIN) + " example.inp </dev/null 2>&1");
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.out;
    if (r.status == 0) {
        expect_approved(r.out, "first/screen.txt");
        for (const char* f : {"example.inp", "example.bak", "example.cyc", "example.plt", "example.hkl",
                              "quartz.int", "rutile.int"})
            expect_approved(korvan_test::read_file(dir / f), std::string("first/") + f);
    } else {
        const auto l = korvan_test::lines_of(r.out);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l.back(), " korvan: out of memory") << r.out;
        EXPECT_EQ(korvan_test::read_file(dir / "example.inp"), input);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    }
#endif
}

}  // namespace
