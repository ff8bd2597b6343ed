// Whole runs of short refinements on synthetic patterns: the cycles as the
// screen shows them (heading, table, summary), the number of cycles run and
// the convergence test, relaxation, and the refined values carried into the
// rewritten INPUT and intensity files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "synth/runcase.h"
#include "testutil.h"

namespace fs = std::filesystem;
using korvan_test::lines_of;

namespace {

const std::string HEADING = std::string(22, ' ') + "phs    parameter     shift     stdd.";

// One cycle as printed: its table lines and its agreement factors.
struct Cycle {
    int number = 0;
    std::vector<std::string> table;
    double rp = 0, rwp = 0, rexp = 0, gof = 0, nsig = 0;
    int nmp = 0;
};

// The cycles of a run's screen, each checked line by line against the
// layout of its heading and summary.
std::vector<Cycle> cycles_of(const std::string& out) {
    const std::vector<std::string> l = lines_of(out);
    const std::regex head(R"(  Fit in cycle([ 0-9]{3}):)");
    const std::regex stamp(R"(  Fit in cycle ([ 0-9]{4}) {27}\d\d-[A-Z][a-z][a-z]-\d\d    \d\d:\d\d:\d\d)");
    // A real too large for its field takes the exponent form, an integer
    // becomes asterisks.
    const std::regex rp(R"(  Rp    = ([ .0-9E+-]{11})   Rwp    = ([ .0-9E+-]{11})   Rexp   = ([ .0-9E+-]{11}))");
    const std::regex gof(R"(  Gof   = ([ .0-9E+-]{11})   N-P    = ([ 0-9*-]{5}) {9}Nsig   = ([ .0-9E+-]{11}))");
    std::vector<Cycle> cs;
    for (size_t i = 0; i < l.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(l[i], m, head)) continue;
        Cycle c;
        c.number = std::stoi(m[1]);
        EXPECT_GE(i, 2U);
        EXPECT_EQ(l[i - 1], "");
        EXPECT_EQ(l[i - 2], "");
        EXPECT_EQ(l.at(i + 1), "  ================");
        EXPECT_EQ(l.at(i + 2), "");
        EXPECT_EQ(l.at(i + 3), HEADING);
        size_t j = i + 4;
        while (j < l.size() && !l[j].empty()) c.table.push_back(l[j++]);
        EXPECT_TRUE(j + 4 < l.size());
        if (j + 4 >= l.size()) break;
        std::smatch s;
        EXPECT_TRUE(std::regex_match(l[j + 1], s, stamp)) << l[j + 1];
        if (s.size() > 1) {
            EXPECT_EQ(std::stoi(s[1]), c.number);
        }
        EXPECT_EQ(l[j + 2], "  " + std::string(65, '-'));
        std::smatch r, g;
        EXPECT_TRUE(std::regex_match(l[j + 3], r, rp)) << l[j + 3];
        EXPECT_TRUE(std::regex_match(l[j + 4], g, gof)) << l[j + 4];
        auto number = [](const std::string& f) { return f.find('*') == std::string::npos ? std::stod(f) : 1e30; };
        if (r.size() == 4 && g.size() == 4) {
            c.rp = number(r[1]), c.rwp = number(r[2]), c.rexp = number(r[3]);
            c.gof = number(g[1]), c.nmp = static_cast<int>(number(g[2])), c.nsig = number(g[3]);
        }
        cs.push_back(c);
    }
    return cs;
}

bool forced(const std::string& out) {
    return out.find("\n\n  Forced termination\n  ==================\n") != std::string::npos;
}

// A table line: long name, phase (0 for a global parameter), value, shift, stdd.
struct Row {
    std::string name;
    int phase = 0;
    double value = 0, shift = 0, stdd = 0;
};
Row row(const std::string& line) {
    Row r;
    EXPECT_EQ(line.size(), 58U) << line;
    if (line.size() != 58U) return r;
    r.name = synth_run::trim(line.substr(2, 20));
    const std::string ph = synth_run::trim(line.substr(22, 2));
    r.phase = ph.empty() ? 0 : std::stoi(ph);
    r.value = std::stod(line.substr(28, 10));
    r.shift = std::stod(line.substr(38, 10));
    r.stdd = std::stod(line.substr(48, 10));
    return r;
}

