// Step 3: the INPUT file.
#include "control/dmpinp.h"
#include "control/parinp.h"
#include "control/shfinp.h"
#include "control/tchinp.h"
#include "driver/steps.h"

namespace korvan {

// Fills the run's control values by handing the same INPUT file name and unit 2 to four readers in
// turn. PARINP takes the bulk of them, and the three calls after it deal with the damping, SHF and
// TCH values, working on the same RunData members.
void step_input(RunData& R, const Text<80>& INPFILE) {
    // LPHASE is the capacity the per-phase arrays were sized with, and IEZ the second extent of
    // EXCL, so both limits match the storage.
    PARINP({.KE = 2,
            .INPFILE = INPFILE,
            .TITEL = R.TITEL,
            .DATFILE = R.DATFILE,
            .BACFILE = R.BACFILE,
            .EICHFILE = R.EICHFILE,
            .INTFILE = R.INTFILE,
            .RLAMDA = R.RLAMDA,
            .RATIO = R.RATIO,
            .THMIN = R.THMIN,
            .THMAX = R.THMAX,
            .IGEO = R.IGEO,
            .NPROF = R.NPROF,
            .IHKL = R.IHKL,
            .LHKL = R.LHKL,
            .ISP = R.ISP,
            .IBAC = R.IBAC,
            .IEICH = R.IEICH,
            .IFIS = R.IFIS,
            .ISTRU = R.ISTRU,
            .WDT = R.WDT,
            .RLIM = R.RLIM,
            .CTHM = R.CTHM,
            .CTHA = R.CTHA,
            .EXCL = R.EXCL,
            .IEXCL = R.IEXCL,
            .IEZ = limits::IEZ,
            .GLB = R.GLB,
            .CGLB = R.CGLB,
            .NPHASE = R.NPHASE,
            .PHSNM = R.PHSNM,
            .LAUE = R.LAUE,
            .INTAUS = R.INTAUS,
            .SPGRP = R.SPGRP,
            .IMO = R.IMO,
            .IORD = R.IORD,
            .GITTER = R.GITTER,
            .DEFINT = R.DEFINT,
            .PAR = R.PAR,
            .CPAR = R.CPAR,
            .MCYCLE = R.MCYCLE,
            .EPS = R.EPS,
            .RELAX = R.RELAX,
            .LPHASE = R.CAP.LPHASE,
            .NORD = limits::NORD,
            .LINES = R.INPLINES});
    dmp_input(2, INPFILE, R.DMP);
    // Without an SHF line, displacement and transparency keep the code "0" from RunData's
    // constructor and stay fixed.
    shf_input(2, INPFILE, R.GLB, R.CGLB, R.INPLINES.SHF);
    // Must follow PARINP, which supplies NPROF and NPHASE.
    tch_input(2, INPFILE, R.NPROF, R.NPHASE, R.PAR, R.CPAR, R.INPLINES);
}

}  // namespace korvan
