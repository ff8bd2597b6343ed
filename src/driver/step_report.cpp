// Steps 15 to 19 of the run: the final listing, the CYCLE file, the
// observed intensities with the Bragg R factors, and the plot file.
#include "driver/nameline.h"
#include "driver/steps.h"
#include "refine/iobs.h"
#include "refine/slots.h"
#include "reflections/table.h"
#include "report/outfil.h"
#include "report/outlas.h"
#include "report/outmat.h"
#include "report/plotout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

// Shared by step_cyclefile, which opens the unit, and step_bragg, which writes to it and closes
// it; the first must therefore have run before the second.
constexpr int32_t KCYC = 4;  // the CYCLE file's unit

}  // namespace

// MSZ comes from the same matrix_order() that step_refine passes along with RJAC and VX. SHF is
// true when INPLINES.SHF.FIRST is above 0, the test next_window also makes before it reads back
// the displacement and the transparency.
void step_listing(RunData& R) {
    OUTLAS_P(SCREEN, R.IX, {.IMO = R.IMO,
                            .MAXS = R.MAXS,
                            .RELAX = R.RELAX,
                            .PHSNM = R.PHSNM,
                            .NPHASE = R.NPHASE,
                            .NPROF = R.NPROF,
                            .IBAC = R.IBAC,
                            .GITTER = R.GITTER,
                            .GLB = R.GLB,
                            .AGLB = R.AGLB,
                            .LGLB = R.LGLB,
                            .PAR = R.PAR,
                            .APAR = R.APAR,
                            .LPAR = R.LPAR,
                            .RJAC = R.RJAC,
                            .VX = R.VX,
                            .NUM = R.NUM,
                            .SWOBS = R.SWOBS,
                            .CHISQ = R.CHISQ,
                            .RP = R.RP,
                            .RWP = R.RWP,
                            .LPHASE = R.CAP.LPHASE,
                            .MSZ = R.matrix_order(),
                            .SHF = R.INPLINES.SHF.FIRST > 0});
}

void step_cyclefile(RunData& R, const Text<80>& INPFILE) {
    // The name has to be formed first: writing_on and the opening below both take it from
    // R.CYCFILE.
    OUTFIL(R.CYCFILE, INPFILE, "cyc", R.LAENGE, R.NR);
    writing_on(R, R.CYCFILE.sv());
    // The file stays open for the Bragg R factors; it replaces the old one
    // only when they are written and it is closed.
    if (!OPEN_REPLACE(KCYC, R.CYCFILE.trimmed())) STOP("Cannot open CYCLE file");
    // OUTMAT takes an array of titles, so the run's single title is viewed in place as an array of
    // one element.
    const V1<const Text<70>> TITLES(&R.TITEL, {1}, 1);
    OUTMAT(KCYC, R.IX, R.IDGES, R.ISP, R.MCYCLE, R.OUT.extent(0), R.OUT.extent(1), 1, TITLES, R.PARAM, R.OUT, R.IOUT);
}

// Works on one phase's stretch of the merged arrays. If the phases before it fill 40 rows and
// CAP.IRS is 1000, IBEG is 41 and ROOM is 960. RIOBS is filled here and read by step_bragg, so the
// phases must be done before that step.
void step_observed(RunData& R, int32_t IP) {
    const int32_t IBEG = phase_first(R.IC, IP);
    const int32_t ROOM = R.CAP.IRS - IBEG + 1;
    // The calculated intensities passed as RINT are those of CORINT, not R.RINT; step_bragg
    // compares RIOBS with the same CORINT.
    IOBSCALC({.NPROF = R.NPROF, .RLIM = R.RLIM, .WDT = R.WDT, .T = R.GLB, .ETA1 = R.PAR(PAR_SHAPE1, IP),
              .ETA2 = R.PAR(PAR_SHAPE2, IP), .ASYM = R.PAR(PAR_ASYM, IP), .OBS = R.OBS, .CALC = R.CALC,
              .BAC = R.BAC, .THE = R.THE, .MIT = R.MIT, .IZAHL = R.IZAHL, .IDZ = R.CAP.IDZ, .EXCL = R.EXCL,
              .IEXCL = R.IEXCL, .IEZ = limits::IEZ, .THETA = R.THETA.from(IBEG), .HWB = R.HWB.from(IBEG),
              .RINT = R.CORINT.from(IBEG), .RIOBS = R.RIOBS.from(IBEG), .NHKL = R.IC(IP), .IRS = ROOM,
              .SHAPE = R.SHAPE.from(IBEG)});
    // ISTRU governs the listing alone; RIOBS is formed either way because the Bragg R factors need
    // it.
    if (R.ISTRU == 1) {
        IOBSWRITE(SCREEN, R.IMO(IP), R.IREF.from(IBEG, 1), R.MULT.from(IBEG), R.THETA.from(IBEG),
                  R.CORINT.from(IBEG), R.RIOBS.from(IBEG), R.IC(IP), ROOM);
    }
}

// Takes the whole RIOBS and CORINT arrays, with the counts in IC to divide them among the phases.
void step_bragg(RunData& R) {
    RBRAGG(KCYC, R.IDGES, R.NPHASE, R.CAP.LPHASE, R.CAP.IRS, 1, R.RIOBS, R.CORINT, R.IC);
    // Output still held in a buffer may fail only on closing, so the result is checked and a
    // failure stops the run.
    if (!CLOSE(KCYC)) STOP("Cannot write CYCLE file");
}

// Unlike the CYCLE file, the plot file is not opened or closed here: PLOTOUT gets the unit and the
// name.
void step_plot(RunData& R, const Text<80>& INPFILE) {
    OUTFIL(R.PLOTFILE, INPFILE, "plt", R.LAENGE, R.NR);
    writing_on(R, R.PLOTFILE.sv());
    PLOTOUT(3, R.PLOTFILE, R.TITEL, R.STEP, R.TEMP, R.GLB, R.OBS, R.CALC, R.BAC, R.THE, R.MIT, R.IZAHL, R.CAP.IDZ);
}

}  // namespace korvan