// A cubic P phase, a = 4 Angstrom, Gaussian peaks on a flat background of
// 50 counts, 3000 points from 20 degrees in steps of 0.02.
synth_run::Case cubic(const std::string& name) {
    synth_run::Case c;
    c.name = name;
    c.e.shape = synth::GAUSS;
    c.e.start = 20;
    c.e.step = 0.02;
    c.e.npoints = 3000;
    c.e.c = {50, 0, 0, 0, 0, 0};
    synth::Phase p;
    p.cell = {4.0, 4.0, 4.0, 90, 90, 90};
    p.centring = 'P';
    p.U = 0.02, p.V = -0.01, p.W = 0.02;
    p.draw = 7;
    c.truth = {p};
    c.in = synth_run::perturbed_input(c.e, c.truth);
    c.in.phases[0].laue = 11;
    return c;
}

}  // namespace

TEST(CycleRun, NumberOfCyclesAndTheConvergenceTest) {
    struct Case {
        const char* name;
        bool refine;  // cell, U V W, zeropoint, background c0 and the intensities; else nothing
        int mcycle;
        int cycles;
        bool forced;
    };
    const Case cases[] = {
        // Without a variable the test is met in every cycle: three cycles.
        {"none0", false, 0, 0, false},
        {"none1", false, 1, 1, false},
        {"none2", false, 2, 2, false},
        {"none3", false, 3, 3, false},
        {"none5", false, 5, 3, true},
        // Started from a converged refinement the shifts are small at once;
        // the test still waits for the third cycle.
        {"again1", true, 1, 1, false},
        {"again2", true, 2, 2, false},
        // Met in the last cycle allowed: the limit, not the test, ends it.
        {"again3", true, 3, 3, false},
        {"again8", true, 8, 3, true},
    };
    for (const Case& k : cases) {
        synth_run::Case c = cubic(k.name);
        c.in.mcycle = k.refine ? 20 : k.mcycle;
        c.in.eps = 0.5;
        if (k.refine) {
            c.e.noise = true;  // standard deviations above the rounding of single precision
            c.in.glb_codes = "1 0 0 1 0 0 0 0 0 0";
            c.in.phases[0].codes = "0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1";
        } else {
            c.in.phases[0].codes = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
        }
        synth_run::Outcome o = synth_run::run_case(c);
        ASSERT_EQ(o.run.status, 0) << k.name << o.run.out;
        if (k.refine) {
            // The first run converges; the second starts from the INPUT and
            // intensity files it rewrote.
            ASSERT_TRUE(forced(o.run.out)) << o.run.out;
            std::string input = korvan_test::read_file(o.dir / "synth.inp");
            const size_t p = input.find("FIT> "), e = input.find('\n', p);
            ASSERT_NE(p, std::string::npos);
            input.replace(p, e - p, "FIT> " + std::to_string(k.mcycle) + " 0.5 1 1 1 1 1 1 1 1");
            korvan_test::write_file(o.dir / "synth.inp", input);
            o.run = korvan_test::run_korvan(o.dir, {"synth.inp"});
            ASSERT_EQ(o.run.status, 0) << k.name << o.run.out;
        }
        const std::vector<Cycle> cs = cycles_of(o.run.out);
        ASSERT_EQ(static_cast<int>(cs.size()), k.cycles) << k.name << o.run.out;
        for (size_t i = 0; i < cs.size(); ++i) EXPECT_EQ(cs[i].number, static_cast<int>(i) + 1) << k.name;
        EXPECT_EQ(forced(o.run.out), k.forced) << k.name;
        if (!k.refine) {
            EXPECT_NE(o.run.out.find("\n     0 parameters are adjusted\n"), std::string::npos) << k.name;
            for (const Cycle& cy : cs) {
                EXPECT_TRUE(cy.table.empty()) << k.name;
                // A refined background: every point of the pattern enters.
                EXPECT_EQ(cy.nmp, 3000) << k.name;
            }
        }
        // The run goes on to its reports whatever the number of cycles.
        EXPECT_TRUE(fs::exists(o.dir / "synth.cyc")) << k.name;
        EXPECT_NE(o.run.out.find("Creating a new INPUT file."), std::string::npos) << k.name;
    }
}

