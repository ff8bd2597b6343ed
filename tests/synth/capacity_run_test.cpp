// Capacities raised for a run: a synthetic pattern of more points and more
// refined parameters than the classic capacities hold, refined by the whole
// program with a LIM line, and the same pattern without it stopped before
// anything is written.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "synth/runcase.h"

namespace {

using synth_run::Case;
using synth_run::Outcome;

// An orthorhombic P phase of a large cell with narrow peaks, 2theta 10 to 50
// degrees in steps of 0.002: some 20 000 points and 600 reflections, every
// intensity, the cell, U V W, the zeropoint and c0 refined.
Case large_case() {
    synth::Phase p;
    p.cell = {18.1035, 19.3160, 20.4270, 90, 90, 90};
    p.centring = 'P';
    p.U = 0.0, p.V = 0.0, p.W = 0.0004;
    p.area_min = 200, p.area_max = 2000;
    p.draw = 31;
    synth::Experiment e = synth_run::experiment(synth::GAUSS, 10, 62, 0.002);
    // Ends in gaps between the reflections (the generator's positions):
    // a reflection cut by an end is met differently by every program.
    std::vector<synth::Phase> ph = {p};
    synth::make_pattern(e, ph);
    auto clear = [&](double x) {
        for (const auto& q : ph[0].positions)
            if (std::abs(q.tth - synth::corrected(e, x)) < 3.5 * q.fwhm) return false;
        return true;
    };
    while (!clear(e.start)) e.start += e.step, --e.npoints;
    while (!clear(e.start + (e.npoints - 1) * e.step)) --e.npoints;
    Case c;
    c.name = "capacity_large";
    c.e = e;
    c.truth = {p};
    c.in = synth_run::perturbed_input(e, c.truth);
    c.in.eps = 0.01;
    c.in.glb_codes = "1 0 0 1 0 0 0 0 0 0";  // zeropoint and c0
    // Narrow peaks: a start closer than the usual perturbation, within a
    // fraction of a width everywhere.
    c.in.t0 = e.t0 + 0.002;
    c.in.phases[0].cell = {p.cell.a * 1.00002, p.cell.b * 0.99998, p.cell.c * 1.00001, 90, 90, 90};
    c.in.phases[0].codes = "0 0 0 0 0 1 0 0 0 1 1 1 0 0 0 1";  // W, the cell, the intensities
    c.in.phases[0].laue = 3;
    c.in.mcycle = 8;
    return c;
}

int adjusted(const std::string& out) {
    std::smatch m;
    static const std::regex re("\n +([0-9]+) parameters are adjusted");
    return std::regex_search(out, m, re) ? std::stoi(m[1]) : 0;
}

TEST(CapacityRun, RaisedCapacitiesRefineALargePatternToTheTruth) {
    Case c = large_case();
    ASSERT_GT(c.e.npoints, 10000);
    c.in.lim = "30000 2000 1500";
    Outcome o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out.substr(o.run.out.size() > 3000 ? o.run.out.size() - 3000 : 0);
    // The banner gives the capacities in force.
    EXPECT_NE(o.run.out.find("  Maximum number of measured data         :   30000\n"), std::string::npos);
    EXPECT_NE(o.run.out.find("  Maximum number of reflections           :    2000\n"), std::string::npos);
    EXPECT_NE(o.run.out.find("  Maximum number of parameters            :    1500\n"), std::string::npos);
    EXPECT_GT(adjusted(o.run.out), 500);
    ASSERT_TRUE(o.completed);
    EXPECT_GE(o.cycles, 3);
    const auto& t = c.truth[0].cell;
    const double truth[3] = {t.a, t.b, t.c};
    const char* names[3] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
        auto it = o.table.find({names[i], 1});
        ASSERT_NE(it, o.table.end()) << names[i];
        EXPECT_NEAR(it->second.value / truth[i], 1.0, 2e-5) << names[i];
    }
    EXPECT_LT(o.rwp, 0.5);
    // The CYCLE file holds every cycle of the run.
    const std::string cyc = korvan_test::read_file(o.dir / "synth.cyc");
    EXPECT_EQ(cyc.find("No refinement cycle was recorded."), std::string::npos);
    // The updated INPUT file keeps the LIM line.
    EXPECT_NE(o.input.find("LIM> 30000 2000 1500\n"), std::string::npos);
}

