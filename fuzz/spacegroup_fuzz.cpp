// The space-group symbol analysis with the reflection generation: the
// input gives a phase (line 1 the symbol, line 2 extinction letter, Laue
// class, modulation flag and satellite order, line 3 the cell, line 4 the
// wavelength and the upper 2-theta limit, line 5 the wave vector).  It is
// put into an INPUT file, so the phase passes the reader's checks as in a
// run, and the reflections of the phase are generated with their lists
// and starting intensities.
#include <memory>
#include <string>
#include <vector>

#include "driver/rundata.h"
#include "driver/steps.h"
#include "fuzz_common.h"

namespace {

std::vector<std::string> lines(const uint8_t* data, size_t size) {
    std::vector<std::string> l(5);
    size_t k = 0;
    for (size_t i = 0; i < size && k < l.size(); ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n') {
            ++k;
        } else if (c != '\r' && c != '\\') {  // one keyword line each
            l[k] += c;
        }
    }
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    korvan_fuzz::enter_scratch("spacegroup");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> l = lines(data, size);
    std::string wvl = l[3], thmax;
    const size_t blank = l[3].find(' ');
    if (blank != std::string::npos) {
        wvl = l[3].substr(0, blank);
        thmax = l[3].substr(blank + 1);
    }
    const std::string inp = "TIT> fuzz\nCOD> 3 1 2 1 0 0 0 1 0\nFIT> 1 0.1 1 1 1 1 1 1 1 1\nDAT> none.dat\n"
                            "BAC> 0 0 0 0 0 0\nWVL> " + wvl + " 0 0\nTHE> 0 " + thmax + " 0 0 0\nCOR> 3 0 0 0\n"
                            "GLB> 0 0 0 0 0 0 0 0 0 0\nPHS> X " + l[1] + " 100\nSPG> " + l[0] + "\nINT> none.int\n"
                            "MET> " + l[2] + "\nWAV> " + l[4] + "\nPRO> 0 0 0\nHWB> 0.01 0 0.005\n"
                            "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    korvan_fuzz::write_file("f.inp", inp);
    // The run-wide data as at the start of a run, without allocating it
    // anew each time.
    static const auto start = std::make_unique<korvan::RunData>();
    static const auto R = std::make_unique<korvan::RunData>();
    *R = *start;
    korvan_fuzz::guarded([&] {
        korvan::step_input(*R, korvan::Text<80>("f.inp"));
        korvan::step_phases(*R);
        korvan::step_index(*R);
    });
    return 0;
}
