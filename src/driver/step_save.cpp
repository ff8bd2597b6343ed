// Step 21: the INPUT file is saved and written anew with the values at the
// end of the run.
#include "control/savinp.h"
#include "driver/steps.h"
#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

void step_save(RunData& R, const Text<80>& INPFILE) {
    // The save-file name may need more than 80 characters, so it is held
    // here in full rather than in the run-wide 80-character name.
    SaveName SAVEFILE;
    SAVINP(2, 3, INPFILE, SAVEFILE);
    R.OUTFILE = INPFILE;
    WRITE(SCREEN, "/, 2X, A", {"Creating a new INPUT file."});
    PARNEU(2, 3, SAVEFILE.sv(), R.OUTFILE.sv(), R.IMO, R.IBAC, R.NPHASE, R.RLAMDA, R.RATIO, R.THMIN, R.THMAX,
           R.GITTER, R.GLB, R.PAR, LPHASE, R.INPLINES);
}

}  // namespace korvan
