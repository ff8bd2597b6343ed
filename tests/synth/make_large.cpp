// Writes a synthetic synchrotron pattern of the size of a modern scan into
// FOLDER: large.dat (a DAT file) and large.truth (the true values):
//     build/tests/synth/make_large FOLDER [POINTS]
// LaB6 and Si, wavelength 0.413128, 2-theta from 2 degrees in steps of
// 0.0004 (100 001 points by default: 2 to 42 degrees), pseudo-Voigt peaks
// of a synchrotron's widths, their tails not cut, on a sloping background,
// with counting noise.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "synth/synth.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_large FOLDER [POINTS]\n");
        return 2;
    }
    const int points = argc == 3 ? std::atoi(argv[2]) : 100001;
    if (points < 1000 || points > 1000000) {
        std::fprintf(stderr, "make_large: POINTS from 1000 to 1000000\n");
        return 2;
    }
    try {
        synth::Experiment e;
        e.shape = synth::PSEUDO_VOIGT;
        e.igeo = 4;
        e.cthm = 0;
        e.lambda1 = 0.413128;
        e.t0 = -0.0031;
        e.start = 2.0;
        e.step = 0.0004;
        e.npoints = points;
        // Tails not cut, as in a measured pattern: a window wider than the
        // range (a cut at 12 FWHM left steps of 17 standard deviations of
        // the background at the ends of the strongest peaks).
        e.wdt = 20000;
        e.c = {400, -6, 0, 0, 0, 0};
        e.noise = true;
        synth::Phase lab6, si;
        lab6.cell = {4.15689, 4.15689, 4.15689, 90, 90, 90};
        lab6.U = 0.00002, lab6.V = -0.00001, lab6.W = 0.00002;
        lab6.p1 = 0.35;
        lab6.area_min = 400, lab6.area_max = 4000;
        lab6.draw = 11;
        si.cell = {5.431021, 5.431021, 5.431021, 90, 90, 90};
        si.centring = 'F';
        si.U = 0.00003, si.V = -0.00001, si.W = 0.00003;
        si.p1 = 0.35;
        si.area_min = 200, si.area_max = 2000;
        si.draw = 12;
        std::vector<synth::Phase> ph = {lab6, si};
        const synth::Pattern p = synth::make_pattern(e, ph);
        const std::string dir = argv[1];
        synth::write_text(dir + "/large.dat", synth::dat_text("LaB6 and Si, synthetic synchrotron scan", e, p));
        std::ostringstream t;
        t << "points " << e.npoints << ", 2-theta " << e.start << " to " << e.start + (e.npoints - 1) * e.step
          << ", wavelength " << e.lambda1 << ", zeropoint " << e.t0 << "\n";
        const char* names[] = {"LaB6", "Si"};
        for (size_t i = 0; i < ph.size(); ++i)
            t << names[i] << ": a = " << ph[i].cell.a << ", " << ph[i].positions.size() << " positions\n";
        synth::write_text(dir + "/large.truth", t.str());
        std::printf("wrote %d points in %s/large.dat\n", e.npoints, dir.c_str());
    } catch (const std::exception& x) {
        std::fprintf(stderr, "make_large: %s\n", x.what());
        return 1;
    }
    return 0;
}
