// The whole run after a fuzzed INPUT file: reading, reflection generation,
// coding, the refinement cycles and every report and output file, on a
// small measured pattern (quartz 101 and its neighbours, 25 to 29 degrees)
// written into the scratch folder once.  The data file and the intensity
// files a run writes stay between runs, as in a user's folder.
#include <cmath>
#include <cstdio>
#include <string>

#include "driver/korvan12.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    korvan_fuzz::enter_scratch("run");
    // A pseudo-Voigt peak on a flat background, counts with their sigma.
    std::string dat = "Quartz 101, synthetic\nDAT 1 25.000000 0.020000 29.000000 295.0 0 0\n";
    for (int i = 0; i <= 200; ++i) {
        const double t = 25.0 + 0.02 * i;
        const double x = (t - 26.64) / 0.08;
        const double y = 100.0 + 5000.0 * (0.5 / (1.0 + 4.0 * x * x) + 0.5 * std::exp(-2.7725887 * x * x));
        char line[96];
        std::snprintf(line, sizeof line, "%.6f %.0f %.4f %.0f\n", t, y, std::sqrt(y), y);
        dat += line;
    }
    korvan_fuzz::write_file("q.dat", dat);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvan_fuzz::write_file("f.inp", data, size);
    korvan_fuzz::guarded([&] { korvan::KORVAN12(korvan::Text<80>("f.inp")); });
    return 0;
}
