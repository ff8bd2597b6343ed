// Whole-program refinements of synthetic patterns: a case holds the truth
// (the generator's experiment and phases) and the INPUT file the program
// starts from; run_case writes the run folder, runs korvan there and reads
// back what it refined: the updated INPUT file, the last cycle's table on the
// screen (values and standard deviations), the agreement factors and the
// intensity files.  Nothing here calls the program's routines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "synth/synth.h"
#include "testutil.h"

namespace synth_run {

namespace fs = std::filesystem;

struct Case {
    std::string name;
    synth::Experiment e;              // the truth: experiment
    std::vector<synth::Phase> truth;  // the truth: phases
    synth::Input in;                  // what the program starts from
};

// The INPUT file of a case started from perturbed values: every cell length
// 0.02 % long, U, V, W 20 % off, the zeropoint 0.02 degrees off, the shape
// parameters off, the intensities at the default; codes still all "0"
// (each case sets what it refines).
inline synth::Input perturbed_input(const synth::Experiment& e, const std::vector<synth::Phase>& truth) {
    synth::Input in;
    in.igeo = e.igeo;
    in.nprof = e.shape;
    in.lambda1 = e.lambda1, in.lambda2 = e.lambda2, in.ratio = e.ratio;
    in.t0 = e.t0 + 0.02, in.t1 = e.t1, in.t2 = e.t2;
    in.wdt = e.wdt, in.rlim = e.rlim, in.cthm = e.cthm, in.ctha = e.ctha;
    in.ibac = e.poly_background ? 0 : 1;
    if (e.poly_background)
        for (int j = 0; j < 6; ++j) in.bac[j] = j == 0 ? e.c[0] * 0.9 : 0.0;
    else
        in.bacfile = "synth.bac";
    int n = 0;
    for (const auto& p : truth) {
        ++n;
        synth::PhaseInput pi;
        pi.name = "Ph" + std::to_string(n);
        pi.intfile = "ph" + std::to_string(n) + ".int";
        pi.centring = p.centring;
        pi.cell = p.cell;
        pi.cell.a *= 1.0002, pi.cell.b *= 1.0002, pi.cell.c *= 1.0002;
        pi.q = p.q;
        pi.imo = p.order > 0 ? 1 : 0;
        pi.iord = p.order;
        pi.hwb = {p.U * 1.2, p.V * 0.8, p.W * 1.2};
        pi.pro = {p.p1, p.p2, p.asym};
        pi.defint = 100;
        in.phases.push_back(pi);
    }
    return in;
}

// Codes of a phase's PAR line: p1 p2 asym U V W q1 q2 q3 a b c alpha beta gamma I.
inline constexpr const char* kCellUVW = "0 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1";

// An experiment of Bragg-Brentano geometry with a monochromator, copper
// K-alpha1, a small zeropoint and a flat background of 150 counts, from
// START to END in steps of STEP; no noise.
inline synth::Experiment experiment(int shape, double start, double end, double step = 0.01) {
    synth::Experiment e;
    e.shape = shape;
    e.igeo = 3;
    e.cthm = 26.6;
    e.lambda1 = 1.540560;
    e.t0 = -0.01;
    e.start = start;
    e.step = step;
    e.npoints = int(std::lround((end - start) / step)) + 1;
    e.wdt = 10;
    e.c = {150, 0, 0, 0, 0, 0};
    return e;
}

// Ends the range where no reflection stands near its end: a reflection
// partly outside the range is met differently by every program.
inline synth::Experiment clear_ends(synth::Experiment e, const std::vector<synth::Phase>& ph) {
    while (synth::edge_clearance(e, ph) <= 3.5 && e.npoints > 100) e.npoints -= 5;
    return e;
}

// A case of the phases PH measured in E (its ends cleared), started from
// perturbed values: 20 cycles to 0.01, the zeropoint, c0, every cell and
// U V W and the intensities refined.
inline Case base_case(const std::string& name, const synth::Experiment& e0, const std::vector<synth::Phase>& ph) {
    Case c;
    c.name = name;
    synth::Experiment e = clear_ends(e0, ph);
    c.e = e;
    c.truth = ph;
    c.in = perturbed_input(e, ph);
    c.in.mcycle = 20;
    c.in.eps = 0.01;
    c.in.glb_codes = "1 0 0 1 0 0 0 0 0 0";  // zeropoint and c0
    for (auto& p : c.in.phases) p.codes = kCellUVW;
    return c;
}

// A cubic F phase of cell length A, drawn from start DRAW.
inline synth::Phase cubic_f(double a = 5.6402, int draw = 11) {
    synth::Phase p;
    p.cell = {a, a, a, 90, 90, 90};
    p.centring = 'F';
    p.U = 0.0040, p.V = -0.0020, p.W = 0.0030;
    p.area_min = 200, p.area_max = 2000;
    p.draw = draw;
    return p;
}

// An orthorhombic P phase with first-order satellites along c*, drawn from start DRAW.
inline synth::Phase modulated_phase(int draw) {
    synth::Phase p;
    p.cell = {3.9120, 4.1530, 5.3170, 90, 90, 90};
    p.centring = 'P';
    p.q = {0, 0, 0.2830};
    p.order = 1;
    p.U = 0.0040, p.V = -0.0020, p.W = 0.0030;
    p.area_min = 200, p.area_max = 2000;
    p.draw = draw;
    return p;
}

// One refined parameter as the last cycle's table shows it.
struct Refined {
    double value = 0, shift = 0, stdd = 0;
};

// One intensity record of an intensity file.
struct IntRecord {
    int comp = 1, h = 0, k = 0, l = 0, m = 0, mult = 0, code = 0;
    double tth = 0, lopo = 0, inten = 0, sigma = 0;
};

struct Outcome {
    korvan_test::RunResult run;
    fs::path dir;
    bool windows_ordered = false;                           // of the truth (see synth.h)
    bool refined = false;                                   // a cycle ran
    bool completed = false;                                 // the run went to its end
    int cycles = 0;                                         // "Fit in cycle" headings
    bool forced = false;                                    // converged before the limit
    std::map<std::pair<std::string, int>, Refined> table;  // (long name, phase; 0 global)
    double rwp = 0, rexp = 0;                               // of the last cycle
    double first_rwp = 0;                                   // of the first cycle
    std::string input;                                      // the updated INPUT file
    std::vector<std::vector<IntRecord>> ints;               // per phase
};

inline std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The values of the first line of TEXT that begins with KEY and ">" (the
// Nth such line, counting from 0).
inline std::vector<double> keyword_values(const std::string& text, const std::string& key, int nth = 0) {
    for (const auto& l : korvan_test::lines_of(text)) {
        if (l.rfind(key + ">", 0) != 0) continue;
        if (nth-- > 0) continue;
        std::istringstream in(l.substr(4));
        std::vector<double> v;
        double x;
        while (in >> x) v.push_back(x);
        return v;
    }
    return {};
}

// The last cycle's parameter table and agreement factors from the screen.
inline void read_screen(Outcome& o) {
    auto lines = korvan_test::lines_of(o.run.out);
    int head = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("Fit in cycle") != std::string::npos && lines[i].back() == ':') ++o.cycles;
        if (lines[i].find("phs    parameter     shift     stdd.") != std::string::npos) head = int(i);
        if (trim(lines[i]) == "Forced termination") o.forced = true;
    }
    o.refined = o.cycles > 0;
    if (head < 0) return;
    for (size_t i = size_t(head) + 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.size() < 58 || l.find("Fit in cycle") != std::string::npos) break;
        std::string nums = l.substr(l.size() - 30);
        Refined r;
        r.value = std::atof(nums.substr(0, 10).c_str());
        r.shift = std::atof(nums.substr(10, 10).c_str());
        r.stdd = std::atof(nums.substr(20, 10).c_str());
        std::string name = trim(l.substr(2, 10));
        int phase = 0;
        if (name.rfind("I(", 0) == 0) continue;  // intensities come from the intensity files
        std::string ph = trim(l.substr(22, 2));
        if (!ph.empty()) phase = std::atoi(ph.c_str());
        o.table[{name, phase}] = r;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        size_t p = l.find(" Rwp    = ");
        if (p != std::string::npos && l.rfind("  Rp", 0) == 0) {
            o.first_rwp = std::atof(l.substr(p + 10, 11).c_str());
            break;
        }
    }
    for (size_t i = size_t(head); i < lines.size(); ++i) {
        const std::string& l = lines[i];
        size_t p = l.find(" Rwp    = ");
        if (p != std::string::npos && l.rfind("  Rp", 0) == 0) {
            o.rwp = std::atof(l.substr(p + 10, 11).c_str());
            size_t q = l.find(" Rexp   = ");
            if (q != std::string::npos) o.rexp = std::atof(l.substr(q + 10, 11).c_str());
        }
    }
}

