// Step 14 of the run: the least-squares refinement with the run's arrays.
#include "driver/steps.h"
#include "refine/lsq.h"

namespace korvan {

// JMFIT_P works on the run's own arrays, so the refined values stay in R, where step_widths tests
// them before step_output writes any file. R.IX counts here too: step_widths takes zero or less as
// a run without cycles.
void step_refine(RunData& R) {
    JMFIT_P(R.IX, R.MAXS, R.MCYCLE, R.EPS, R.RELAX, R.NPHASE, R.NPROF, R.IBAC, R.IEICH, R.XMIN, R.XMAX, R.WDT,
            R.RLIM, R.RLAMDA, R.IREF, R.MULT, R.THETA, R.RLOPO, R.HWB, R.CORINT, R.IC, R.IMO, R.GITTER, R.THE,
            R.OBS, R.CALC, R.GEW, R.BAC, R.MIT, R.KRR, R.IZAHL, R.EXCL, R.IEXCL, R.GLB, R.AGLB, R.LGLB, R.PAR,
            R.APAR, R.LPAR, R.RINT, R.AINT, R.LINT, R.IPAR, R.RJAC, R.VX, R.PARAM, R.OUT, R.IOUT, R.CHISQ, R.RP,
            R.RWP, R.SWOBS, R.NUM, R.DERSTO, R.TANN, R.DERIV, R.MXX, R.MYY, R.RJADU, R.VXDU, R.BCL, R.XLOE, R.OUT.extent(0),
            R.matrix_order(), limits::IEZ, R.CAP.IDZ, R.CAP.IRS, R.CAP.LPHASE, R.DMP);
}

}  // namespace korvan
