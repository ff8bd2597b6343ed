// Steps 11 to 13 of a run: the coding of the variables, their number and
// the room of the cycle table; as a stage, and in whole runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/rundata.h"
#include "driver/steps.h"
#include "reflections/hklcode.h"
#include "testutil.h"

using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

const std::string STOP_LINE = "Stop - Program terminated.";
const std::vector<std::string> WARNING = {"", "  WARNING: Arrays will exceed in module OUTCYC.",
                                          "  Please decrease the number of parameters or cycles.", STOP_LINE};

// The warning, then how many cycles fit (FIT of them) with N parameters.
std::vector<std::string> warning(int fit, int n) {
    const std::string f = std::to_string(fit);
    return {WARNING[0], WARNING[1], WARNING[2],
            "  At most " + f + " cycles fit with " + std::to_string(n) + " parameters: write " + f +
                " as the first value of the FIT line.",
            "  Or give a LIM> line: with it the cycle table holds every cycle.", STOP_LINE};
}

// Run data of one phase with NREF reflections, NGLOB refined global
// parameters and every intensity refined: 10 + NREF variables at most.
std::unique_ptr<korvan::RunData> coded(int nglob, int nref, int mcycle,
                                        const korvan::Capacities& cap = korvan::Capacities{}) {
    auto R = std::make_unique<korvan::RunData>(cap);
    for (int J = 1; J <= 10; ++J) R->CGLB(J) = J <= nglob ? "1" : "0";
    for (int J = 1; J <= 20; ++J) R->CPAR(J, 1) = "0";
    R->CPAR(20, 1) = "1";
    R->NPHASE = 1;
    R->NPROF = 1;
    R->LAUE(1) = 1;
    R->IC(1) = nref;
    R->RATIO(1) = 1.0F;
    R->RATIO(2) = 0.5F;
    for (int N = 1; N <= nref; ++N) {
        R->IREF(N, 1) = korvan::ICODHKL(N % 30, N / 30, 1, 0, 1);
        R->CINT(N) = "1";
    }
    R->MCYCLE = mcycle;
    return R;
}

Outcome step(korvan::RunData& R) {
    return capture([&] { korvan::step_coding(R); });
}

std::vector<std::string> tail(const Outcome& o, size_t n) {
    if (o.lines.size() < n) return o.lines;
    return std::vector<std::string>(o.lines.end() - static_cast<long>(n), o.lines.end());
}

}  // namespace

TEST(CodingStep, HeadingAndNumberOfVariables) {
    auto none = coded(0, 0, 5);
    none->CPAR(20, 1) = "0";
    Outcome o = step(*none);
    ASSERT_FALSE(o.stopped) << o.screen;
    EXPECT_EQ(o.lines, (std::vector<std::string>{"", "", "  Coding of variables:", "  ====================", "", "",
                                                 "     0 parameters are adjusted"}));

    auto one = coded(1, 0, 5);
    one->CPAR(20, 1) = "0";
    o = step(*one);
    EXPECT_EQ(tail(o, 3), (std::vector<std::string>{"  Zeropoint, peak-shift param. =    11.00     .00     .00", "",
                                                    "  1 parameter is adjusted"}));
    EXPECT_EQ(one->MAXS, 1);

    auto many = coded(2, 3, 5);
    o = step(*many);
    EXPECT_EQ(tail(o, 2), (std::vector<std::string>{"", "     5 parameters are adjusted"}));
}

TEST(CodingStep, RoomOfTheCycleTable) {
    struct Case {
        int nglob, nref, mcycle;
        bool stops;
        int fit = 0;  // the cycles that fit, said when it stops
    };
    const Case cases[] = {
        {10, 10, 71, false},   // (60 + 10) x 71 = 4970
        {10, 10, 72, true, 71},    // 5040
        {10, 90, 16, false},   // 100 variables: 310 x 16 = 4960
        {10, 90, 20, true, 16},    // 6200
        {0, 0, 500, false},    // no variable: 10 rows a cycle
        {0, 0, 501, true, 500},
        {10, 490, 3, false},  // 500 variables: 1510 x 3 = 4530
        {10, 490, 4, true, 3},
        {10, 490, 0, false},   // no cycle needs no room
        {10, 10, 100000000, true, 71},   // 7.0E9 rows: formed without overflow
        {10, 490, 2147483647, true, 3},
    };
    for (const Case& k : cases) {
        auto R = coded(k.nglob, k.nref, k.mcycle);
        Outcome o = step(*R);
        EXPECT_EQ(o.stopped, k.stops) << k.nref << " " << k.mcycle;
        if (k.stops) EXPECT_EQ(tail(o, 6), warning(k.fit, k.nglob + k.nref)) << k.nref << " " << k.mcycle;
        else EXPECT_NE(o.lines.back(), STOP_LINE);
        EXPECT_EQ(R->MAXS, k.nglob + k.nref);
    }
}