inline std::vector<IntRecord> read_intensities(const fs::path& file, bool modulated) {
    std::vector<IntRecord> out;
    auto lines = korvan_test::lines_of(korvan_test::read_file(file));
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        IntRecord r;
        int no;
        in >> no >> r.comp >> r.h >> r.k >> r.l;
        if (modulated) in >> r.m;
        in >> r.mult >> r.tth >> r.lopo >> r.inten >> r.sigma >> r.code;
        if (in) out.push_back(r);
    }
    return out;
}

// Writes the run folder of a case, with the pattern of the truth (noise as
// the experiment says), and runs the program there.
inline Outcome run_case(const Case& c, const std::string& folder = "") {
    Outcome o;
    o.dir = korvan_test::scratch_dir(folder.empty() ? c.name : folder);
    synth::Experiment e = c.e;
    std::vector<synth::Phase> truth = c.truth;
    std::vector<synth::Cell> start;
    for (const auto& p : c.in.phases) start.push_back(p.cell);
    auto pat = synth::make_pattern(e, truth, start);
    o.windows_ordered = synth::windows_ordered(e, truth);
    synth::write_text((o.dir / c.in.datfile).string(), synth::dat_text("Synthetic pattern " + c.name, e, pat));
    if (c.in.ibac != 0) synth::write_text((o.dir / c.in.bacfile).string(), synth::bac_text("Background", e.bg_points, {}));
    synth::write_text((o.dir / "synth.inp").string(), synth::input_text(c.in));
    o.run = korvan_test::run_korvan(o.dir, {"synth.inp"});
    read_screen(o);
    o.completed = o.run.out.find("Creating a new INPUT file.") != std::string::npos;
    o.input = korvan_test::read_file(o.dir / "synth.inp");
    for (const auto& p : c.in.phases) o.ints.push_back(read_intensities(o.dir / p.intfile, p.imo == 1));
    return o;
}

