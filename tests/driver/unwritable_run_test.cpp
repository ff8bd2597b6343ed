// Runs whose numbers no file could hold: each stops naming the value and
// leaves the files of the last good run byte for byte; a run that ends
// normally writes no field of asterisks and no reflection at the origin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "silicon.h"
#include "testutil.h"

using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

std::string input(const std::string& wvl, const std::string& hwb) {
    return "TIT> Silicon\n"
           "COD> 3 1 0 0 0 0 0 1 0\n"
           "FIT> 2 0.1 1 1 1 1 1 1 1 1\n"
           "DAT> si.dat\n"
           "BAC> 100 0 0 0 0 0\n"
           "WVL> " + wvl + "\n"
           "THE> 20 60 0 0 0\n"
           "COR> 3 0 0 0\n"
           "GLB> 1 0 0 1 0 0 0 0 0 0\n"
           "PHS> Si F 11 0 0 1000\n"
           "INT> si.int\n"
           "MET> 5.4309 5.4309 5.4309 90 90 90\n"
           "PRO> 0 0 0\n"
           "HWB> " + hwb + "\n"
           "PAR> 0 0 0 1 1 1 0 0 0 0 0 0 0 0 0 0\n";
}

const std::string WVL = "1.5406 1.5444 0.5", HWB = "0.01 -0.005 0.006";

std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir)) m[e.path().filename().string()] = read_file(e.path());
    return m;
}

// A folder after one good run, ready for a second.
fs::path after_a_good_run(const std::string& name) {
    const fs::path d = scratch_dir(name);
    write_file(d / "si.dat", silicon_pattern());
    write_file(d / "r.inp", input(WVL, HWB));
    const RunResult first = run_korvan(d, {"r.inp"});
    EXPECT_EQ(first.status, 0) << first.out;
    return d;
}

}  // namespace

// The second run changes one input: half-widths of 3.4E38 (the FWHMs overflow), or
// a count whose square is no REAL.  It stops, naming what no file can hold,
// and every file is as the first run left it.
TEST(UnwritableRun, StopsNamingTheValueAndChangesNoFile) {
    struct Case {
        const char* name;
        std::string dat, hwb;
        const char* says;
    };
    const Case cases[] = {
        {"u", "", "3.4E38 -0.005 3.4E38", " Error: the FWHM of reflection 1 1 1 of phase 1 at 2theta = 28.4426 is Infinity"},
        {"count", "1E20", HWB, "  Count .1000000E+21 is too large: its square is beyond single precision"},
        {"countmax", "3.4E38", HWB, "  Count .3400000E+39 is too large: its square is beyond single precision"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path d = after_a_good_run(std::string("unwritable_") + c.name);
        write_file(d / "r.inp", input(WVL, c.hwb));
        if (!c.dat.empty()) write_file(d / "si.dat", silicon_pattern(c.dat));
        const auto before = contents(d);
        const RunResult r = run_korvan(d, {"r.inp"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        const auto after = contents(d);
        EXPECT_EQ(after.size(), before.size());
        for (const auto& [name, text] : before) EXPECT_TRUE(after.count(name) && after.at(name) == text) << name;
    }
}

// A second wavelength of 1E30 opens the window at 2-theta 0: the run ends
// normally, with no reflection (0 0 0) in the hkl and intensity files, and
// with no field of asterisks anywhere (the wavelength itself takes the
// exponent form of its field in the updated INPUT file).
TEST(UnwritableRun, FarSecondWavelengthListsNoOriginAndWritesNoAsterisks) {
    const fs::path d = scratch_dir("unwritable_wvl");
    write_file(d / "si.dat", silicon_pattern());
    write_file(d / "r.inp", input("1.5406 1E30 0.5", HWB));
    const RunResult r = run_korvan(d, {"r.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const auto& [name, text] : contents(d)) {
        SCOPED_TRACE(name);
        EXPECT_EQ(text.find('*'), std::string::npos);
        if (name == "r.hkl" || name == "si.int") {
            EXPECT_EQ(text.find("   0   0   0"), std::string::npos) << text.substr(0, 400);
        }
    }
    EXPECT_NE(read_file(d / "r.inp").find("\nWVL>   1.540600  .1000E+31    .50000\n"), std::string::npos)
        << read_file(d / "r.inp");
}
