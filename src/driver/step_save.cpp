// Step 21: the INPUT file is saved and written anew with the values at the
// end of the run.
#include <cmath>
#include <initializer_list>
#include <vector>

#include "control/savinp.h"
#include "driver/steps.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

void step_save(RunData& R, const Text<80>& INPFILE) {
    // The save-file name may need more than 80 characters, so it is held
    // here in full rather than in the run-wide 80-character name.
    SaveName SAVEFILE;
    // A value that is not a finite number (a refinement that ran away)
    // could not be read by the next run: the INPUT file stays as it was.
    struct NewLine {
        const char* KEY;
        int32_t IP;
        bool finite;
    };
    auto all = [](std::initializer_list<float> v) {
        for (float x : v)
            if (!std::isfinite(x)) return false;
        return true;
    };
    std::vector<NewLine> lines;
    if (R.IBAC == 0) lines.push_back({"BAC", 0, all({R.GLB(4), R.GLB(5), R.GLB(6), R.GLB(7), R.GLB(8), R.GLB(9)})});
    lines.push_back({"WVL", 0, all({R.RLAMDA(1), R.RLAMDA(2), R.RATIO(2)})});
    lines.push_back({"THE", 0, all({R.THMIN, R.THMAX, R.GLB(1), R.GLB(2), R.GLB(3)})});
    for (int32_t IP = 1; IP <= R.NPHASE && IP <= LPHASE; ++IP) {
        const auto& G = R.GITTER;
        const auto& P = R.PAR;
        lines.push_back({"MET", IP, all({G(1, IP), G(2, IP), G(3, IP), G(4, IP), G(5, IP), G(6, IP)})});
        if (R.IMO(IP) == 1) lines.push_back({"WAV", IP, all({P(11, IP), P(12, IP), P(13, IP)})});
        lines.push_back({"PRO", IP, all({P(1, IP), P(2, IP), P(3, IP)})});
        lines.push_back({"HWB", IP, all({P(8, IP), P(9, IP), P(10, IP)})});
    }
    for (const auto& [KEY, IP, finite] : lines) {
        if (finite) continue;
        if (IP == 0) {
            WRITE(SCREEN, "/, 2X, 3A", {"The new ", KEY, " line would hold a value that is not a finite number;"});
        } else {
            WRITE(SCREEN, "/, 2X, 3A, I2, A",
                  {"The new ", KEY, " line of phase ", IP, " would hold a value that is not a finite number;"});
        }
        WRITE(SCREEN, "2X, A", {"the INPUT file was not changed."});
        STOP();
    }
    SAVINP(2, 3, INPFILE, SAVEFILE);
    R.OUTFILE = INPFILE;
    WRITE(SCREEN, "/, 2X, A", {"Creating a new INPUT file."});
    PARNEU(2, 3, SAVEFILE.sv(), R.OUTFILE.sv(), R.IMO, R.IBAC, R.NPHASE, R.RLAMDA, R.RATIO, R.THMIN, R.THMAX,
           R.GITTER, R.GLB, R.PAR, LPHASE, R.INPLINES);
}

}  // namespace korvan
