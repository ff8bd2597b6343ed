// A synthetic heating series: a cubic F phase and a tetragonal P phase
// measured with Cu K-alpha1 at rising temperatures.  Both cells expand
// linearly with the temperature, the tetragonal phase grows at the cost of
// the cubic one, and every pattern carries Poisson noise of its own random
// start.  The template INPUT file starts a little off the first pattern's
// truth; make_series writes the files, the series tests and the series
// benchmark refine them.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "synth/synth.h"

namespace synth_series {

struct Step {
    double temperature = 0;
    std::vector<synth::Phase> truth;  // cubic, tetragonal
    synth::Experiment e;
};

struct SeriesDef {
    int patterns = 6;
    double t_first = 300, t_step = 30;  // kelvin
    double start = 24, end = 80, step = 0.02;
    // A second wavelength component (Cu K-alpha2 at 1.544390 with ratio
    // 0.5, say) when lambda2 is above 0.
    double lambda2 = 0, ratio = 0;
    // Patterns per temperature ramp: 0 for one ramp over every pattern;
    // else the temperature (and the phase fractions) start again at the
    // first pattern's every `ramp` patterns, as when a second ramp follows.
    int ramp = 0;
    // A specimen displacement of every pattern (degrees 2-theta); when not
    // 0 the template refines it with the zeropoint on an SHF line.
    double disp = 0;
};

// The place of pattern k in its ramp, and the patterns of a ramp.
inline int ramp_place(const SeriesDef& d, int k) { return d.ramp > 0 ? k % d.ramp : k; }
inline int ramp_length(const SeriesDef& d) { return d.ramp > 0 ? d.ramp : d.patterns; }

// Cells at temperature T: linear expansion from 300 K.
inline synth::Cell cubic_cell(double T) {
    double a = 5.43090 * (1 + 1.2e-5 * (T - 300));
    return {a, a, a, 90, 90, 90};
}
inline synth::Cell tetragonal_cell(double T) {
    double a = 4.59370 * (1 + 0.8e-5 * (T - 300)), c = 2.95870 * (1 + 1.6e-5 * (T - 300));
    return {a, a, c, 90, 90, 90};
}

// The tetragonal phase's share of the intensity in pattern k of n.
inline double fraction(int k, int n) { return n > 1 ? 0.2 + 0.6 * k / (n - 1) : 0.2; }

inline Step step_of(const SeriesDef& d, int k) {
    Step s;
    s.temperature = d.t_first + d.t_step * ramp_place(d, k);
    double f = fraction(ramp_place(d, k), ramp_length(d));
    synth::Phase cub;
    cub.cell = cubic_cell(s.temperature);
    cub.centring = 'F';
    cub.U = 0.0040, cub.V = -0.0020, cub.W = 0.0030;
    cub.p1 = 0.4;
    cub.area_min = 3000 * (1 - f), cub.area_max = 30000 * (1 - f);
    cub.draw = 31;
    synth::Phase tet;
    tet.cell = tetragonal_cell(s.temperature);
    tet.centring = 'P';
    tet.U = 0.0050, tet.V = -0.0025, tet.W = 0.0035;
    tet.p1 = 0.4;
    tet.area_min = 1500 * f, tet.area_max = 15000 * f;
    tet.draw = 32;
    s.truth = {cub, tet};
    synth::Experiment& e = s.e;
    e.shape = synth::PSEUDO_VOIGT;
    e.igeo = 3;
    e.cthm = 26.6;
    e.lambda1 = 1.540560;
    e.lambda2 = d.lambda2, e.ratio = d.ratio;
    e.t0 = -0.01;
    e.disp = d.disp;
    e.start = d.start, e.step = d.step;
    e.npoints = int(std::lround((d.end - d.start) / d.step)) + 1;
    e.wdt = 10;
    e.c = {200, -20, 0, 0, 0, 0};
    e.noise = true;
    e.noise_start = 7001 + 17 * uint64_t(k);
    e.sigma_from_counts = true;
    e.temp = s.temperature;
    return s;
}

// The template: the first pattern's model a little off its truth (cells
// 0.02 % long, widths 20 % off, eta 0.3, intensities at the default),
// refining the zeropoint, c0, c1, eta, U V W, the cells and the intensities.
inline synth::Input template_input(const SeriesDef& d) {
    Step s = step_of(d, 0);
    synth::Input in;
    in.title = "Heating series, cubic and tetragonal (synthetic)";
    in.igeo = 3, in.nprof = synth::PSEUDO_VOIGT;
    in.mcycle = 20, in.eps = 0.2;
    in.relax = {0.7, 0.7, 1, 0.7, 1, 0.7, 1, 1};
    in.datfile = "pattern.dat";
    in.bac = {180, 0, 0, 0, 0, 0};
    in.lambda1 = 1.540560;
    in.lambda2 = d.lambda2, in.ratio = d.ratio;
    in.t0 = -0.01;
    in.wdt = 10, in.cthm = 26.6;
    in.glb_codes = "1 0 0 1 1 0 0 0 0 0";
    if (d.disp != 0) in.shf = "0 0 1 0";
    const char* names[2] = {"Cub", "Tet"};
    const char* files[2] = {"cub.int", "tet.int"};
    const int laue[2] = {11, 5};
    for (int i = 0; i < 2; ++i) {
        const synth::Phase& t = s.truth[size_t(i)];
        synth::PhaseInput p;
        p.name = names[i];
        p.centring = t.centring;
        p.laue = laue[i];
        p.defint = 1000;
        p.intfile = files[i];
        p.cell = t.cell;
        p.cell.a *= 1.0002, p.cell.b *= 1.0002, p.cell.c *= 1.0002;
        p.pro = {0.3, 0, 0};
        p.hwb = {t.U * 1.2, t.V * 0.8, t.W * 1.2};
        p.codes = "1 0 0 1 1 1 0 0 0 1 1 1 0 0 0 1";
        in.phases.push_back(p);
    }
    return in;
}

// The data file name of pattern k.
inline std::string data_name(int k) {
    char b[40];
    std::snprintf(b, sizeof b, "heat_%03d.dat", k + 1);
    return b;
}

// The files of the series: (name, text): the template series.inp, one
// data file per pattern and series.truth (one line per pattern: the data
// file, the temperature, the two cells).
inline std::vector<std::pair<std::string, std::string>> series_files(const SeriesDef& d) {
    std::vector<std::pair<std::string, std::string>> v;
    v.push_back({"series.inp", synth::input_text(template_input(d))});
    std::string truth = "# file temperature cubic_a tetragonal_a tetragonal_c tetragonal_fraction\n";
    for (int k = 0; k < d.patterns; ++k) {
        Step s = step_of(d, k);
        auto pat = synth::make_pattern(s.e, s.truth);
        char title[80];
        std::snprintf(title, sizeof title, "Heating series, pattern %d at %.1f K", k + 1, s.temperature);
        v.push_back({data_name(k), synth::dat_text(title, s.e, pat)});
        char b[200];
        std::snprintf(b, sizeof b, "%s %.1f %.7f %.7f %.7f %.4f\n", data_name(k).c_str(), s.temperature,
                      s.truth[0].cell.a, s.truth[1].cell.a, s.truth[1].cell.c,
                      fraction(ramp_place(d, k), ramp_length(d)));
        truth += b;
    }
    v.push_back({"series.truth", truth});
    return v;
}

}  // namespace synth_series
