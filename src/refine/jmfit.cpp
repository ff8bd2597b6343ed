/*
 * Drives the least-squares refinement: it checks the profile function and the starting parameters,
 * gathers the pattern, parameter and work arrays into one cycle_data, and then repeats build,
 * solve and close-out until the shifts are small or MCYCLE is reached. OUTCYC moves the parameters
 * that the next cycle_build starts from, so the order inside a cycle matters. A positive DMP hands
 * the whole run to jmfit_damped instead.
 */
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

void JMFIT_P(int32_t& IX, int32_t MAXS, int32_t MCYCLE, float EPS, V1<const float> RELAX, int32_t NPHASE,
             int32_t NPROF, int32_t IBAC, int32_t IEICH, float& XMIN, float& XMAX, float WDT, float RLIM,
             V1<float> RLAMDA, V2<const int32_t> IREF, V1<const int32_t> MULT, V1<float> THETA,
             V1<const float> RLOPO, V1<float> HWB, V1<float> CORINT, V1<const int32_t> IC, V1<const int32_t> IMO,
             V2<float> GITTER, V1<const float> THE, V1<const float> OBS, V1<float> CALC, V1<const float> GEW,
             V1<float> BAC, V1<int32_t> MIT, V3<int32_t> KRR, int32_t IZAHL, V2<const float> EXCL, int32_t IEXCL,
             V1<float> GLB, V1<const float> AGLB, V1<const int32_t> LGLB, V2<float> PAR, V2<const float> APAR,
             V2<const int32_t> LPAR, V1<float> RINT, V1<const float> AINT, V1<const int32_t> LINT,
             V1<const int32_t> IPAR, V2<float> RJAC, V1<float> VX, V1<Text<7>> PARAM, V2<float> OUT,
             int32_t& IOUT, float& CHISQ, float& RP, float& RWP, float& SWOBS, int32_t& NUM, V2<float> DERSTO,
             V1<float> TANN, V1<float> DERIV, V1<int32_t> MXX, V1<int32_t> MYY, V2<float> RJADU, V1<float> VXDU,
             V2<float> BCL, V1<float> XLOE, int32_t MAPA, int32_t MSZ, int32_t IEZ, int32_t IDZ, int32_t IRS,
             int32_t LPHASE, float DMP) {
    // Set before any return, so a caller that asks for no cycles gets 0 back and its parameters
    // unchanged.
    IX = 0;
    if (MCYCLE <= 0) return;
    // The pattern cannot be calculated with a profile function the program
    // does not know (the INPUT file reader only warns of it).
    if (NPROF < 1 || NPROF > 8) {
        WRITE(SCREEN, "/, 2X, A, I4, A", {"ERROR: Unknown profile function No. ", NPROF, "; no refinement is possible."});
        STOP();
    }
    // Checks the starting values here, ahead of both the damped and the plain cycle; the loop
    // repeats the check after each set of shifts.
    check_pearson_m(NPROF, NPHASE, PAR);
    // Without a range set by the calibration the pattern's own corrected
    // first and last angles are the range (also when a calibration left none).
    const bool own_range = IEICH == 0 || (XMIN == 0.0F && XMAX == 0.0F);
    // Workspace and cycle data are set up once, outside the loop, and serve every cycle of the
    // run.
    lsq_workspace WS;
    cycle_data c{.MAXS = MAXS,
                 .NPHASE = NPHASE,
                 .NPROF = NPROF,
                 .IBAC = IBAC,
                 .IEICH = IEICH,
                 .XMIN = XMIN,
                 .XMAX = XMAX,
                 .own_range = own_range,
                 .WDT = WDT,
                 .RLIM = RLIM,
                 .RLAMDA = RLAMDA,
                 .IREF = IREF,
                 .MULT = MULT,
                 .THETA = THETA,
                 .RLOPO = RLOPO,
                 .HWB = HWB,
                 .CORINT = CORINT,
                 .IC = IC,
                 .IMO = IMO,
                 .THE = THE,
                 .OBS = OBS,
                 .CALC = CALC,
                 .GEW = GEW,
                 .BAC = BAC,
                 .MIT = MIT,
                 .KRR = KRR,
                 .IZAHL = IZAHL,
                 .EXCL = EXCL,
                 .IEXCL = IEXCL,
                 .GLB = GLB,
                 .AGLB = AGLB,
                 .LGLB = LGLB,
                 .PAR = PAR,
                 .APAR = APAR,
                 .LPAR = LPAR,
                 .RINT = RINT,
                 .AINT = AINT,
                 .LINT = LINT,
                 .IPAR = IPAR,
                 .RJAC = RJAC,
                 .VX = VX,
                 .CHISQ = CHISQ,
                 .RP = RP,
                 .RWP = RWP,
                 .SWOBS = SWOBS,
                 .NUM = NUM,
                 .DERSTO = DERSTO,
                 .TANN = TANN,
                 .DERIV = DERIV,
                 .MXX = MXX,
                 .MYY = MYY,
                 .RJADU = RJADU,
                 .VXDU = VXDU,
                 .BCL = BCL,
                 .XLOE = XLOE,
                 .MSZ = MSZ,
                 .IEZ = IEZ,
                 .IDZ = IDZ,
                 .IRS = IRS,
                 .LPHASE = LPHASE,
                 .WS = WS};
    // The damped cycle, when the INPUT file asks for it.
    if (DMP > 0.0F) {
        // Takes over the cycle count and the limit MCYCLE; the plain loop and its closing message
        // below are skipped.
        jmfit_damped(IX, c, MCYCLE, EPS, DMP, RELAX, GITTER, PARAM, OUT, IOUT, MAPA);
        return;
    }
    bool converged = false;
    for (IX = 1; IX <= MCYCLE; ++IX) {
        cycle_build(c);
        // The result only decides whether convergence may be tested; OUTCYC closes the cycle
        // either way.
        const bool test = cycle_solve(c, IX);
        OUTCYC(IX, MAXS, RELAX, NPHASE, NPROF, IMO, GITTER, RLAMDA, GLB, AGLB, LGLB, PAR, APAR, LPAR,
               IREF.from(1, 1), RINT, AINT, LINT, IC, RJAC, VX, PARAM, OUT, IOUT, NUM, CHISQ, RP, RWP, SWOBS,
               LPHASE, MAPA, MSZ, IRS);
        // A shift that takes the Pearson exponent to 0.5 or below stops here,
        // before any report uses it.
        check_pearson_m(NPROF, NPHASE, PAR);
        // Like the check above, this must follow OUTCYC, which has just shifted the reciprocal
        // cell, and precede the next cycle_build.
        check_reciprocal_cells(NPHASE, PAR);
        // The first two cycles never end the run, however small their shifts. VX is the solution
        // before relaxation and multiplier, so a small relaxation factor cannot pass for
        // convergence. With EPS 0.1 and a variance of 0.04 the limit is 0.1 x 0.2 = 0.02: a shift
        // of 0.015 passes, 0.03 does not.
        if (test && IX >= 3 && shifts_converged(MAXS, EPS, [&](int32_t K) { return VX(K); }, RJAC)) {
            converged = true;
            break;
        }
    }
    // A loop that runs out leaves IX one too high: with MCYCLE 10 it ends at 11 and is set back to
    // 10, the number run. After a break IX is already right.
    if (IX > MCYCLE) IX = MCYCLE;
    // Convergence in the very last cycle cuts nothing short, so it is not announced.
    if (converged && IX < MCYCLE)
        WRITE(SCREEN, "/, 2X, A, /, 2X, A", {"Forced termination", "=================="});
}

}  // namespace korvan
