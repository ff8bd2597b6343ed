// Steps 4 to 6 of the run: the measured pattern, the background from a
// background file, and the calibration of the 2-theta scale.
#include <string>

#include "control/getinp.h"
#include "crystal/cell.h"
#include "data/bacinp.h"
#include "data/datinp.h"
#include "data/eich.h"
#include "driver/nameline.h"
#include "driver/steps.h"
#include "refine/slots.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

void step_data(RunData& R) {
    // 4: the measured pattern.
    WRITE(SCREEN, "/, 2X, A", {"Diffraction data:"});
    name_line(R, "  Data file: ", R.DATFILE.sv());
    DATINP(2, R.CAP.IDZ, R.DATFILE, R.THMIN, R.THMAX, R.STEP, R.TEMP, R.IZAHL, R.THE, R.OBS, R.GEW, R.BAC, R.CAP);

    // 5: a fixed background from the background file.
    if (R.IBAC == 1) {
        WRITE(SCREEN, "/, 2X, A", {"Background data:"});
        name_line(R, "  Data file: ", R.BACFILE.sv());
        BACINP(2, R.BACFILE, R.POS, R.BCK, R.IBCK, limits::IBZ, R.EXCL, R.IEXCL, limits::IEZ);
        BACALC(R.POS, R.BCK, R.IBCK, limits::IBZ, R.THE, R.BAC, R.IZAHL, R.CAP.IDZ);
    }

    // 6: calibration of the 2-theta scale.
    if (R.IEICH == 1) {
        WRITE_FREE(SCREEN);
        name_line(R, "  Scale file: ", R.EICHFILE.sv());
        EICHINP(2, R.EICHFILE, R.EICHTITLE, R.TH_OBS, R.TH_CAL, R.NEICH, limits::NEZ);
        EICH(R.TH_OBS, R.TH_CAL, R.NEICH, limits::NEZ, R.EXCL, R.IEXCL, limits::IEZ, R.THE, R.IZAHL, R.CAP.IDZ);
        R.XMIN = R.THE(1);
        R.XMAX = R.THE(R.IZAHL);
    } else if (R.IEICH == 2) {
        // The silicon standard is the last phase: its cell becomes the
        // silicon cell at the temperature of the data file.
        WRITE(SCREEN, "/, 2X, A", {"Scaling on Silicon pattern:"});
        // Only a cubic cell can take the silicon cell; any other would
        // come out of the run as a cell the next run refuses.
        const int32_t IP = R.NPHASE;
        if (IP >= 1 && IP <= R.CAP.LPHASE && R.LAUE(IP) != 10 && R.LAUE(IP) != 11) {
            auto l = FORMAT_LINES("A, I2, 3A", {" Silicon standard: the last phase,", IP, " (", R.PHSNM(IP).trimmed(),
                                                "), is not cubic"});
            STOP(l[0]);
        }
        R.AS = SILAT(R.TEMP);
        for (int K = 1; K <= 3; ++K) {
            R.CELLD(K) = R.AS;
            R.CELLD(K + 3) = 90.0F;
        }
        WRITE(SCREEN, "2X, A, F6.1, A, F9.5", {"Lattice constant at ", R.TEMP, " K = ", R.AS});
        REZI(R.CELLD, R.CELLR);
        if (R.NPHASE >= 1 && R.NPHASE <= R.CAP.LPHASE) {
            for (int K = 1; K <= 6; ++K) {
                R.GITTER(K, R.NPHASE) = R.CELLD(K);
                R.PAR(PAR_ASTAR - 1 + K, R.NPHASE) = R.CELLR(K);
            }
        }
    }
}

}  // namespace korvan
