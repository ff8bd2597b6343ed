// The shipped example (examples/): a quartz-like hexagonal phase and a
// rutile-like tetragonal one measured together with Cu K-alpha1 and K-alpha2, a sloping background and
// Poisson noise; its INPUT file starts from values a little off the truth.
// make_example writes the files from this definition; the example's test
// checks the shipped files against it and refines them.
#pragma once

#include <string>
#include <vector>

#include "synth/synth.h"

namespace synth_example {

struct Example {
    synth::Experiment e;
    std::vector<synth::Phase> truth;
    synth::Input in;
};

inline Example example() {
    Example x;
    synth::Experiment& e = x.e;
    e.shape = synth::PSEUDO_VOIGT;
    e.igeo = 3;
    e.cthm = 26.6;
    e.lambda1 = 1.540560, e.lambda2 = 1.544390, e.ratio = 0.5;
    e.t0 = -0.0150;
    e.start = 15.0, e.step = 0.02, e.npoints = 6751;  // 15 to 150 degrees
    e.wdt = 10;
    e.c = {120, -25, 12, -4, 0, 0};
    e.noise = true;
    e.noise_start = 1997;
    e.sigma_from_counts = true;  // as a measurement gives them

    synth::Phase qz;
    qz.cell = {4.91340, 4.91340, 5.40520, 90, 90, 120};
    qz.centring = 'P';
    qz.U = 0.0100, qz.V = -0.0060, qz.W = 0.0060;
    qz.p1 = 0.35;
    qz.area_min = 20, qz.area_max = 400;
    qz.draw = 4;
    synth::Phase na;
    na.cell = {4.59370, 4.59370, 2.95870, 90, 90, 90};
    na.centring = 'P';
    na.U = 0.0080, na.V = -0.0040, na.W = 0.0050;
    na.p1 = 0.50;
    na.area_min = 100, na.area_max = 900;
    na.draw = 5;
    x.truth = {qz, na};

    synth::Input& in = x.in;
    in.title = "Quartz and rutile, Cu K-alpha1/2 (synthetic)";
    in.igeo = 3, in.nprof = synth::PSEUDO_VOIGT;
    // Relaxed shifts for the profile, widths, cells and zeropoint: started
    // with every intensity at the default, the first cycles would overshoot.
    in.mcycle = 11, in.eps = 0.2;
    in.relax = {0.7, 0.7, 1, 0.7, 1, 0.7, 1, 1};
    in.datfile = "example.dat";
    in.bac = {100, 0, 0, 0, 0, 0};
    in.lambda1 = e.lambda1, in.lambda2 = e.lambda2, in.ratio = e.ratio;
    in.thmin = 0, in.thmax = 0, in.t0 = 0.0;
    in.wdt = e.wdt, in.rlim = 0, in.cthm = e.cthm, in.ctha = 0;
    in.glb_codes = "1 0 0 1 1 1 1 0 0 0";
    synth::PhaseInput p1;
    p1.name = "Qz";
    p1.centring = 'P';
    p1.laue = 9;
    p1.defint = 10;
    p1.intfile = "quartz.int";
    p1.cell = {4.91390, 4.91390, 5.40470, 90, 90, 120};
    p1.pro = {0.25, 0, 0};
    p1.hwb = {0.0120, -0.0050, 0.0070};
    p1.codes = "1 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1";
    synth::PhaseInput p2;
    p2.name = "Rt";
    p2.centring = 'P';
    p2.laue = 5;
    p2.defint = 10;
    p2.intfile = "rutile.int";
    p2.cell = {4.59420, 4.59420, 2.95840, 90, 90, 90};
    p2.pro = {0.40, 0, 0};
    p2.hwb = {0.0100, -0.0030, 0.0060};
    p2.codes = "1 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1";
    in.phases = {p1, p2};
    return x;
}

// The files of the example: (name, text).
inline std::vector<std::pair<std::string, std::string>> example_files() {
    Example x = example();
    std::vector<synth::Cell> start;
    for (const auto& p : x.in.phases) start.push_back(p.cell);
    auto pat = synth::make_pattern(x.e, x.truth, start);
    std::string truth = "# The values the example's pattern was made from.\n";
    char b[200];
    std::snprintf(b, sizeof b, "zeropoint %.5f\n", x.e.t0);
    truth += b;
    for (size_t i = 0; i < x.truth.size(); ++i) {
        const auto& t = x.truth[i];
        std::snprintf(b, sizeof b, "phase %s cell %.5f %.5f %.5f %.3f %.3f %.3f UVW %.5f %.5f %.5f eta %.3f\n",
                      x.in.phases[i].name.c_str(), t.cell.a, t.cell.b, t.cell.c, t.cell.alpha, t.cell.beta,
                      t.cell.gamma, t.U, t.V, t.W, t.p1);
        truth += b;
    }
    return {{"example.inp", synth::input_text(x.in)},
            {"example.dat", synth::dat_text("Quartz and rutile, Cu K-alpha1/2, synthetic", x.e, pat)},
            {"example.truth", truth}};
}

}  // namespace synth_example