namespace {

// A flat pattern from 20 to 100 degrees in steps of 0.1.
void write_pattern(const fs::path& file) {
    std::string t = "Flat pattern\nDAT 1 20.00 0.10 100.00 295.0 0 0\n";
    for (int i = 0; i <= 800; ++i) t += std::to_string(20.0 + 0.1 * i) + " 100.0 10.0 100.0\n";
    write_file(file, t);
}

std::string silicon_input(const std::string& fit, const std::string& glb, const std::string& par) {
    return "TIT> Coding test\n"
           "COD> 3 1 0 0 0 0 0 1 0\n"
           "FIT> " + fit + "\n"
           "DAT> flat.dat\n"
           "BAC> 100 0 0 0 0 0\n"
           "WVL> 1.5406 1.5444 0.5\n"
           "THE> 20 80 0 0 0\n"
           "COR> 3 0 0 0\n"
           "GLB> " + glb + "\n"
           "PHS> Si F 11 0 0 1000\n"
           "INT> si.int\n"
           "MET> 5.4309 5.4309 5.4309 90 90 90\n"
           "PRO> 0 0 0\n"
           "HWB> 0.01 -0.005 0.006\n"
           "PAR> " + par + "\n";
}

// A second phase, caesium-like (cubic P), with the codes PAR of its PAR line.
std::string second_phase(const std::string& par) {
    return "PHS> Cs P 11 0 0 500\n"
           "INT> cs.int\n"
           "MET> 4.12 4.12 4.12 90 90 90\n"
           "PRO> 0 0 0\n"
           "HWB> 0.01 -0.005 0.006\n"
           "PAR> " + par + "\n";
}

// The last N lines of what a run printed (all of them when there are fewer).
std::vector<std::string> last_lines(const std::string& out, size_t n) {
    std::vector<std::string> l = lines_of(out);
    if (l.size() < n) return l;
    return std::vector<std::string>(l.end() - static_cast<long>(n), l.end());
}

// The lines from the first line equal to FIRST on.
std::vector<std::string> from_line(const std::string& out, const std::string& first, size_t n) {
    std::vector<std::string> l = lines_of(out);
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i] == first) return std::vector<std::string>(l.begin() + static_cast<long>(i),
                                                           l.begin() + static_cast<long>(std::min(l.size(), i + n)));
    return {};
}

}  // namespace