TEST(CycleRun, ShortRefinementCarriedIntoTheFiles) {
    synth_run::Case c = cubic("short");
    c.in.mcycle = 10;
    c.in.eps = 0.1;
    c.in.glb_codes = "1 0 0 1 0 0 0 0 0 0";
    c.in.phases[0].codes = "0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1";
    synth_run::Outcome o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    const std::vector<Cycle> cs = cycles_of(o.run.out);
    ASSERT_GE(cs.size(), 3U) << o.run.out;
    EXPECT_EQ(forced(o.run.out), cs.size() < 10U);

    // The number of variables as the coding reports it.
    const std::regex adjusted(R"(\n  ([ 0-9]{4}) parameters are adjusted\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(o.run.out, m, adjusted));
    const int maxs = std::stoi(m[1]);

    for (const Cycle& cy : cs) {
        // Zeropoint, c0, U, V, W, the three axes, then the intensities.
        ASSERT_GE(cy.table.size(), 9U);
        const char* names[] = {"Zeropoint", "c0", "U", "V", "W", "A", "B", "C"};
        const int phases[] = {0, 0, 1, 1, 1, 1, 1, 1};
        for (int i = 0; i < 8; ++i) {
            const Row r = row(cy.table[i]);
            EXPECT_EQ(r.name, names[i]) << cy.table[i];
            EXPECT_EQ(r.phase, phases[i]) << cy.table[i];
        }
        // The tied axes move as one.
        EXPECT_EQ(cy.table[5].substr(12), cy.table[6].substr(12));
        EXPECT_EQ(cy.table[5].substr(12), cy.table[7].substr(12));
        // Every refined parameter printed: the two globals, U V W, the three
        // axes (one variable) and one line per intensity variable.
        EXPECT_EQ(static_cast<int>(cy.table.size()), maxs + 2);
        for (size_t i = 8; i < cy.table.size(); ++i)
            EXPECT_TRUE(std::regex_match(cy.table[i], std::regex(R"(  I\((  [ 0-9]\d){3}\)      1    .{30})")))
                << cy.table[i];
        EXPECT_EQ(cy.nmp, 3000 - maxs);
    }
    // Noise-free: the truth, and a fit as good as exact.
    const Cycle& last = cs.back();
    const Row a = row(last.table[5]);
    EXPECT_NEAR(a.value, 4.0, 4e-4);
    EXPECT_NEAR(row(last.table[0]).value, 0.0, 2e-3);
    EXPECT_LT(last.rwp, 0.5);

    // The rewritten INPUT file carries the last values.
    const std::vector<double> met = synth_run::keyword_values(o.input, "MET");
    ASSERT_EQ(met.size(), 6U) << o.input;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(met[i], a.value, 1.5e-5) << i;
    for (int i = 3; i < 6; ++i) EXPECT_EQ(met[i], 90.0);
    const std::vector<double> hwb = synth_run::keyword_values(o.input, "HWB");
    ASSERT_EQ(hwb.size(), 3U);
    EXPECT_NEAR(hwb[0], row(last.table[2]).value, 1.5e-5);
    EXPECT_NEAR(hwb[2], row(last.table[4]).value, 1.5e-5);
    const std::vector<double> the = synth_run::keyword_values(o.input, "THE");
    ASSERT_EQ(the.size(), 5U);
    EXPECT_NEAR(the[2], row(last.table[0]).value, 1.5e-5);
    const std::vector<double> bac = synth_run::keyword_values(o.input, "BAC");
    ASSERT_EQ(bac.size(), 6U);
    EXPECT_NEAR(bac[0], row(last.table[1]).value, 1.5e-3);

    // The intensity file carries each refined intensity of the last cycle.
    ASSERT_EQ(o.ints.size(), 1U);
    size_t refined = 0;
    for (size_t i = 8; i < last.table.size(); ++i) {
        const std::string& line = last.table[i];
        const int h = std::stoi(line.substr(4, 4)), k = std::stoi(line.substr(8, 4)), l = std::stoi(line.substr(12, 4));
        const Row r{"I", 1, std::stod(line.substr(28, 10)), std::stod(line.substr(38, 10)),
                    std::stod(line.substr(48, 10))};
        for (const synth_run::IntRecord& rec : o.ints[0]) {
            if (rec.h != h || rec.k != k || rec.l != l || rec.comp != 1) continue;
            ++refined;
            EXPECT_NEAR(rec.inten, r.value, 1e-4 * std::max(1.0, std::fabs(r.value))) << line;
            EXPECT_NEAR(rec.sigma, r.stdd, 1e-4 * std::max(1.0, r.stdd)) << line;
            EXPECT_EQ(rec.code, 1) << line;
        }
    }
    EXPECT_EQ(refined, last.table.size() - 8);
}

TEST(CycleRun, RelaxationZeroKeepsAGroupWithItsStandardDeviations) {
    synth_run::Case c = cubic("relax0");
    c.e.noise = true;  // a fit that keeps its standard deviations
    c.in.mcycle = 4;
    c.in.eps = 0.01;
    c.in.relax = {1, 1, 1, 0, 1, 1, 1, 1};  // lattice constants held
    c.in.glb_codes = "1 0 0 1 0 0 0 0 0 0";
    c.in.phases[0].codes = "0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1";
    const double a0 = c.in.phases[0].cell.a;
    synth_run::Outcome o = synth_run::run_case(c);
    ASSERT_EQ(o.run.status, 0) << o.run.out;
    const std::vector<Cycle> cs = cycles_of(o.run.out);
    ASSERT_EQ(cs.size(), 4U);
    bool moved = false;
    for (const Cycle& cy : cs) {
        ASSERT_GE(cy.table.size(), 8U);
        for (int i = 5; i < 8; ++i) {
            const Row r = row(cy.table[i]);
            EXPECT_NEAR(r.value, a0, 6e-6) << cy.table[i];
            EXPECT_EQ(r.shift, 0.0) << cy.table[i];
            EXPECT_GT(r.stdd, 0.0) << cy.table[i];
        }
        if (std::fabs(row(cy.table[2]).shift) > 0.0) moved = true;  // U still refines
    }
    EXPECT_TRUE(moved);
    const std::vector<double> met = synth_run::keyword_values(o.input, "MET");
    ASSERT_EQ(met.size(), 6U);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(met[i], a0, 6e-6);
}

TEST(CycleRun, DoubletIntensitiesKeepTheirRatio) {
    struct Case {
        const char* name;
        double lambda2, ratio;
    };
    // The second wavelength longer and shorter than the first, and an
    // intensity factor above 10.
    const Case cases[] = {{"longer", 1.544390, 0.5}, {"shorter", 1.535000, 0.5}, {"strong", 1.544390, 12.0}};
    for (const Case& k : cases) {
        synth_run::Case c = cubic(std::string("doublet_") + k.name);
        c.e.lambda2 = k.lambda2;
        c.e.ratio = k.ratio;
        c.in = synth_run::perturbed_input(c.e, c.truth);
        c.in.phases[0].laue = 11;
        c.in.mcycle = 5;
        c.in.glb_codes = "1 0 0 1 0 0 0 0 0 0";
        c.in.phases[0].codes = "0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1";
        synth_run::Outcome o = synth_run::run_case(c);
        ASSERT_EQ(o.run.status, 0) << k.name << o.run.out;
        ASSERT_FALSE(cycles_of(o.run.out).empty()) << k.name;
        ASSERT_EQ(o.ints.size(), 1U);
        int pairs = 0;
        for (const synth_run::IntRecord& r1 : o.ints[0]) {
            if (r1.comp != 1 || r1.code != 1) continue;
            for (const synth_run::IntRecord& r2 : o.ints[0]) {
                if (r2.comp != 2 || r2.h != r1.h || r2.k != r1.k || r2.l != r1.l) continue;
                ++pairs;
                // The file holds four decimals, each rounded.
                const double tol = 0.5e-4 * (1 + k.ratio) + 1e-5 * k.ratio * r1.inten;
                EXPECT_NEAR(r2.inten, k.ratio * r1.inten, tol) << k.name << " " << r1.h << r1.k << r1.l;
                EXPECT_NEAR(r2.sigma, k.ratio * r1.sigma, tol) << k.name << " " << r1.h << r1.k << r1.l;
            }
        }
        EXPECT_GT(pairs, 5) << k.name;
    }
}

TEST(CycleRun, AgreementFactorsOfACycleAgainstTheirDefinitions) {
    // No reflection (no generation, no intensity file) and nothing refined:
    // the calculated pattern is the background c0 at every point, so the
    // cycle's factors follow from the data file alone.
    auto d = korvan_test::scratch_dir("cycle_factors");
    std::string dat = "Sine pattern\nDAT 1 20.00 0.10 80.00 295.0 0 0\n";
    const double c0 = 90.0;
    double sum_abs = 0, sum_obs = 0, chisq = 0, swobs = 0;
    int n = 0;
    for (int i = 0; i <= 600; ++i) {
        const float y = static_cast<float>(100.0 + 20.0 * std::sin(0.37 * i));
        const float s = std::sqrt(y);
        char rec[80];
        std::snprintf(rec, sizeof rec, "%.2f %.9g %.9g 0\n", 20.0 + 0.1 * i, y, s);
        dat += rec;
        const double w = 1.0 / (static_cast<double>(s) * s);
        sum_abs += std::fabs(y - c0);
        sum_obs += std::fabs(y);
        chisq += w * (y - c0) * (y - c0);
        swobs += w * y * y;
        ++n;
    }
    korvan_test::write_file(d / "sine.dat", dat);
    korvan_test::write_file(d / "sine.inp",
                            "TIT> Agreement factors\n"
                            "COD> 3 1 0 0 0 0 0 0 0\n"
                            "FIT> 1 0.1 1 1 1 1 1 1 1 1\n"
                            "DAT> sine.dat\n"
                            "BAC> 90 0 0 0 0 0\n"
                            "WVL> 1.5406 0 0\n"
                            "THE> 20 80 0 0 0\n"
                            "COR> 3 0 0 0\n"
                            "GLB> 0 0 0 0 0 0 0 0 0 0\n"
                            "PHS> Cs P 11 0 0 500\n"
                            "INT> none.int\n"
                            "MET> 4.12 4.12 4.12 90 90 90\n"
                            "PRO> 0 0 0\n"
                            "HWB> 0.01 -0.005 0.006\n"
                            "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    korvan_test::RunResult r = korvan_test::run_korvan(d, {"sine.inp"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<Cycle> cs = cycles_of(r.out);
    ASSERT_EQ(cs.size(), 1U) << r.out;
    const Cycle& c = cs[0];
    EXPECT_TRUE(c.table.empty());
    EXPECT_EQ(c.nmp, n);
    // Four decimals printed; single-precision sums.
    auto near = [](double got, double want) { return std::fabs(got - want) <= 1.5e-4 + 2e-6 * std::fabs(want); };
    EXPECT_PRED2(near, c.rp, 100.0 * sum_abs / sum_obs);
    EXPECT_PRED2(near, c.rwp, 100.0 * std::sqrt(chisq / swobs));
    EXPECT_PRED2(near, c.rexp, 100.0 * std::sqrt(n / swobs));
    EXPECT_PRED2(near, c.gof, std::sqrt(chisq / n));
    EXPECT_PRED2(near, c.nsig, (chisq - n) / std::sqrt(2.0 * n));
    EXPECT_FALSE(forced(r.out));
}
