// A run with a LIM> line that raises the parameters it can hold, and exactly
// 500 refined variables: it runs as the run without the line, and every
// file but the INPUT file's LIM> line is the same.  (That its cycles are
// inverted whole, to the bit as without the line, the refine tests check:
// on this well-conditioned case the envelope factorisation would print the
// same digits.)
#include <gtest/gtest.h>

#include <string>

#include "limits_run.h"
#include "testutil.h"

using namespace korvan_test;

namespace {

struct LimitsRun {
    RunResult run;
    std::string inp, cyc, plt, hkl, bak, int1, int2;
};

LimitsRun run_limits(const std::string& name, const std::string& lim) {
    const fs::path d = scratch_dir(name);
    write_file(d / "limits.dat", korvan_limits_run::limits_pattern());
    write_file(d / "limits.inp", korvan_limits_run::limits_input(true, lim));
    LimitsRun r;
    r.run = run_korvan(d, {"limits.inp"});
    r.inp = read_file(d / "limits.inp");
    r.cyc = read_file(d / "limits.cyc");
    r.cyc.erase(0, r.cyc.find('\n'));  // the date and time of the run
    r.plt = read_file(d / "limits.plt");
    r.hkl = read_file(d / "limits.hkl");
    r.bak = read_file(d / "limits.bak");
    r.int1 = read_file(d / "tri1.int");
    r.int2 = read_file(d / "tri2.int");
    return r;
}

}  // namespace

TEST(LimRun, FiveHundredVariablesWithRaisedCapacitiesAreSolvedAsWithout) {
    const LimitsRun classic = run_limits("lim_500_classic", "");
    const LimitsRun raised = run_limits("lim_500_raised", "10000 1000 1000");
    ASSERT_EQ(classic.run.status, 0) << classic.run.out.substr(classic.run.out.size() > 2000 ? classic.run.out.size() - 2000 : 0);
    ASSERT_EQ(raised.run.status, 0) << raised.run.out.substr(raised.run.out.size() > 2000 ? raised.run.out.size() - 2000 : 0);
    for (const LimitsRun* r : {&classic, &raised})
        EXPECT_NE(r->run.out.find("\n   500 parameters are adjusted"), std::string::npos) << r->run.out.substr(0, 3000);
    EXPECT_NE(raised.run.out.find("  Maximum number of parameters            :    1000\n"), std::string::npos);
    EXPECT_NE(classic.cyc.find("\n  3 |"), std::string::npos) << classic.cyc.substr(0, 500);  // the third cycle
    EXPECT_EQ(raised.cyc, classic.cyc);
    EXPECT_EQ(raised.plt, classic.plt);
    EXPECT_EQ(raised.hkl, classic.hkl);
    EXPECT_EQ(raised.int1, classic.int1);
    EXPECT_EQ(raised.int2, classic.int2);
    std::string without = raised.inp;
    const size_t at = without.find("LIM> 10000 1000 1000\n");
    ASSERT_NE(at, std::string::npos) << raised.inp;
    without.erase(at, std::string("LIM> 10000 1000 1000\n").size());
    EXPECT_EQ(without, classic.inp);
}
