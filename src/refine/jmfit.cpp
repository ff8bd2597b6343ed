#include <cmath>

#include "refine/cycle.h"
#include "refine/damped.h"
#include "refine/lsq.h"
#include "refine/outcyc.h"
#include "refine/slots.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

void JMFIT_P(cycle_data& c, const jmfit_data& J) {
    int32_t& IX = J.IX;
    IX = 0;
    if (J.MCYCLE <= 0) return;
    // The pattern cannot be calculated with a profile function the program
    // does not know (the INPUT file reader only warns of it).
    if (c.NPROF < 1 || c.NPROF > 9) {
        WRITE(SCREEN, "/, 2X, A, I4, A", {"ERROR: Unknown profile function No. ", c.NPROF, "; no refinement is possible."});
        STOP();
    }
    check_pearson_m(c.NPROF, c.NPHASE, c.PAR);
    // Without a range set by the calibration the pattern's own corrected
    // first and last angles are the range (also when a calibration left none).
    c.own_range = c.IEICH == 0 || (c.XMIN == 0.0F && c.XMAX == 0.0F);
    // The damped cycle, when the INPUT file asks for it.
    if (J.DMP > 0.0F) {
        jmfit_damped(IX, c, J.MCYCLE, J.EPS, J.DMP, J.RELAX, J.GITTER, J.PARAM, J.OUT, J.IOUT, J.MAPA);
        fold_axial(c.NPROF, c.NPHASE, c.PAR);
        return;
    }
    bool converged = false;
    for (IX = 1; IX <= J.MCYCLE; ++IX) {
        cycle_build(c);
        const bool test = cycle_solve(c, IX);
        OUTCYC(IX, outcyc_of(c, J.RELAX, J.GITTER, J.PARAM, J.OUT, J.IOUT, J.MAPA));
        // A shift that takes the Pearson exponent to 0.5 or below stops here,
        // before any report uses it.
        check_pearson_m(c.NPROF, c.NPHASE, c.PAR);
        check_reciprocal_cells(c.NPHASE, c.PAR);
        fold_axial(c.NPROF, c.NPHASE, c.PAR);
        if (test && IX >= 3 && shifts_converged(c.MAXS, J.EPS, [&](int32_t K) { return c.VX(K); }, c.RJAC)) {
            converged = true;
            break;
        }
    }
    if (IX > J.MCYCLE) IX = J.MCYCLE;
    if (converged && IX < J.MCYCLE)
        WRITE(SCREEN, "/, 2X, A, /, 2X, A", {"Forced termination", "=================="});
}

}  // namespace korvan
