// Writes a synthetic synchrotron scan of the LaB6 line standard into FOLDER:
// synchro.fxye (a GSAS FXYE file, as beamlines distribute them: angles in
// centidegrees, the wavelength in a comment line), synchro.dat (the same
// points as a DAT file) and synchro.truth (the true values):
//     build/tests/synth/make_synchro FOLDER [POINTS]
// Wavelength 0.413128 (one, no K-alpha2), 2-theta from 2 degrees in steps
// of 0.0004 (132 992 points by default: 2 to 55.2 degrees), the
// Thompson-Cox-Hastings pseudo-Voigt whose Lorentzian share grows with the
// angle (Lorentzian FWHM X tan(theta) + Y / cos(theta), a Gaussian one of
// a synchrotron's U, V, W), the axial divergence of Finger, Cox and
// Jephcoat, tails not cut, a cell of the certified value a = 4.156826,
// intensities falling with the angle, and counting noise on a background
// that rises to low angles.  The widths and the zeropoint lie off the
// grid of 5 decimals on purpose.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "synth/synth.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_synchro FOLDER [POINTS]\n");
        return 2;
    }
    const int points = argc == 3 ? std::atoi(argv[2]) : 132992;
    if (points < 1000 || points > 1000000) {
        std::fprintf(stderr, "make_synchro: POINTS from 1000 to 1000000\n");
        return 2;
    }
    try {
        synth::Experiment e;
        e.shape = synth::TCH;
        e.igeo = 4;
        e.cthm = 0;
        e.lambda1 = 0.413128;
        e.t0 = -0.00237;
        e.start = 2.0;
        e.step = 0.0004;
        e.npoints = points;
        // Tails not cut (a window wider than the range); the divergence
        // averaged within 50 FWHM of each position.
        e.wdt = 20000;
        e.axial_wdt = 50;
        e.c = {310, -45, 28, -6, 0, 0};
        e.noise = true;
        e.noise_start = 2024;
        synth::Phase lab6;
        lab6.cell = {4.156826, 4.156826, 4.156826, 90, 90, 90};
        lab6.U = 1.63e-5, lab6.V = -0.637e-5, lab6.W = 0.947e-5;
        lab6.X = 0.00213, lab6.Y = 0.00113;
        lab6.sl = 0.0021, lab6.hl = 0.0017;
        // Areas uniform in [0.3, 1] x 1500, times exp(-2 B s^2), B = 0.4
        // square Angstrom, s = 1 / 2d: the strongest peaks stand some
        // 300 000 counts above the background.
        const double lmin = e.lambda1 / (2 * std::sin((e.start + points * e.step + 5) / 2 * std::numbers::pi / 180));
        const auto members = synth::distinct_members(lab6.cell, 'P', lab6.q, 0, lmin);
        uint64_t draw = 660;
        for (const auto& m : members) {
            draw = draw * 6364136223846793005ULL + 1442695040888963407ULL;
            const double u = 0.3 + 0.7 * double(draw >> 11) * 0x1.0p-53;
            const double s = 1 / (2 * m.d);
            lab6.areas.push_back(1500 * u * std::exp(-2 * 0.4 * s * s));
        }
        std::vector<synth::Phase> ph = {lab6};
        const synth::Pattern p = synth::make_pattern(e, ph);
        const std::string dir = argv[1];
        const std::string title = "LaB6, synthetic synchrotron scan, TCH";
        synth::write_text(dir + "/synchro.dat", synth::dat_text(title, e, p));
        std::string fx = title + "\n# Mean wavelength is:     0.413128\n";
        char b[120];
        std::snprintf(b, sizeof b, "BANK 1 %d %d CONST %.4f %.4f 0 0 FXYE\n", e.npoints, e.npoints, 100 * e.start,
                      100 * e.step);
        fx += b;
        for (size_t i = 0; i < p.x.size(); ++i) {
            std::snprintf(b, sizeof b, "%.4f %.10g %.10g\n", 100 * p.x[i], p.y[i], p.sigma[i]);
            fx += b;
        }
        synth::write_text(dir + "/synchro.fxye", fx);
        std::ostringstream t;
        t.precision(9);
        t << "points " << e.npoints << ", 2-theta " << e.start << " to " << e.start + (e.npoints - 1) * e.step
          << ", wavelength " << e.lambda1 << ", zeropoint " << e.t0 << "\n";
        t << "LaB6: a = " << lab6.cell.a << ", U V W = " << lab6.U << " " << lab6.V << " " << lab6.W
          << ", X Y = " << lab6.X << " " << lab6.Y << ", S/L H/L = " << lab6.sl << " " << lab6.hl << ", "
          << ph[0].positions.size() << " positions\n";
        synth::write_text(dir + "/synchro.truth", t.str());
        std::printf("wrote %d points in %s/synchro.fxye and .dat\n", e.npoints, dir.c_str());
    } catch (const std::exception& x) {
        std::fprintf(stderr, "make_synchro: %s\n", x.what());
        return 1;
    }
    return 0;
}
