// Writes a synthetic heating series (the template series.inp, one DAT file
// per pattern, series.truth) into FOLDER:
//     build/tests/synth/make_series FOLDER [PATTERNS [TSTEP [START END STEP [LAMBDA2 RATIO [RAMP]]]]]
// 6 patterns 30 K apart from 300 K, from 24 to 80 degrees in steps of 0.02,
// one wavelength, one ramp by default.  LAMBDA2 and RATIO add a second
// wavelength component; RAMP starts the temperature again every RAMP
// patterns.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "synth/series_def.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3 && argc != 4 && argc != 7 && argc != 9 && argc != 10) {
        std::fprintf(stderr, "usage: make_series FOLDER [PATTERNS [TSTEP [START END STEP [LAMBDA2 RATIO [RAMP]]]]]\n");
        return 2;
    }
    synth_series::SeriesDef d;
    if (argc >= 3) d.patterns = std::atoi(argv[2]);
    if (argc >= 4) d.t_step = std::atof(argv[3]);
    if (argc >= 7) d.start = std::atof(argv[4]), d.end = std::atof(argv[5]), d.step = std::atof(argv[6]);
    if (argc >= 9) d.lambda2 = std::atof(argv[7]), d.ratio = std::atof(argv[8]);
    if (argc == 10) d.ramp = std::atoi(argv[9]);
    if (d.patterns < 1 || d.patterns > 9999 || !(d.t_step >= 0) || !(d.step > 0) || !(d.end > d.start) ||
        !(d.lambda2 >= 0) || !(d.ratio >= 0) || d.ramp < 0) {
        std::fprintf(stderr,
                     "make_series: PATTERNS from 1 to 9999, TSTEP from 0, END above START, STEP above 0,"
                     " LAMBDA2, RATIO and RAMP from 0\n");
        return 2;
    }
    try {
        for (const auto& [name, text] : synth_series::series_files(d)) synth::write_text(std::string(argv[1]) + "/" + name, text);
    } catch (const std::exception& x) {
        std::fprintf(stderr, "make_series: %s\n", x.what());
        return 1;
    }
    std::printf("wrote %d patterns, series.inp and series.truth in %s\n", d.patterns, argv[1]);
    return 0;
}
