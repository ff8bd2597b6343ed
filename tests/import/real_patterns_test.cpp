// The measured patterns of the shared real data, converted by korvan-import
// and refined by korvan from the INPUT files of examples/real, against the
// cells and agreement that other programs give on the same files.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "import_testutil.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using import_test::realdata;
using import_test::run_import;

struct Refinement {
    korvan_test::RunResult result;
    int cycles = 0;          // cycles run
    bool converged = false;  // ended by the convergence test
    double rwp = -1;         // of the final listing
    std::string inp;         // the updated INPUT file
};

// The values of the MET lines of an INPUT file, one vector per phase.
std::vector<std::vector<double>> cells(const std::string& inp) {
    std::vector<std::vector<double>> v;
    for (const std::string& l : korvan_test::lines_of(inp)) {
        if (l.rfind("MET>", 0) != 0) continue;
        std::istringstream in(l.substr(4));
        std::vector<double> c(6);
        for (double& x : c) in >> x;
        v.push_back(c);
    }
    return v;
}

// A folder with the converted pattern NAME.dat, the INPUT file and, where
// the example has one, its starting intensity file.
fs::path prepare(const std::string& name, const std::string& source) {
    fs::path d = korvan_test::scratch_dir("real_" + name);
    import_test::Outcome o = run_import(d, {"-q", realdata(source), name + ".dat"});
    EXPECT_EQ(o.status, 0) << o.err;
    std::error_code ec;
    fs::copy_file(std::string(KORVAN_EXAMPLES) + "/" + name + ".inp", d / (name + ".inp"));
    fs::copy_file(std::string(KORVAN_EXAMPLES) + "/" + name + ".int", d / (name + ".int"), ec);
    return d;
}

Refinement run(const fs::path& d, const std::string& name) {
    Refinement r;
    r.result = korvan_test::run_korvan(d, {name + ".inp"});
    for (const std::string& l : korvan_test::lines_of(r.result.out)) {
        if (l.rfind("  Fit in cycle", 0) == 0 && l.back() == ':') ++r.cycles;
        if (l.rfind("  Rp  =", 0) == 0) {
            const size_t at = l.find("Rwp =");
            if (at != std::string::npos) r.rwp = std::stod(l.substr(at + 5));
        }
    }
    r.converged = r.result.out.find("Forced termination") != std::string::npos;
    r.inp = korvan_test::read_file(d / (name + ".inp"));
    return r;
}

// No variable the program had to hold or found no point for.
void expect_no_warning(const Refinement& r, const char* which) {
    EXPECT_EQ(r.result.out.find("WARNING"), std::string::npos) << which << "\n" << r.result.out;
    EXPECT_EQ(r.result.out.find("Error"), std::string::npos) << which << "\n" << r.result.out;
}

}  // namespace

// SiC + Zn, Cu K-alpha doublet, 20 to 100 degrees: a Pawley-type fit gave
// SiC a = 4.35909(117), Zn a = 2.66917(34), c = 4.92434(96) and Rwp 16.1 %
// (31 to 90 degrees, K-alpha 1 only), a Le Bail fit SiC a = 4.35876,
// Zn a = 2.67144, c = 4.93294 and Rwp 20.4 % on this range.
TEST(RealPatterns, SiliconCarbideAndZinc) {
    KORVAN_NEEDS_REALDATA();
    const fs::path d = prepare("sic_zn", "SiC_Zn.dat");
    const Refinement first = run(d, "sic_zn");
    ASSERT_TRUE(first.converged) << first.result.out;
    expect_no_warning(first, "first run");
    const auto c = cells(first.inp);
    ASSERT_EQ(c.size(), 2U) << first.inp;
    EXPECT_NEAR(c[0][0], 4.3596, 0.004) << "SiC a";
    EXPECT_GE(c[1][0], 2.668) << "Zn a";
    EXPECT_LE(c[1][0], 2.674) << "Zn a";
    EXPECT_GE(c[1][2], 4.922) << "Zn c";
    EXPECT_LE(c[1][2], 4.936) << "Zn c";
    EXPECT_GT(first.rwp, 0.0);
    EXPECT_LE(first.rwp, 20.4);

    // Again from the updated INPUT file and the intensity files written:
    // converged at once, to the same cells.
    const Refinement second = run(d, "sic_zn");
    ASSERT_TRUE(second.converged) << second.result.out;
    expect_no_warning(second, "second run");
    EXPECT_EQ(second.cycles, 3);
    const auto c2 = cells(second.inp);
    ASSERT_EQ(c2.size(), 2U);
    EXPECT_NEAR(c2[0][0], c[0][0], 0.001);
    EXPECT_NEAR(c2[1][0], c[1][0], 0.0003);
    EXPECT_NEAR(c2[1][2], c[1][2], 0.0008);
    EXPECT_NEAR(second.rwp, first.rwp, 0.05);
}

// The plain cycle on the same file, from the same table values with U, V and
// W refined, drives a squared FWHM below zero and stops; the damped one
// (above) converges.
TEST(RealPatterns, SiliconCarbideAndZincWithoutDampingStops) {
    KORVAN_NEEDS_REALDATA();
    const fs::path d = prepare("sic_zn", "SiC_Zn.dat");
    std::string inp = korvan_test::read_file(d / "sic_zn.inp");
    const size_t at = inp.find("DMP>");
    ASSERT_NE(at, std::string::npos);
    inp.erase(at, inp.find('\n', at) - at + 1);
    korvan_test::write_file(d / "sic_zn.inp", inp);
    const Refinement plain = run(d, "sic_zn");
    EXPECT_NE(plain.result.out.find("Error: fwhm < 0"), std::string::npos) << plain.result.out;
    EXPECT_LE(plain.cycles, 3);
    EXPECT_FALSE(plain.converged);
}

// PbSO4, neutrons 1.909 Å: a Le Bail fit with the wavelength fixed gave
// a = 8.46480, b = 5.38823, c = 6.94679, Rwp 3.58 %; b/a = 0.63655 and
// c/a = 0.82067 do not depend on the wavelength.  The cycle store allows 7
// cycles a run with its 212 variables: the second run converges, the third
// at once.
TEST(RealPatterns, LeadSulphate) {
    KORVAN_NEEDS_REALDATA();
    const fs::path d = prepare("pbso4", "pbso4_neutron.dat");
    const Refinement first = run(d, "pbso4");
    EXPECT_EQ(first.cycles, 7) << first.result.out;
    const Refinement second = run(d, "pbso4");
    ASSERT_TRUE(second.converged) << second.result.out;
    expect_no_warning(second, "second run");
    const Refinement third = run(d, "pbso4");
    ASSERT_TRUE(third.converged) << third.result.out;
    expect_no_warning(third, "third run");
    EXPECT_EQ(third.cycles, 3);
    const auto c = cells(third.inp);
    ASSERT_EQ(c.size(), 1U) << third.inp;
    EXPECT_NEAR(c[0][1] / c[0][0], 0.63655, 0.0005 * 0.63655) << "b/a";
    EXPECT_NEAR(c[0][2] / c[0][0], 0.82067, 0.0005 * 0.82067) << "c/a";
    EXPECT_GT(third.rwp, 0.0);
    EXPECT_LE(third.rwp, 3.58);
}
