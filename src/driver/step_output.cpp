// Steps 16 to 20 of the run: the output files.
#include <string>

#include "control/getinp.h"
#include "driver/nameline.h"
#include "driver/steps.h"
#include "reflections/table.h"
#include "report/intfile.h"
#include "report/outfil.h"
#include "report/reflist.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

void step_output(RunData& R, const Text<80>& INPFILE) {
    step_check(R);               // nothing is written that no field can hold
    step_widths(R);              // nor what would stop the next run
    step_cyclefile(R, INPFILE);  // 16

    // 17: per phase.
    for (int32_t IP = 1; IP <= R.NPHASE; ++IP) {
        const int32_t IBEG = phase_first(R.IC, IP);
        const int32_t ROOM = R.CAP.IRS - IBEG + 1;

        step_observed(R, IP);  // 17.1-17.2

        // 17.3: the intensity file.  It replaces the old one only once it
        // is complete; when it cannot be written the old one stays as it was.
        // Called alone (not within a whole run), the step warns and goes on.
        writing_on(R, R.INTFILE(IP).sv());
        INTOUT(3, R.INTFILE(IP), R.FILEX(IP), R.IMO(IP), R.IREF.from(IBEG, 1), R.MULT.from(IBEG),
               R.THETA.from(IBEG), R.RLOPO.from(IBEG), R.RINT.from(IBEG),
               R.CINT.from(IBEG), R.LINT.from(IBEG), R.AINT.from(IBEG), R.IC(IP), ROOM,
               R.RJAC, R.matrix_order(), R.IERR, merged_capacity(R.CAP.IRS));
        if (R.IERR != 0) {
            // In a run whose files change together, the others would not
            // fit the old one: the run stops, and no file changes.
            if (STAGING()) STOP(" Cannot write intensity file: " + R.INTFILE(IP).str());
            // Only a file that is there can have stayed as it was.
            if (FILE_EXISTS(R.INTFILE(IP).trimmed())) {
                WRITE(SCREEN, "2X, A", {"Warning: the intensity file could not be written; the old one is unchanged."});
            } else {
                WRITE(SCREEN, "2X, A", {"Warning: the intensity file could not be written."});
            }
        }
    }

    step_bragg(R);             // 18
    step_plot(R, INPFILE);     // 19

    // 20: the hkl file.  The angles are the refined ones, so the index is
    // made again: reflections of different phases may have changed places.
    OUTFIL(R.HKLFILE, INPFILE, "hkl", R.LAENGE, R.NR);
    writing_on(R, R.HKLFILE.sv());
    INDEXX(R.CAP.IRS, R.THETA, R.INDX, R.NHKL);
    HKLOUT(3, R.HKLFILE, R.IMOGES, R.TITEL, R.IREF, R.MULT, R.INDX, R.THETA, R.HWB, R.RLOPO, R.NHKL, R.CAP.IRS);
}

}  // namespace korvan
