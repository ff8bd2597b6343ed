// Step 7 of the run: for each phase its operator set, its reflections, their
// lists, their starting intensities and the phase's intensity file.
#include <cmath>
#include <string>

#include "control/getinp.h"
#include "crystal/cell.h"
#include "crystal/syminp.h"
#include "driver/nameline.h"
#include "driver/steps.h"
#include "refine/pkshift.h"
#include "refine/slots.h"
#include "refine/tch.h"
#include "reflections/table.h"
#include "reflections/fis7.h"
#include "report/intfile.h"
#include "report/reflist.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

// 7.3: the reflections of phase IP with their lists and starting intensities.
void generate(RunData& R, int32_t IP, int32_t ROOM) {
    if (len_trim(R.SPGRP(IP).sub(1, 10)) > 0) {
        int32_t IONE = 1, IZERO = 0;
        SYMINP(2, R.SYMFILE.sv(), IONE, IZERO, R.SPGRP(IP).sv(), R.INTAUS(IP), R.LAUE(IP), R.ICENT(IP),
               R.ISM.from(1, 1, 1, IP).as(3, 3, 48), R.TRAN.from(1, 1, IP).as(3, 48), R.NSYM(IP));
    }
    // After a scale-file calibration the range is the calibrated one that
    // step 6 set: THMIN and THMAX are still the measured angles.
    if (R.IEICH != 1) {
        R.XMIN = R.THMIN + peak_correction(R.THMIN, R.GLB);
        R.XMAX = R.THMAX + peak_correction(R.THMAX, R.GLB);
    }

    const int32_t IBEG = phase_first(R.IC, IP);
    FIS7({.IMO = R.IMO(IP),
          .INTAUS = R.INTAUS(IP),
          .LAUE = R.LAUE(IP),
          .ICENT = R.ICENT(IP),
          .ISM = R.ISM.from(1, 1, 1, IP),
          .TRAN = R.TRAN.from(1, 1, IP),
          .NSYM = R.NSYM(IP),
          .IGEO = R.IGEO,
          .IORD = R.IORD(IP),
          .UU = R.PAR(PAR_U, IP),
          .VV = R.PAR(PAR_V, IP),
          .WW = R.PAR(PAR_W, IP),
          .Q = R.PAR.from(PAR_Q1, IP),
          .CELLD = R.GITTER.from(1, IP),
          .RLAMDA = R.RLAMDA,
          .CTHM = R.CTHM,
          .CTHA = R.CTHA,
          .XMIN = R.XMIN,
          .XMAX = R.XMAX,
          .THETA = R.THETA.from(IBEG),
          .IREF = R.IREF.from(IBEG, 1),
          .REF = R.REF.from(1, IBEG),
          .MULT = R.MULT.from(IBEG),
          .HWB = R.HWB.from(IBEG),
          .RLOPO = R.RLOPO.from(IBEG),
          .NHKL = R.IC(IP),
          .IRS = ROOM,
          .ITEMP = R.ITEMP,
          .LTEMP = R.LTEMP,
          .RTEMP = R.RTEMP});
    // Profile 9: the widths of the lists are the combined FWHM that the
    // cycles form (refine/tch.h), from the start on.
    if (R.NPROF == 9)
        for (int32_t I = IBEG; I < IBEG + R.IC(IP); ++I) {
            float T = std::tan(R.THETA(I));
            if (T == 0.0F) T = 1.0E-4F;
            R.HWB(I) = tch_fwhm(R.HWB(I), R.PAR(PAR_TCHX, IP), R.PAR(PAR_TCHY, IP), T);
        }

    if (R.IHKL > 0) {
        WRITE_FREE(SCREEN);
        REZI(R.GITTER.from(1, IP), R.CELLR);
        if (R.IHKL == 2 && R.IMO(IP) == 1) {
            SATWRITE(SCREEN, R.CELLR, R.PAR.from(PAR_Q1, IP), R.IREF.from(IBEG, 1), R.MULT.from(IBEG),
                     R.THETA.from(IBEG), R.IC(IP), ROOM);
        } else {
            HKLWRITE(SCREEN, R.IMO(IP), R.CELLR, R.PAR.from(PAR_Q1, IP), R.IREF.from(IBEG, 1),
                     R.MULT.from(IBEG), R.THETA.from(IBEG), R.HWB.from(IBEG),
                     R.RLOPO.from(IBEG), R.IC(IP), ROOM);
        }
    }

    INTSORT(R.LAUE(IP), R.DEFINT(IP), R.RATIO, R.IREF.from(IBEG, 1), R.RINT.from(IBEG),
            R.CINT.from(IBEG), R.IC(IP), ROOM, R.PAR.from(PAR_Q1, IP));
}

// 7.4: the phase's intensity file, when there is one.
void intensities(RunData& R, int32_t IP, int32_t ROOM) {
    R.FILEX(IP) = FILE_EXISTS(R.INTFILE(IP).trimmed());
    if (!R.FILEX(IP)) return;
    const int32_t IBEG = phase_first(R.IC, IP);
    INTINP(2, R.INTFILE(IP), R.IMO(IP), R.IREF.from(IBEG, 1), R.MULT.from(IBEG),
           R.THETA.from(IBEG), R.RLOPO.from(IBEG), R.RINT.from(IBEG), R.RSIG.from(IBEG),
           R.CINT.from(IBEG), R.IC(IP), R.IRF, ROOM, R.IERR, merged_capacity(R.CAP.IRS));
    if (R.IERR == 1) STOP("Error: Cannot open intensity file.");
    if (R.IERR == 2) STOP("Error reading intensity file.");
    if (R.IERR == 3) STOP("Error: Too many reflections in intensity file.");
    // Found now, not after the refinement, when the file is rewritten.
    if (R.IERR == 4) STOP("Error: Too many reflections for intensity file.");
    WRITE(SCREEN, "/, 2X, A", {"Reflection data:"});
    name_line(R, "  Data file: ", R.INTFILE(IP).sv());
    WRITE(SCREEN, "2X, A, " + count_before(R.IRF, 0, 4) + ", /", {"Number of reflections = ", R.IRF});
    INTWRITE(SCREEN, ROOM, R.IMO(IP), R.IREF.from(IBEG, 1), R.MULT.from(IBEG), R.THETA.from(IBEG),
             R.RLOPO.from(IBEG), R.RINT.from(IBEG), R.RSIG.from(IBEG), R.CINT.from(IBEG),
             R.IC(IP));
}

}  // namespace

void step_phases(RunData& R) {
    for (int32_t IP = 1; IP <= R.NPHASE; ++IP) {
        if (R.IMO(IP) == 1) R.IMOGES = R.IMOGES + 1;
        WRITE(SCREEN, "/, 2X, A, I2, 2A, /, 2X, A", {"Phase ", IP, ": ", R.PHSNM(IP), "--------------"});
        // The room left by the phases before this one.
        const int32_t ROOM = R.CAP.IRS - phase_first(R.IC, IP) + 1;
        if (R.IFIS == 1) generate(R, IP, ROOM);
        intensities(R, IP, ROOM);
    }
}

}  // namespace korvan