TEST(CodingRun, EchoOfACubicPhaseWithADoublet) {
    auto d = scratch_dir("coding_echo");
    write_pattern(d / "flat.dat");
    write_file(d / "si.inp", silicon_input("0 0.1 1 1 1 1 1 1 1 1", "1 0 0 1 0 0 0 0 0 0",
                                           "0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1"));
    RunResult r = run_korvan(d, {"si.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    // The F lattice gives 111, 200, 220, 311, 222, 400, 331 and 420 of both
    // wavelengths between 20 and 80 degrees, each pair side by side; each
    // second-wavelength reflection shares its twin's variable with the
    // intensity ratio 0.5; the three axes share one variable.
    EXPECT_EQ(from_line(r.out, "  Coding of variables:", 11),
              (std::vector<std::string>{
                  "  Coding of variables:",
                  "  ====================",
                  "",
                  "  Zeropoint, peak-shift param. =    11.00     .00     .00",
                  "  Background parameters =    21.00     .00     .00     .00     .00     .00",
                  "  Halfwidth parameters =    31.00   41.00   51.00",
                  "  Cell constants =    61.00   61.00   61.00     .00     .00     .00",
                  "  Intensities =      71.00   70.50   81.00   80.50   91.00   90.50  101.00",
                  "    100.50  111.00  110.50  121.00  120.50  131.00  130.50  141.00  140.50",
                  "",
                  "    14 parameters are adjusted",
              }))
        << r.out;
}

TEST(CodingRun, CodingErrorStopsBeforeAnyOutputFile) {
    auto d = scratch_dir("coding_error");
    write_pattern(d / "flat.dat");
    const std::string input = silicon_input("0 0.1 1 1 1 1 1 1 1 1", "0 0 0 0 0 0 0 0 0 0",
                                            "0 0 0 1 1 1 0 0 0 1 =10 =10 0 0 0 1");
    write_file(d / "si.inp", input);
    RunResult r = run_korvan(d, {"si.inp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_lines(r.out, 3), (std::vector<std::string>{"", "  ERROR: Bad coding of a, b and c", STOP_LINE}));
    EXPECT_EQ(read_file(d / "si.inp"), input);
    EXPECT_FALSE(fs::exists(d / "si.cyc"));
    EXPECT_FALSE(fs::exists(d / "si.bak"));
}

TEST(CodingRun, CapacityWarningStopsPlainly) {
    auto d = scratch_dir("coding_room");
    write_pattern(d / "flat.dat");
    const std::string input = silicon_input("100000000 0.1 1 1 1 1 1 1 1 1", "1 0 0 1 1 1 1 1 1 1",
                                            "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    write_file(d / "si.inp", input);
    RunResult r = run_korvan(d, {"si.inp"});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> want{"", "     8 parameters are adjusted"};
    for (const auto& l : warning(147, 8)) want.push_back(l);  // 34 rows a cycle
    EXPECT_EQ(last_lines(r.out, 8), want) << r.out;
    EXPECT_EQ(read_file(d / "si.inp"), input);
    EXPECT_FALSE(fs::exists(d / "si.cyc"));
}

TEST(CodingRun, TwoPhasesShareAWidthThroughPercent) {
    auto d = scratch_dir("coding_two");
    write_pattern(d / "flat.dat");
    std::string input = silicon_input("0 0.1 1 1 1 1 1 1 1 1", "0 0 0 0 0 0 0 0 0 0",
                                      "0 0 0 1 0 0 0 0 0 1 1 1 0 0 0 0");
    input += second_phase("0 0 0 %1 0 0 0 0 0 1 1 1 0 0 0 0");
    write_file(d / "two.inp", input);
    RunResult r = run_korvan(d, {"two.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(from_line(r.out, "  Coding of variables:", 13),
              (std::vector<std::string>{
                  "  Coding of variables:",
                  "  ====================",
                  "",
                  "",
                  "  Phase  1:",
                  "  Halfwidth parameters =    11.00     .00     .00",
                  "  Cell constants =    21.00   21.00   21.00     .00     .00     .00",
                  "",
                  "  Phase  2:",
                  "  Halfwidth parameters =    11.00     .00     .00",
                  "  Cell constants =    31.00   31.00   31.00     .00     .00     .00",
                  "",
                  "     3 parameters are adjusted",
              }))
        << r.out;
}

TEST(CodingRun, BadTieOfTheSecondPhaseNamesTheParameterUnderItsPhase) {
    auto d = scratch_dir("coding_badtie");
    write_pattern(d / "flat.dat");
    std::string input = silicon_input("0 0.1 1 1 1 1 1 1 1 1", "0 0 0 0 0 0 0 0 0 0",
                                      "0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0");
    input += second_phase("0 0 0 1 0 =10 0 0 0 0 0 0 0 0 0 0");  // W tied to a*: a width to a position
    write_file(d / "two.inp", input);
    RunResult r = run_korvan(d, {"two.inp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_lines(r.out, 5),
              (std::vector<std::string>{"  Phase  2:", "",
                                        "  ERROR: Bad coding of the halfwidth parameter W            ",
                                        "  (field 6 of the PAR line of phase 2: a phase code is 0, 1, =NN or %N)",
                                        STOP_LINE}))
        << r.out;
}

// With raised capacities the parameter limit is the one in force, and the
// cycle table and the equations are made for the variables and cycles of
// the run.
TEST(CodingStep, RaisedCapacities) {
    korvan::Capacities cap;
    cap.IRS = 2000;
    cap.MSZ = 600;
    cap.MAPA = 3 * 600 + 10;
    cap.raised = true;
    auto over = coded(2, 700, 5, cap);
    Outcome o = step(*over);
    ASSERT_TRUE(o.stopped);
    EXPECT_NE(o.screen.find("\nToo many parameters! Only   600 parameters are allowed.\n"), std::string::npos)
        << o.screen;

    // 550 variables and 30 cycles: (3 x 550 + 10) x 30 rows, far beyond the
    // classic 5000, all held.
    auto run = coded(0, 550, 30, cap);
    o = step(*run);
    ASSERT_FALSE(o.stopped) << o.screen;
    EXPECT_EQ(run->MAXS, 550);
    EXPECT_EQ(run->OUT.extent(0), 3 * 550 + 10);
    EXPECT_EQ(run->OUT.extent(1), 30);
    EXPECT_EQ(run->PARAM.size(), 3 * 550 + 10);
    EXPECT_EQ(run->matrix_order(), 550);
    // The derivative store keeps each reflection's window: the twelve global
    // parameters (the displacement and the transparency with the ten of the
    // GLB line), the phase parameters and the intensity, not every variable.
    EXPECT_EQ(run->DERSTO.extent(0), 12 + korvan::NPAR + 1);
    EXPECT_EQ(run->DERSTO.extent(1), 2000);
    // Beyond the classic number of variables nothing is inverted whole.
    EXPECT_EQ(run->BCL.size(), 0);
    EXPECT_EQ(run->RJADU.size(), 0);
}
