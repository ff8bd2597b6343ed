#include "refine/refcalc.h"

#include <cmath>

#include "reflections/hklcode.h"
#include "refine/slots.h"
#include "refine/width.h"
#include "refine/window.h"
#include "textio/consts.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

void REFCALC(const refcalc_data& ARGS) {
    auto& MAXS = ARGS.MAXS;
    auto& DERSTO = ARGS.DERSTO;
    auto& DERIV = ARGS.DERIV;
    auto& TANN = ARGS.TANN;
    auto& RLAMDA = ARGS.RLAMDA;
    auto& UU = ARGS.UU;
    auto& VV = ARGS.VV;
    auto& WW = ARGS.WW;
    auto& Q = ARGS.Q;
    auto& A = ARGS.A;
    auto& APAR = ARGS.APAR;
    auto& LPAR = ARGS.LPAR;
    auto& AGLB = ARGS.AGLB;
    auto& LGLB = ARGS.LGLB;
    auto& AINT = ARGS.AINT;
    auto& LINT = ARGS.LINT;
    auto& IREF = ARGS.IREF;
    auto& MULT = ARGS.MULT;
    auto& THETA = ARGS.THETA;
    auto& HWB = ARGS.HWB;
    auto& RLOPO = ARGS.RLOPO;
    auto& RINT = ARGS.RINT;
    auto& CORINT = ARGS.CORINT;
    auto& NHKL = ARGS.NHKL;
    auto& IRS = ARGS.IRS;
    auto& MSZ = ARGS.MSZ;
    (void)IRS;
    (void)MSZ;
    // Reciprocal metric.
    const float AS = A(1), BS = A(2), CS = A(3), CA = A(4), CB = A(5), CG = A(6);
    float AL[3][3];
    reciprocal_metric(AS, BS, CS, CA, CB, CG, AL);
    // Beyond the inversion's variables the store keeps each reflection's
    // window (refine/window.h); DERIV is cleared once and after each
    // reflection only where the reflection touched it.
    const bool by_window = windowed_store(MAXS);
    const derivative_window WIN = by_window ? derivative_window(MAXS, LGLB, LPAR) : derivative_window();
    if (by_window)
        for (int32_t K = 1; K <= MAXS; ++K) DERIV(K) = 0.0F;

    for (int32_t I = 1; I <= NHKL; ++I) {
        int32_t IH, IK, IL, IN, IQ;
        DCODHKL(IREF(I), IH, IK, IL, IN, IQ);
        const float FN = static_cast<float>(IN);
        // Q shifts the integer indices by IN times the wave vector: with IH = 1, IN = -1 and Q(1)
        // = 0.25, H[0] is 0.75.
        float H[3] = {static_cast<float>(IH) + FN * Q(1), static_cast<float>(IK) + FN * Q(2),
                      static_cast<float>(IL) + FN * Q(3)};
        const float RL = IQ == 2 ? RLAMDA(2) : RLAMDA(1);
        const reflection_width w = width_of(AL, H, RL, UU, VV, WW);
        float SINLAM = w.HH / 4.0F;
        // SINLAM divides in RQA below, so a zero is replaced by a small positive number.
        if (SINLAM == 0.0F) SINLAM = 1.0E-4F;
        const float TH = std::asin(w.SINT);
        const float T = w.T;
        TANN(I) = T;
        // Stored in radians as half the scattering angle; only the error message converts it.
        THETA(I) = TH;

        const float F2 = w.F2;
        // A square of 0 (a zero width) or one that is no number stops as a
        // negative one does.
        if (!(F2 > 0.0F)) {
            WRITE(SCREEN, "/, 2X, A, F9.4, A", {"Error: fwhm < 0 at 2theta = ", TH * TTH_DEG, " degrees"});
            STOP();
        }
        const float F = std::sqrt(F2);
        HWB(I) = F;
        const float C = static_cast<float>(MULT(I)) * RINT(I) * RLOPO(I);
        CORINT(I) = C;

        // Derivative factors.
        if (!by_window)
            for (int32_t K = 1; K <= MAXS; ++K) DERIV(K) = 0.0F;
        // Variable number 0 means not refined and is dropped, as is a number above MAXS. Adding
        // instead of assigning lets parameters that share a variable combine: two with code 7 both
        // add to DERIV(7).
        auto add = [&](int32_t K, float v) {
            if (K > 0 && K <= MAXS) DERIV(K) = DERIV(K) + v;
        };
        // Common factor of the wave vector and cell terms. They supply half the derivative of the
        // quadratic form in H, and RQA turns that into a shift in angle weighted by the intensity
        // C.
        const float RQA = T * HALF_RAD_DEG / SINLAM * C;
        add(LPAR(PAR_SHAPE1), C * APAR(PAR_SHAPE1));
        add(LPAR(PAR_SHAPE2), C * APAR(PAR_SHAPE2));
        add(LPAR(PAR_ASYM), C * APAR(PAR_ASYM));
        // F is the square root of F2, so a change in F2 reaches F through 0.5 / F; U, V and W
        // enter with T squared, T and 1.
        add(LPAR(PAR_U), APAR(PAR_U) * C * 0.5F / F * T * T);
        add(LPAR(PAR_V), APAR(PAR_V) * C * 0.5F / F * T);
        add(LPAR(PAR_W), APAR(PAR_W) * C * 0.5F / F);
        for (int j = 0; j < 3; ++j) {
            float S = AL[j][0] * H[0] + AL[j][1] * H[1] + AL[j][2] * H[2];
            add(LPAR(PAR_Q1 + j), APAR(PAR_Q1 + j) * FN * RQA * S);
        }
        const float H1 = H[0], H2 = H[1], H3 = H[2];
        add(LPAR(PAR_ASTAR), APAR(PAR_ASTAR) * RQA * (AS * H1 * H1 + BS * CG * H1 * H2 + CS * CB * H1 * H3));
        add(LPAR(PAR_ASTAR + 1), APAR(PAR_ASTAR + 1) * RQA * (BS * H2 * H2 + AS * CG * H1 * H2 + CS * CA * H2 * H3));
        add(LPAR(PAR_CSTAR), APAR(PAR_CSTAR) * RQA * (CS * H3 * H3 + AS * CB * H1 * H3 + BS * CA * H2 * H3));
        add(LPAR(PAR_CALPHA), APAR(PAR_CALPHA) * RQA * BS * CS * H2 * H3);
        add(LPAR(PAR_CALPHA + 1), APAR(PAR_CALPHA + 1) * RQA * AS * CS * H1 * H3);
        add(LPAR(PAR_CGAMMA), APAR(PAR_CGAMMA) * RQA * AS * BS * H1 * H2);
        // The shift terms carry just the intensity and the parameter's own factor; no dependence
        // on angle is applied here.
        add(LGLB(GLB_T0), C * AGLB(GLB_T0));
        add(LGLB(GLB_T1), C * AGLB(GLB_T1));
        add(LGLB(GLB_T2), C * AGLB(GLB_T2));
        add(LGLB(GLB_DISP), C * AGLB(GLB_DISP));
        add(LGLB(GLB_TRANSP), C * AGLB(GLB_TRANSP));
        // Only the first wavelength follows L1: a reflection of the second
        // component does not move with it.
        if (IQ != 2) add(LGLB(GLB_L1), C * AGLB(GLB_L1) * T / RLAMDA(1) * 360.0F / PI);
        // CORINT is linear in RINT, so RINT drops out: with MULT = 8 and RLOPO = 0.5 the factor is
        // 4 times AINT(I).
        add(LINT(I), static_cast<float>(MULT(I)) * RLOPO(I) * AINT(I));
        if (!by_window) {
            for (int32_t K = 1; K <= MAXS; ++K) DERSTO(K, I) = DERIV(K);
            continue;
        }
        // Row s holds variable VAR[s - 1]. Zeroing each entry once copied leaves DERIV clear for
        // the next reflection, whose factors are added to it.
        for (int32_t s = 1; s <= WIN.m; ++s) {
            DERSTO(s, I) = DERIV(WIN.VAR[s - 1]);
            DERIV(WIN.VAR[s - 1]) = 0.0F;
        }
        // An intensity variable outside the window takes the extra row m + 1. One already in the
        // window was copied above, and without one that row is left unwritten.
        const int32_t KI = LINT(I);
        if (KI > 0 && KI <= MAXS && WIN.row(KI) == 0) {
            DERSTO(WIN.m + 1, I) = DERIV(KI);
            DERIV(KI) = 0.0F;
        }
    }
}

}  // namespace korvan
