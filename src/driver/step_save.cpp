// Step 21: the INPUT file is saved and written anew with the values at the
// end of the run.
#include <cmath>
#include <string>
#include <vector>

#include "control/getinp.h"
#include "control/savinp.h"
#include "driver/steps.h"
#include "refine/slots.h"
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
    // Whether the values at positions FIRST to LAST of a parameter row are
    // all finite numbers.
    auto all = [](auto value, int32_t FIRST, int32_t LAST) {
        for (int32_t J = FIRST; J <= LAST; ++J)
            if (!std::isfinite(value(J))) return false;
        return true;
    };
    std::vector<NewLine> lines;
    auto glb = [&R](int32_t J) { return R.GLB(J); };
    if (R.IBAC == 0) lines.push_back({"BAC", 0, all(glb, GLB_C0, GLB_C5)});
    lines.push_back({"WVL", 0, std::isfinite(R.RLAMDA(1)) && std::isfinite(R.RLAMDA(2)) && std::isfinite(R.RATIO(2))});
    lines.push_back({"THE", 0, std::isfinite(R.THMIN) && std::isfinite(R.THMAX) && all(glb, GLB_T0, GLB_T2)});
    for (int32_t IP = 1; IP <= R.NPHASE && IP <= R.CAP.LPHASE; ++IP) {
        auto cell = [&R, IP](int32_t J) { return R.GITTER(J, IP); };
        auto par = [&R, IP](int32_t J) { return R.PAR(J, IP); };
        lines.push_back({"MET", IP, all(cell, 1, 6)});
        if (R.IMO(IP) == 1) lines.push_back({"WAV", IP, all(par, PAR_Q1, PAR_Q3)});
        lines.push_back({"PRO", IP, all(par, PAR_SHAPE1, PAR_ASYM)});
        lines.push_back({"HWB", IP, all(par, PAR_U, PAR_W)});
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
           R.GITTER, R.GLB, R.PAR, R.CAP.LPHASE, R.INPLINES);
}

void step_commit() {
    bool ok = false;
    const std::vector<std::string> done = COMMIT_STAGED(ok);
    if (ok) return;
    if (done.empty()) STOP(" The files of the run could not be put in place; no file was changed.");
    // A rename that failed after others (the folder made read-only in
    // that moment, a failing disk): say which files are new.
    WRITE(SCREEN, "/, 2X, A", {"The files of the run could not all be put in place; these are new:"});
    for (const std::string& f : done) WRITLINE(SCREEN, "    " + f, 4 + static_cast<int32_t>(f.size()));
    STOP(" The files of the run could not all be put in place.");
}

}  // namespace korvan
