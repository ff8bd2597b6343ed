// Step 3: the INPUT file.
#include "control/dmpinp.h"
#include "control/parinp.h"
#include "driver/steps.h"

namespace korvan {

// PARINP and then dmp_input are given the same file and unit number. R.INPLINES, set here, goes on
// to PARNEU in step_save, and R.DMP to JMFIT_P in step_refine.
void step_input(RunData& R, const Text<80>& INPFILE) {
    PARINP(2, INPFILE, R.TITEL, R.DATFILE, R.BACFILE, R.EICHFILE, R.INTFILE, R.RLAMDA, R.RATIO, R.THMIN, R.THMAX,
           R.IGEO, R.NPROF, R.IHKL, R.LHKL, R.ISP, R.IBAC, R.IEICH, R.IFIS, R.ISTRU, R.WDT, R.RLIM, R.CTHM, R.CTHA,
           R.EXCL, R.IEXCL, limits::IEZ, R.GLB, R.CGLB, R.NPHASE, R.PHSNM, R.LAUE, R.INTAUS, R.SPGRP, R.IMO, R.IORD,
           R.GITTER, R.DEFINT, R.PAR, R.CPAR, R.MCYCLE, R.EPS, R.RELAX, R.CAP.LPHASE, limits::NORD, R.INPLINES);
    dmp_input(2, INPFILE, R.DMP);
}

}  // namespace korvan
