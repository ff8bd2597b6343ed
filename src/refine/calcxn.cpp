#include <cmath>

#include "refine/pattern.h"
#include "refine/pkshift.h"
#include "refine/profil.h"
#include "refine/slots.h"
#include "refine/window.h"
#include "textio/consts.h"
#include <array>
#include <vector>

namespace korvan {

namespace {

// The kinds of derivative term, in the order they are added for a variable.
// DISP and TRANSP: the specimen displacement and the transparency.
// LWIDTH: the Lorentzian widths X and Y of profile 9, AXS and AXH its axial
// divergence S/L and H/L.
enum Kind : int32_t {
    T0, T1, T2, DISP, TRANSP, L1, POS, SHAPE1, SHAPE2, ASYM, WIDTH, LWIDTH, AXS, AXH, INTENS, NKIND
};

// The factors of the displacement and the transparency at a point measured
// at THE (cos theta and sin 2theta), 0 when neither is refined.
struct ShiftFactors {
    float CD = 0.0F, ST = 0.0F;
};
ShiftFactors shift_factors(float THE, V1<const int32_t> LGLB, int32_t MAXS) {
    ShiftFactors f;
    const int32_t KD = LGLB(GLB_DISP), KT = LGLB(GLB_TRANSP);
    if (KD > 0 && KD <= MAXS) f.CD = displacement_factor(THE);
    if (KT > 0 && KT <= MAXS) f.ST = transparency_factor(THE);
    return f;
}

// The terms of one reflection at one point, per unit of its stored factor.
struct Terms {
    float PROF;
    float v[NKIND];
};

// The terms of a reflection of profile 9 with its axial divergence (the
// average over its nodes, refine/tch.h), the classic asymmetry factor AS
// (with XY and DAS) on top as for every profile.
Terms axial_terms(float& YCALC, float THE, ShiftFactors SF, const peak_shape& S, float P3, float XY, float DAS,
                  float AS, float DELT, float T, float H, float CI) {
    const axial_value a = axial_profile(S, DELT, H, true);
    const float PROF = a.PROF;
    const float OMEGA = PROF * AS;
    YCALC = YCALC + OMEGA * CI;
    // The reflection moved up one degree with its width and shifts held;
    // then by its width and eta, and with the shifts' own change.
    const float DPOS = DAS * PROF - AS * a.PD;
    const float DWID = a.PW * AS;
    const float DETA = a.PE * AS;
    const float DTDT = (1.0F + T * T) / TTH_DEG;
    const float DMOVE = DPOS - AS * a.PDD + S.FMOVE * DWID + S.EMOVE * DETA + DTDT * P3 * XY / T * PROF;
    Terms r;
    r.PROF = PROF;
    r.v[T0] = -DPOS;
    r.v[T1] = -DPOS * THE;
    r.v[T2] = -DPOS * THE * THE;
    r.v[DISP] = -DPOS * SF.CD;
    r.v[TRANSP] = -DPOS * SF.ST;
    r.v[L1] = DMOVE;
    r.v[POS] = DMOVE;
    r.v[SHAPE1] = 0.0F;
    r.v[SHAPE2] = 0.0F;
    r.v[ASYM] = -XY * PROF;
    r.v[WIDTH] = DWID * S.FG + DETA * S.EG;
    r.v[LWIDTH] = DWID * S.FL + DETA * S.EL;
    r.v[AXS] = a.PS * AS;
    r.v[AXH] = a.PH * AS;
    r.v[INTENS] = OMEGA;
    return r;
}

// The contribution of reflection I of a phase with shape parameters P1, P2,
// asymmetry P3 and half-width parameters U, V at the point; adds it to YCALC.
// The asymmetry factor 1 - P3 s (2theta - 2theta_k)^2 / tan theta_k (s the
// sign of the distance) is H. M. Rietveld's, "A profile refinement method
// for nuclear and magnetic structures", J. Appl. Cryst. 2 (1969) 65-71.
// Profile 9 (S given) is the pseudo-Voigt of the reflection's own eta.
Terms reflection_terms(float& YCALC, float THE, ShiftFactors SF, float THECOR, int32_t NPROF, float RLIM, float P1,
                       float P2, float P3, float U, float V, float T, float TH, float H, float CI,
                       const peak_shape* S = nullptr) {
    const float TH2 = TH * TTH_DEG;
    const float DELT = THECOR - TH2;
    float XY = 0.0F, DAS = 0.0F;
    if (RLIM >= TH2) {
        const float s = DELT > 0.0F ? 1.0F : DELT < 0.0F ? -1.0F : 0.0F;
        XY = s * DELT * DELT / T;
        DAS = 2.0F * P3 * s * DELT / T;
    }
    const float AS = 1.0F - P3 * XY;
    if (S != nullptr && S->NNODE > 0) return axial_terms(YCALC, THE, SF, *S, P3, XY, DAS, AS, DELT, T, H, CI);
    float X = DELT / H;
    float PROF = 0.0F;
    float DP[3] = {0.0F, 0.0F, 0.0F};
    if (S != nullptr) PROFIL(6, X, S->ETA, 0.0F, PROF, V1<float>(DP, {3}, 3), 3);
    else PROFIL(NPROF, X, P1, P2, PROF, V1<float>(DP, {3}, 3), 3);
    PROF = PROF / H;
    const float OMEGA = PROF * AS;
    YCALC = YCALC + OMEGA * CI;

    // Shape 8 gives the derivative by its scaled argument; the position
    // needs it by the reduced distance itself.
    const float DX = NPROF == 8 ? DP[0] * DOUBLE_GAUSS_SCALE : DP[0];
    // The change of the contribution (per unit of intensity) when the
    // reflection moves up one degree with its width and tangent held ...
    const float DPOS = DAS * PROF - AS * DX / (H * H);
    // ... and by its width (X as PROFIL left it: the product is the same
    // in the scaled and the unscaled argument).
    const float DWID = -(DP[0] * X / H + PROF) * AS / H;
    // A reflection that moves changes its tangent and so its width and its
    // asymmetry factor: d(FWHM)/d(2theta) and d(tan)/d(2theta).
    const float SEC2 = 1.0F + T * T;
    const float DTDT = SEC2 / TTH_DEG;
    // Profile 9: the change by the reflection's eta, and the width and eta
    // of a moving reflection from its record.
    const float DETA = S != nullptr ? DP[1] / H * AS : 0.0F;
    const float DFDT = S != nullptr ? S->FMOVE : (2.0F * U * T + V) * SEC2 / (2.0F * H * TTH_DEG);
    float DMOVE = DPOS + DFDT * DWID + DTDT * P3 * XY / T * PROF;
    if (S != nullptr) DMOVE = DMOVE + S->EMOVE * DETA;

    Terms r;
    r.PROF = PROF;
    r.v[T0] = -DPOS;
    r.v[T1] = -DPOS * THE;
    r.v[T2] = -DPOS * THE * THE;
    r.v[DISP] = -DPOS * SF.CD;
    r.v[TRANSP] = -DPOS * SF.ST;
    r.v[L1] = DMOVE;
    r.v[POS] = DMOVE;
    r.v[SHAPE1] = DP[1] / H * AS;
    r.v[SHAPE2] = DP[2] / H * AS;
    r.v[ASYM] = -XY * PROF;
    r.v[WIDTH] = DWID;
    r.v[LWIDTH] = 0.0F;
    r.v[AXS] = r.v[AXH] = 0.0F;
    if (S != nullptr) {
        // U, V, W act through the Gaussian FWHM, X and Y through the
        // Lorentzian one; each changes the combined FWHM and the eta.
        r.v[SHAPE1] = 0.0F;
        r.v[WIDTH] = DWID * S->FG + DETA * S->EG;
        r.v[LWIDTH] = DWID * S->FL + DETA * S->EL;
    }
    r.v[INTENS] = OMEGA;
    return r;
}

bool in_range(int32_t K, int32_t MAXS) { return K > 0 && K <= MAXS; }

// The kinds of term that variable K gets from the parameters of phase IP,
// the reflection's own intensity aside.
void kinds_of(int32_t K, int32_t IP, V1<const int32_t> LGLB, V2<const int32_t> LPAR, bool has[NKIND]) {
    for (int k = 0; k < NKIND; ++k) has[k] = false;
    has[T0] = LGLB(GLB_T0) == K;
    has[T1] = LGLB(GLB_T1) == K;
    has[T2] = LGLB(GLB_T2) == K;
    has[DISP] = LGLB(GLB_DISP) == K;
    has[TRANSP] = LGLB(GLB_TRANSP) == K;
    has[L1] = LGLB(GLB_L1) == K;
    for (int32_t J = PAR_Q1; J <= PAR_CGAMMA; ++J) has[POS] = has[POS] || LPAR(J, IP) == K;
    has[SHAPE1] = LPAR(PAR_SHAPE1, IP) == K;
    has[SHAPE2] = LPAR(PAR_SHAPE2, IP) == K;
    has[ASYM] = LPAR(PAR_ASYM, IP) == K;
    has[WIDTH] = LPAR(PAR_U, IP) == K || LPAR(PAR_V, IP) == K || LPAR(PAR_W, IP) == K;
    has[LWIDTH] = LPAR(PAR_TCHX, IP) == K || LPAR(PAR_TCHY, IP) == K;
    has[AXS] = LPAR(PAR_AXS, IP) == K;
    has[AXH] = LPAR(PAR_AXH, IP) == K;
}

}  // namespace

void CALCXN_P(float& YCALC, float THE, float THECOR, V2<const int32_t> KRR, const calcxn_data& ARGS) {
    auto& NPROF = ARGS.NPROF;
    auto& NPHASE = ARGS.NPHASE;
    auto& LPHASE = ARGS.LPHASE;
    auto& RLIM = ARGS.RLIM;
    auto& LGLB = ARGS.LGLB;
    auto& PAR = ARGS.PAR;
    auto& LPAR = ARGS.LPAR;
    auto& LINT = ARGS.LINT;
    auto& DERSTO = ARGS.DERSTO;
    auto& DERIV = ARGS.DERIV;
    auto& MAXS = ARGS.MAXS;
    auto& MSZ = ARGS.MSZ;
    auto& TANN = ARGS.TANN;
    auto& THETA = ARGS.THETA;
    auto& HWB = ARGS.HWB;
    auto& CORINT = ARGS.CORINT;
    auto& IRS = ARGS.IRS;
    auto& SHAPE = ARGS.SHAPE;
    (void)LPHASE;
    (void)MSZ;
    (void)IRS;
    const ShiftFactors SF = shift_factors(THE, LGLB, MAXS);
    for (int32_t IP = 1; IP <= NPHASE; ++IP) {
        if (KRR(1, IP) <= 0) continue;
        // The phase's variables with their kinds, in increasing variable
        // number and, for one variable, in the order of the kinds: the
        // only rows of a reflection's factors that can be non-zero, its
        // own intensity aside.
        int32_t VAR[2 * NKIND + NPAR], KND[2 * NKIND + NPAR], NV = 0;
        auto put = [&](int32_t K, int32_t kind) {
            if (!in_range(K, MAXS)) return;
            for (int32_t j = 0; j < NV; ++j)
                if (VAR[j] == K && KND[j] == kind) return;
            int32_t j = NV++;
            while (j > 0 && (VAR[j - 1] > K || (VAR[j - 1] == K && KND[j - 1] > kind))) {
                VAR[j] = VAR[j - 1];
                KND[j] = KND[j - 1];
                --j;
            }
            VAR[j] = K;
            KND[j] = kind;
        };
        put(LGLB(GLB_T0), T0);
        put(LGLB(GLB_T1), T1);
        put(LGLB(GLB_T2), T2);
        put(LGLB(GLB_DISP), DISP);
        put(LGLB(GLB_TRANSP), TRANSP);
        put(LGLB(GLB_L1), L1);
        for (int32_t J = PAR_Q1; J <= PAR_CGAMMA; ++J) put(LPAR(J, IP), POS);
        put(LPAR(PAR_SHAPE1, IP), SHAPE1);
        put(LPAR(PAR_SHAPE2, IP), SHAPE2);
        put(LPAR(PAR_ASYM, IP), ASYM);
        for (int32_t J = PAR_U; J <= PAR_W; ++J) put(LPAR(J, IP), WIDTH);
        for (int32_t J = PAR_TCHX; J <= PAR_TCHY; ++J) put(LPAR(J, IP), LWIDTH);
        put(LPAR(PAR_AXS, IP), AXS);
        put(LPAR(PAR_AXH, IP), AXH);
        // The rows of the store the variables' factors are read from: the
        // variable itself, or its row of the reflection's window.
        const bool by_window = windowed_store(MAXS);
        const derivative_window WIN = by_window ? derivative_window(MAXS, LGLB, LPAR.from(1, IP)) : derivative_window();
        int32_t ROW[2 * NKIND + NPAR];
        for (int32_t j = 0, r = 0; j < NV; ++j) {
            // Both lists rise: the window's row of VAR[j] is found by merging.
            if (by_window)
                while (WIN.VAR[r] < VAR[j]) ++r;
            ROW[j] = by_window ? r + 1 : VAR[j];
        }

        const float P1 = PAR(PAR_SHAPE1, IP), P2 = PAR(PAR_SHAPE2, IP), P3 = PAR(PAR_ASYM, IP);
        const float U = PAR(PAR_U, IP), V = PAR(PAR_V, IP);
        for (int32_t I = KRR(1, IP); I <= KRR(2, IP); ++I) {
            Terms t = reflection_terms(YCALC, THE, SF, THECOR, NPROF, RLIM, P1, P2, P3, U, V, TANN(I), THETA(I),
                                       HWB(I), CORINT(I), NPROF == 9 ? &SHAPE(I) : nullptr);
            const int32_t KI = in_range(LINT(I), MAXS) ? LINT(I) : 0;
            const int32_t RI = KI > 0 && by_window ? WIN.intensity_row(KI) : KI;
            bool done = KI == 0;
            for (int32_t j = 0; j < NV; ++j) {
                const int32_t K = VAR[j];
                if (!done && K > KI) {
                    DERIV(KI) = DERIV(KI) + t.v[INTENS] * DERSTO(RI, I);
                    done = true;
                }
                DERIV(K) = DERIV(K) + t.v[KND[j]] * DERSTO(ROW[j], I);
            }
            if (!done) DERIV(KI) = DERIV(KI) + t.v[INTENS] * DERSTO(RI, I);
        }
    }
}

void calcxn_p_reference(float& YCALC, float THE, float THECOR, V2<const int32_t> KRR, const calcxn_data& ARGS) {
    auto& NPROF = ARGS.NPROF;
    auto& NPHASE = ARGS.NPHASE;
    auto& LPHASE = ARGS.LPHASE;
    auto& RLIM = ARGS.RLIM;
    auto& LGLB = ARGS.LGLB;
    auto& PAR = ARGS.PAR;
    auto& LPAR = ARGS.LPAR;
    auto& LINT = ARGS.LINT;
    auto& DERSTO = ARGS.DERSTO;
    auto& DERIV = ARGS.DERIV;
    auto& MAXS = ARGS.MAXS;
    auto& MSZ = ARGS.MSZ;
    auto& TANN = ARGS.TANN;
    auto& THETA = ARGS.THETA;
    auto& HWB = ARGS.HWB;
    auto& CORINT = ARGS.CORINT;
    auto& IRS = ARGS.IRS;
    auto& SHAPE = ARGS.SHAPE;
    (void)LPHASE;
    (void)MSZ;
    (void)IRS;
    const ShiftFactors SF = shift_factors(THE, LGLB, MAXS);
    for (int32_t IP = 1; IP <= NPHASE; ++IP) {
        if (KRR(1, IP) <= 0) continue;
        const float P1 = PAR(PAR_SHAPE1, IP), P2 = PAR(PAR_SHAPE2, IP), P3 = PAR(PAR_ASYM, IP);
        const float U = PAR(PAR_U, IP), V = PAR(PAR_V, IP);
        std::vector<std::array<bool, NKIND>> HAS(static_cast<size_t>(MAXS > 0 ? MAXS : 0) + 1);
        for (int32_t K = 1; K <= MAXS; ++K) kinds_of(K, IP, LGLB, LPAR, HAS[K].data());
        const bool by_window = windowed_store(MAXS);
        const derivative_window WIN = by_window ? derivative_window(MAXS, LGLB, LPAR.from(1, IP)) : derivative_window();
        for (int32_t I = KRR(1, IP); I <= KRR(2, IP); ++I) {
            Terms t = reflection_terms(YCALC, THE, SF, THECOR, NPROF, RLIM, P1, P2, P3, U, V, TANN(I), THETA(I),
                                       HWB(I), CORINT(I), NPROF == 9 ? &SHAPE(I) : nullptr);
            for (int32_t K = 1; K <= MAXS; ++K) {
                int32_t R = K;
                if (by_window) R = WIN.row(K) > 0 ? WIN.row(K) : K == LINT(I) ? WIN.m + 1 : 0;
                const float D = R > 0 ? DERSTO(R, I) : 0.0F;
                HAS[K][INTENS] = LINT(I) == K;
                for (int k = 0; k < NKIND; ++k)
                    if (HAS[K][k]) DERIV(K) = DERIV(K) + t.v[k] * D;
            }
        }
    }
}

}  // namespace korvan