TEST(CapacityRun, WithoutTheLineTheLargePatternStopsBeforeAnythingIsWritten) {
    Case c = large_case();
    Outcome o = synth_run::run_case(c, "capacity_classic");
    EXPECT_EQ(o.run.status, 1);
    EXPECT_FALSE(o.refined);
    EXPECT_NE(o.run.out.find("holds more points in the 2theta range than the   10000 the run can hold."),
              std::string::npos)
        << o.run.out;
    EXPECT_NE(o.run.out.find("\n  LIM> " + std::to_string(c.e.npoints) + " 1000 500\n"), std::string::npos)
        << o.run.out;
    for (const char* f : {"synth.cyc", "synth.plt", "synth.hkl", "synth.bak", "ph1.int"})
        EXPECT_FALSE(std::filesystem::exists(o.dir / f)) << f;
    EXPECT_EQ(o.input, synth::input_text(c.in));
}

// Four phases: refined with a LIM line that allows them, refused without.
TEST(CapacityRun, FourPhasesWithTheirLimLine) {
    std::vector<synth::Phase> ph = {synth_run::cubic_f(5.6402, 11), synth_run::cubic_f(4.0500, 12),
                                    synth_run::cubic_f(3.6150, 13), synth_run::cubic_f(4.0780, 14)};
    ph[1].centring = 'I';
    ph[1].cell = {3.3065, 3.3065, 3.3065, 90, 90, 90};
    Case c = synth_run::base_case("capacity_phases", synth_run::experiment(synth::GAUSS, 25, 95), ph);
    for (auto& p : c.in.phases) p.laue = 11;
    c.in.lim = "10000 1000 500 4";
    Outcome o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out.substr(o.run.out.size() > 3000 ? o.run.out.size() - 3000 : 0);
    EXPECT_NE(o.run.out.find("  Maximum number of phases                :       4\n"), std::string::npos);
    for (int ip = 1; ip <= 4; ++ip) {
        auto it = o.table.find({"A", ip});
        ASSERT_NE(it, o.table.end()) << ip;
        EXPECT_NEAR(it->second.value / c.truth[ip - 1].cell.a, 1.0, 1e-5) << ip;
        EXPECT_FALSE(o.ints[ip - 1].empty()) << ip;
    }
    EXPECT_NE(o.run.out.find("Derived BRAGG R-Factor for phase  4"), std::string::npos);

    c.in.lim.clear();
    Outcome classic = synth_run::run_case(c, "capacity_phases_classic");
    EXPECT_EQ(classic.run.status, 1);
    EXPECT_NE(classic.run.out.find("\n  The number of phases is greater than  3.\n  Only  3 phases are allowed.\n"),
              std::string::npos)
        << classic.run.out;
}

}  // namespace

// Beyond 99 999 points the count fields of the listing are written in full
// (no asterisks), in the blanks beside them, so that the columns after them
// stay where they are: N-P in the table of a cycle, the number of values.
TEST(CapacityRun, CountsBeyondTheirFieldsAreWrittenInFull) {
    synth::Phase p;
    p.cell = {5.4309, 5.4309, 5.4309, 90, 90, 90};
    p.centring = 'F';
    p.U = 0.0, p.V = 0.0, p.W = 0.002;
    synth::Experiment e = synth_run::experiment(synth::GAUSS, 20, 120, 0.00095);
    Case c = synth_run::base_case("capacity_counts", e, {p});
    ASSERT_GT(c.e.npoints, 100000);
    c.in.lim = std::to_string(c.e.npoints) + " 1000 500";
    c.in.mcycle = 1;
    c.in.phases[0].laue = 11;
    const Outcome o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out.substr(o.run.out.size() > 3000 ? o.run.out.size() - 3000 : 0);
    EXPECT_EQ(o.run.out.find("*****"), std::string::npos);
    EXPECT_TRUE(std::regex_search(o.run.out, std::regex("Number of values = +" + std::to_string(c.e.npoints) + "\n")));
    std::smatch m;
    static const std::regex np("\n  Gof   = .{11}   N-P    = ([0-9]+) +(  Nsig   = )");
    ASSERT_TRUE(std::regex_search(o.run.out, m, np)) << o.run.out.substr(o.run.out.size() - 1500);
    EXPECT_GT(std::stol(m[1]), 99999);
    // Nsig keeps its column: "  Gof   = " F11.4, 2X, " N-P    = " I5, 8X
    // put " Nsig" at column 46 of the line, the blank before it at 45.
    EXPECT_EQ(m.position(2) - (m.position(0) + 1), 45);
}
