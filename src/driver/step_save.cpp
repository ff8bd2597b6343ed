// Step 21: the INPUT file is saved and written anew with the values at the
// end of the run.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "control/getinp.h"
#include "control/rewritten.h"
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
        std::string_view KEY;
        int32_t IP;
        bool finite;
    };
    const RewrittenValues values{R.RLAMDA, R.RATIO, R.THMIN, R.THMAX, R.GITTER, R.GLB, R.PAR, R.CGLB, R.CPAR};
    // Whether the values of line L of phase IP are all finite numbers.
    auto all = [&values](const RewrittenLine& L, int32_t IP) {
        for (int32_t K = 0; K < L.N; ++K)
            if (!std::isfinite(values.of(L.VALUES[K], IP))) return false;
        return true;
    };
    std::vector<NewLine> lines;
    for (const RewrittenLine& L : REWRITTEN)
        if (L.GLOBAL != nullptr && rewritten_now(L, R.IBAC, R.IMO, 0, R.INPLINES)) lines.push_back({L.KEY, 0, all(L, 0)});
    for (int32_t IP = 1; IP <= R.NPHASE && IP <= R.CAP.LPHASE; ++IP)
        for (const RewrittenLine& L : REWRITTEN)
            if (L.PHASE != nullptr && rewritten_now(L, R.IBAC, R.IMO, IP, R.INPLINES)) lines.push_back({L.KEY, IP, all(L, IP)});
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
           R.GITTER, R.GLB, R.PAR, R.CAP.LPHASE, R.INPLINES, R.CGLB, R.CPAR);
}

void step_commit() {
    const StagedCommit commit = COMMIT_STAGED();
    if (commit.all_placed) return;
    const std::vector<std::string>& done = commit.changed;
    if (done.empty()) STOP(" The files of the run could not be put in place; no file was changed.");
    // A rename that failed after others (the folder made read-only in
    // that moment, a failing disk): say which files are new.
    WRITE(SCREEN, "/, 2X, A", {"The files of the run could not all be put in place; these are new:"});
    for (const std::string& f : done) WRITLINE(SCREEN, "    " + f, 4 + static_cast<int32_t>(f.size()));
    STOP(" The files of the run could not all be put in place.");
}

}  // namespace korvan
