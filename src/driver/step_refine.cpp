// Step 14 of the run: the least-squares refinement with the run's arrays.
#include <algorithm>

#include "driver/steps.h"
#include "driver/threads.h"
#include "refine/lsq.h"

namespace korvan {

// Packs the run's arrays by name into two argument sets and hands both to JMFIT_P, which does the
// fitting. step_listing and the output steps take the parameters, RJAC, CHISQ and R values from R
// afterwards, so this step has to come before them.
void step_refine(RunData& R) {
    // WS is declared ahead of c because c is initialised from it, and in this scope so that it
    // lasts through the JMFIT_P call.
    lsq_workspace WS;
    // The named members must stand in the order in which cycle_data declares them, or the code
    // does not compile. threads_from_environment gives 0 for a malformed KORVAN_THREADS, and the
    // max turns that into one thread: with "8" the cycles get 8, with "abc" or "300" they get 1.
    cycle_data c{.MAXS = R.MAXS,
                 .NPHASE = R.NPHASE,
                 .NPROF = R.NPROF,
                 .IBAC = R.IBAC,
                 .IEICH = R.IEICH,
                 .XMIN = R.XMIN,
                 .XMAX = R.XMAX,
                 .own_range = false,  // JMFIT_P sets it
                 .WDT = R.WDT,
                 .RLIM = R.RLIM,
                 .RLAMDA = R.RLAMDA,
                 .IREF = R.IREF,
                 .MULT = R.MULT,
                 .THETA = R.THETA,
                 .RLOPO = R.RLOPO,
                 .HWB = R.HWB,
                 .CORINT = R.CORINT,
                 .IC = R.IC,
                 .IMO = R.IMO,
                 .THE = R.THE,
                 .OBS = R.OBS,
                 .CALC = R.CALC,
                 .GEW = R.GEW,
                 .BAC = R.BAC,
                 .MIT = R.MIT,
                 .KRR = R.KRR,
                 .IZAHL = R.IZAHL,
                 .EXCL = R.EXCL,
                 .IEXCL = R.IEXCL,
                 .GLB = R.GLB,
                 .AGLB = R.AGLB,
                 .LGLB = R.LGLB,
                 .PAR = R.PAR,
                 .APAR = R.APAR,
                 .LPAR = R.LPAR,
                 .RINT = R.RINT,
                 .AINT = R.AINT,
                 .LINT = R.LINT,
                 .IPAR = R.IPAR,
                 .RJAC = R.RJAC,
                 .VX = R.VX,
                 .CHISQ = R.CHISQ,
                 .RP = R.RP,
                 .RWP = R.RWP,
                 .SWOBS = R.SWOBS,
                 .NUM = R.NUM,
                 .DERSTO = R.DERSTO,
                 .TANN = R.TANN,
                 .DERIV = R.DERIV,
                 .MXX = R.MXX,
                 .MYY = R.MYY,
                 .RJADU = R.RJADU,
                 .VXDU = R.VXDU,
                 .BCL = R.BCL,
                 .XLOE = R.XLOE,
                 .MSZ = R.matrix_order(),
                 .IEZ = limits::IEZ,
                 .IDZ = R.CAP.IDZ,
                 .IRS = R.CAP.IRS,
                 .LPHASE = R.CAP.LPHASE,
                 .WS = WS,
                 .threads = std::max<int32_t>(1, threads_from_environment()),
                 .SHAPE = R.SHAPE};
    // MAPA is the first extent of OUT, the same number step_cyclefile passes to OUTMAT with this
    // array, so both work with one layout. IX goes along here too; step_widths later takes IX of 0
    // or less as a run without cycles.
    JMFIT_P(c, jmfit_data{.IX = R.IX,
                          .MCYCLE = R.MCYCLE,
                          .EPS = R.EPS,
                          .RELAX = R.RELAX,
                          .GITTER = R.GITTER,
                          .PARAM = R.PARAM,
                          .OUT = R.OUT,
                          .IOUT = R.IOUT,
                          .MAPA = R.OUT.extent(0),
                          .DMP = R.DMP});
}

}  // namespace korvan