// The truth of the intensities: for each distinct position of the first
// wavelength component, the sum over its reflections of multiplicity times
// intensity that the program can reach (its Lorentz-polarisation factors
// belong to the starting cell and wave vector).
struct TrueGroup {
    double d = 0, tth = 0, sum = 0, fwhm = 0;
    std::vector<double> members;  // the d of every position merged into it
};

inline double lp_at(const synth::Experiment& e, const synth::Cell& cell, const synth::Position& p,
                    const std::array<double, 3>& q) {
    std::array<double, 3> H{p.h + p.m * q[0], p.k + p.m * q[1], p.l + p.m * q[2]};
    double d = 1 / std::sqrt(synth::inv_d2(cell, H));
    return synth::lorentz_pol(e.igeo, e.cthm, e.ctha, synth::two_theta(d, e.lambda1) / 2 * std::numbers::pi / 180);
}

// Groups closer than HALF FWHM to each other (peaks no refinement in single
// precision can tell apart) merged into one.
inline std::vector<TrueGroup> merge_close(std::vector<TrueGroup> g, double half) {
    std::sort(g.begin(), g.end(), [](const TrueGroup& a, const TrueGroup& b) { return a.tth < b.tth; });
    std::vector<TrueGroup> out;
    double last = 0;  // 2-theta of the last position merged
    for (const auto& t : g) {
        if (!out.empty() && t.tth - last < half * t.fwhm) {
            out.back().sum += t.sum;
            out.back().members.push_back(t.d);
        } else {
            out.push_back(t);
            out.back().members = {t.d};
        }
        last = t.tth;
    }
    return out;
}

inline std::vector<TrueGroup> true_groups(const Case& c, size_t ip) {
    synth::Experiment e = c.e;
    std::vector<synth::Phase> truth = c.truth;
    std::vector<synth::Cell> start;
    for (const auto& p : c.in.phases) start.push_back(p.cell);
    synth::make_pattern(e, truth, start);
    std::vector<TrueGroup> g;
    for (const auto& pos : truth[ip].positions) {
        if (pos.comp != 1) continue;
        TrueGroup t;
        t.d = pos.d;
        t.tth = pos.tth;
        t.fwhm = pos.fwhm;
        t.sum = pos.area / lp_at(e, start[ip], pos, c.in.phases[ip].q);
        g.push_back(t);
    }
    return merge_close(g, 0.5);
}

// The program's intensities summed over the reflections of each true group
// (reflections matched by their d in the true cell), with the standard
// deviation of the sum.
struct GroupResult {
    double sum = 0, sigma = 0;
    int records = 0;
};

inline std::vector<GroupResult> program_groups(const Case& c, size_t ip, const std::vector<IntRecord>& recs,
                                               const std::vector<TrueGroup>& groups) {
    std::vector<GroupResult> out(groups.size());
    const auto& p = c.truth[ip];
    for (const auto& r : recs) {
        if (r.comp != 1) continue;
        std::array<double, 3> H{r.h + r.m * p.q[0], r.k + r.m * p.q[1], r.l + r.m * p.q[2]};
        double d = 1 / std::sqrt(synth::inv_d2(p.cell, H));
        for (size_t g = 0; g < groups.size(); ++g) {
            bool in = std::abs(groups[g].d - d) <= 1e-9 * d;
            for (double dm : groups[g].members) in = in || std::abs(dm - d) <= 1e-9 * d;
            if (in) {
                out[g].sum += r.mult * r.inten;
                // Merged neighbours are strongly anticorrelated: the sum's
                // deviation is taken as the largest of its parts.
                out[g].sigma = std::max(out[g].sigma, r.mult * r.sigma);
                ++out[g].records;
                break;
            }
        }
    }
    return out;
}

}  // namespace synth_run
