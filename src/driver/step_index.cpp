// Steps 8 to 10 of the run: the phase of every reflection, the index of all
// reflections in angle order and, when asked, the merged list on the screen.
#include "driver/steps.h"
#include "report/reflist.h"
#include "textio/layout.h"
#include "textio/units.h"

namespace korvan {

void step_index(RunData& R) {
    // 8: column 2 of IREF is the phase.
    R.NHKL = 0;
    for (int32_t IP = 1; IP <= R.NPHASE; ++IP) {
        for (int32_t I = R.NHKL + 1; I <= R.NHKL + R.IC(IP) && I <= R.CAP.IRS; ++I) R.IREF(I, 2) = IP;
        R.NHKL = R.NHKL + R.IC(IP);
    }

    // 9: all reflections in increasing angle.
    INDEXX(R.CAP.IRS, R.THETA, R.INDX, R.NHKL);

    // 10: the merged list on the screen.
    if (R.LHKL == 1) {
        WRITE_FREE(SCREEN);
        HKLOUT(SCREEN, R.HKLFILE, R.IMOGES, R.TITEL, R.IREF, R.MULT, R.INDX, R.THETA, R.HWB, R.RLOPO, R.NHKL, R.CAP.IRS);
    }
}

}  // namespace korvan
