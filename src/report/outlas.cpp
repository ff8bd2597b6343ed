/*
 * Prints the listing of a refinement's results and computes the derived figures in it. For each
 * phase, and then for the global parameters, sd_shift turns parameter codes into standard
 * deviations and shifts, held in two scratch arrays that the WRITE calls read. Every pass
 * overwrites these arrays, so a block must be printed before the next one is filled. Widths come
 * from fwhm_at or, for profile 9, from tch_fwhm_at, which builds on it. At the end, agreement
 * supplies the factors and a flag that decides whether an explaining note follows.
 */
#include <cmath>

#include "crystal/cell.h"
#include "refine/slots.h"
#include "refine/tch.h"
#include "refine/variance.h"
#include "report/outlas.h"
#include "textio/consts.h"
#include "textio/layout.h"

namespace korvan {

namespace {

// Standard deviation and shift of a parameter with code KM, multiplier A
// and relaxation factor R; a fixed parameter (code 0 or above MAXS) has 0.
void sd_shift(int32_t KM, float A, float R, int32_t MAXS, V2<const float> RJAC, V1<const float> VX, float& SD,
              float& SH) {
    // KM selects both the variance and the element of VX, so parameters sharing a code move
    // together in the ratio of their multipliers: with R = 0.5 and VX(KM) = 0.2, multipliers 1 and
    // -2 give shifts of 0.1 and -0.2.
    if (KM >= 1 && KM <= MAXS) {
        // The inner fabs keeps a negative variance from giving a NaN; the outer one keeps SD from
        // going negative, while SH keeps the sign of A.
        SD = std::sqrt(std::fabs(variance_of(RJAC, KM))) * std::fabs(A);
        SH = A * R * VX(KM);
    } else {
        SD = 0.0F;
        SH = 0.0F;
    }
}

bool refined(int32_t KM, int32_t MAXS) { return KM >= 1 && KM <= MAXS; }

}  // namespace

void fwhm_at(float TTH, float U, float V, float W, float SU, float SV, float SW, float& FWHM, float& SFWHM) {
    // Dividing by 360 instead of 180 halves 2-theta while converting to radians: 60 degrees gives
    // theta = 0.5236, whose squared tangent is 1/3.
    const float TH = TTH * PI / 360.0F;
    const float T = std::tan(TH);
    const float H2 = U * (T * T) + V * T + W;
    if (H2 < 0.0F) {
        FWHM = -1.0F;
        SFWHM = -1.0F;
        return;
    }
    FWHM = std::sqrt(H2);
    // Written as a negation so that a NaN is caught along with 0; the division by FWHM below needs
    // a positive value.
    if (!(FWHM > 0.0F)) {
        SFWHM = -1.0F;
        return;
    }
    const float T2 = T * T;
    // Each term is the derivative of the root times its deviation, added in squares. At 60
    // degrees, U = W = 0.03 and V = 0 give H2 = 0.04 and FWHM = 0.2; SW = 0.004 alone then gives
    // 0.004 / 0.4 = 0.01.
    SFWHM = std::sqrt(SU * SU * (T2 * T2) + SV * SV * T2 + SW * SW) / (2.0F * FWHM);
}

void tch_fwhm_at(float TTH, const tch_widths& P, const tch_widths& SD, float& FWHM, float& SFWHM) {
    float GG = 0.0F, SGG = 0.0F;
    fwhm_at(TTH, P.U, P.V, P.W, SD.U, SD.V, SD.W, GG, SGG);
    // The -1.0 from fwhm_at is a marker, not a width, so it must be stopped before tch_combine.
    if (GG < 0.0F) {
        FWHM = -1.0F;
        SFWHM = -1.0F;
        return;
    }
    const float T = std::tan(TTH * PI / 360.0F);
    const float GL0 = lorentz_fwhm(P.X, P.Y, T);
    const bool none = !(GL0 > 0.0F);
    const tch_mix m = tch_combine(GG, none ? 0.0F : GL0);
    FWHM = m.FWHM;
    // FWHM is already set and stays valid here, but SGG is the marker -1.0 and must not enter the
    // sum of squares below.
    if (!(GG > 0.0F)) {
        SFWHM = -1.0F;
        return;
    }
    // The Lorentzian FWHM's own: d/dX = tan, d/dY = 1 / cos.
    const float SGL2 = none ? 0.0F : (SD.X * T) * (SD.X * T) + SD.Y * SD.Y * (1.0F + T * T);
    const float SG = m.FG * SGG;
    SFWHM = std::sqrt(SG * SG + m.FL * m.FL * SGL2);
}

bool agreement(int32_t NUM, int32_t MAXS, float CHISQ, float SWOBS, float& REXP, float& GOF, float& SIG) {
    const int32_t NMP = NUM - MAXS;
    // Cleared first, so that both early returns leave defined values in all three results.
    REXP = 0.0F;
    GOF = 0.0F;
    SIG = 0.0F;
    if (NMP <= 0) return false;
    const float FNP = static_cast<float>(NMP);
    // With CHISQ = 450 and N-P = 200, GOF is sqrt(2.25) = 1.5 and SIG is 250 / 20 = 12.5.
    GOF = std::sqrt(CHISQ / FNP);
    SIG = (CHISQ - FNP) / std::sqrt(2.0F * FNP);
    // Tested only after GOF and SIG are set, since they do not need SWOBS; a false result from
    // here leaves only REXP at 0.
    if (!(SWOBS > 0.0F)) return false;
    REXP = 100.0F * std::sqrt(FNP / SWOBS);
    return true;
}

void OUTLAS_P(int32_t KA, int32_t ICYCLE, const outlas_data& ARGS) {
    auto& IMO = ARGS.IMO;
    auto& MAXS = ARGS.MAXS;
    auto& RELAX = ARGS.RELAX;
    auto& PHSNM = ARGS.PHSNM;
    auto& NPHASE = ARGS.NPHASE;
    auto& NPROF = ARGS.NPROF;
    auto& IBAC = ARGS.IBAC;
    auto& GITTER = ARGS.GITTER;
    auto& GLB = ARGS.GLB;
    auto& AGLB = ARGS.AGLB;
    auto& LGLB = ARGS.LGLB;
    auto& PAR = ARGS.PAR;
    auto& APAR = ARGS.APAR;
    auto& LPAR = ARGS.LPAR;
    auto& RJAC = ARGS.RJAC;
    auto& VX = ARGS.VX;
    auto& NUM = ARGS.NUM;
    auto& SWOBS = ARGS.SWOBS;
    auto& CHISQ = ARGS.CHISQ;
    auto& RP = ARGS.RP;
    auto& RWP = ARGS.RWP;
    auto& LPHASE = ARGS.LPHASE;
    auto& MSZ = ARGS.MSZ;
    auto& SHF = ARGS.SHF;
    (void)MSZ;
    // Indexed by phase parameter first and by global parameter later, so NPAR must not be smaller
    // than NGLOBAL.
    Array<float, NPAR> STD, S;
    Array<float, 6> CELLD, DELTA;
    static const float THWB[3] = {20.0F, 60.0F, 100.0F};

    WRITE(KA, "/, /, 2X, 'Cycle number = ', " + count_before(ICYCLE, 0, 4), {ICYCLE});
    WRITE(KA, "/, /, 2X, 'New parameters, shifts and standard deviations:', /, 2X, "
              "'==============================================='");

    const int32_t NPH = NPHASE < LPHASE ? NPHASE : LPHASE;
    for (int32_t IP = 1; IP <= NPH; ++IP) {
        for (int32_t J = 1; J <= NPAR; ++J) sd_shift(LPAR(J, IP), APAR(J, IP), RELAX(relax_of(J)), MAXS, RJAC, VX, STD(J), S(J));
        float VOL = 0.0F, DVOL = 0.0F;
        // Needs STD already filled by the loop above, because the deviations of the direct cell
        // and the volume are derived from those of the parameters from PAR_ASTAR on.
        DIRECT(PAR.from(PAR_ASTAR, IP), STD.from(PAR_ASTAR), CELLD, DELTA, VOL, DVOL);
        // Created anew, and so zeroed, for each phase: an entry skipped below prints 0 for both
        // deviation and shift.
        Array<float, 6> SDC, SHC;
        for (int32_t I = 1; I <= 6; ++I) {
            if (refined(LPAR(PAR_ASTAR - 1 + I, IP), MAXS)) {
                SDC(I) = DELTA(I);
                // The direct cell has no shift in VX, so it is taken as a difference; GITTER must
                // still hold the earlier cell. A new 5.4312 against 5.4310 lists 0.0002.
                SHC(I) = CELLD(I) - GITTER(I, IP);
            }
        }

        WRITE(KA, "/, 2X, 'Phase ', I2, ': ', A4", {IP, PHSNM(IP)});
        auto P = [&](int32_t J) { return PAR(J, IP); };
        // The meaning of parameters 1 and 2 depends on the profile; profiles without a branch here
        // print neither.
        if (NPROF == 5) {
            WRITE(KA, "/, 2X, 'Skewness = ', 3F8.3, /, 2X, 'Excess   = ', 3F8.4",
                  {P(1), STD(1), S(1), P(2), STD(2), S(2)});
        } else if (NPROF == 6) {
            WRITE(KA, "/, 2X, 'Eta (Pseudo-Voigt) = ', 3F8.4", {P(1), STD(1), S(1)});
        } else if (NPROF == 7) {
            WRITE(KA, "/, 2X, 'Pearson-M = ', 3F8.4", {P(1), STD(1), S(1)});
        }
        WRITE(KA, "/, 2X, 'Asymmetry parameter = ', 3F9.5", {P(PAR_ASYM), STD(PAR_ASYM), S(PAR_ASYM)});

        float H[3], SH[3];
        // Profile 9: the combined FWHM of its reflections.
        const tch_widths PW{P(PAR_U), P(PAR_V), P(PAR_W), P(PAR_TCHX), P(PAR_TCHY)};
        const tch_widths SW{STD(PAR_U), STD(PAR_V), STD(PAR_W), STD(PAR_TCHX), STD(PAR_TCHY)};
        for (int J = 0; J < 3; ++J) {
            if (NPROF == 9)
                tch_fwhm_at(THWB[J], PW, SW, H[J], SH[J]);
            else
                fwhm_at(THWB[J], P(PAR_U), P(PAR_V), P(PAR_W), STD(PAR_U), STD(PAR_V), STD(PAR_W), H[J], SH[J]);
        }
        // Each row joins two independent triples: the U row carries the width at 20 degrees, the V
        // row that at 60 and the W row that at 100.
        WRITE(KA,
              "/, 2X, 'Halfwidth parameters:', 20X, '2-Theta     Fwhm     SFwhm', "
              "/, 2X, 'U = ', 3F10.6, 8X, F6.2, 1X, 2(1X, F9.6), "
              "/, 2X, 'V = ', 3F10.6, 8X, F6.2, 1X, 2(1X, F9.6), "
              "/, 2X, 'W = ', 3F10.6, 8X, F6.2, 1X, 2(1X, F9.6)",
              {P(PAR_U), STD(PAR_U), S(PAR_U), THWB[0], H[0], SH[0],  //
               P(PAR_V), STD(PAR_V), S(PAR_V), THWB[1], H[1], SH[1],  //
               P(PAR_W), STD(PAR_W), S(PAR_W), THWB[2], H[2], SH[2]});

        if (NPROF == 9) {
            WRITE(KA, "/, 2X, 'Lorentzian halfwidth (TCH):', /, 2X, 'X = ', 3F10.6, /, 2X, 'Y = ', 3F10.6",
                  {P(PAR_TCHX), STD(PAR_TCHX), S(PAR_TCHX), P(PAR_TCHY), STD(PAR_TCHY), S(PAR_TCHY)});
            WRITE(KA, "/, 2X, 'Axial divergence:', /, 2X, 'S/L = ', 3F10.6, /, 2X, 'H/L = ', 3F10.6",
                  {P(PAR_AXS), STD(PAR_AXS), S(PAR_AXS), P(PAR_AXH), STD(PAR_AXH), S(PAR_AXH)});
        }

        if (IMO(IP) == 1) {
            WRITE(KA,
                  "/, 2X, 'Wave vector of the modulation:', /, 2X, 'q1 = ', 3F9.5, /, 2X, 'q2 = ', 3F9.5, "
                  "/, 2X, 'q3 = ', 3F9.5",
                  {P(11), STD(11), S(11), P(12), STD(12), S(12), P(13), STD(13), S(13)});
        }

        WRITE(KA,
              "/, 2X, 'Cell parameters:', /, 2X, 'A     = ', 3F11.6, /, 2X, 'B     = ', 3F11.6, "
              "/, 2X, 'C     = ', 3F11.6, /, 2X, 'Alpha = ', 3F11.6, /, 2X, 'Beta  = ', 3F11.6, "
              "/, 2X, 'Gamma = ', 3F11.6",
              {CELLD(1), SDC(1), SHC(1), CELLD(2), SDC(2), SHC(2), CELLD(3), SDC(3), SHC(3),  //
               CELLD(4), SDC(4), SHC(4), CELLD(5), SDC(5), SHC(5), CELLD(6), SDC(6), SHC(6)});
        WRITE(KA, "/, 2X, 'Cell volume = ', 2F11.3", {VOL, DVOL});
    }

    // The global parameters.
    const int32_t NG = SHF ? NGLOBAL : NGLB;
    for (int32_t J = 1; J <= NG; ++J)
        sd_shift(LGLB(J), AGLB(J), RELAX(relax_of_global(J)), MAXS, RJAC, VX, STD(J), S(J));
    WRITE(KA, "/, /, 2X, 'Global parameters:'");
    WRITE(KA,
          "/, 2X, 'Zeropoint = ', 3F8.4, /, 2X, 'Peak-shift parameter t1 = ', 3(2X, G10.4), "
          "/, 2X, 'Peak-shift parameter t2 = ', 3(2X, G10.4)",
          {GLB(GLB_T0), STD(GLB_T0), S(GLB_T0), GLB(GLB_T1), STD(GLB_T1), S(GLB_T1), GLB(GLB_T2), STD(GLB_T2),
           S(GLB_T2)});
    if (SHF) {
        WRITE(KA, "2X, 'Specimen displacement D = ', 3F10.5, /, 2X, 'Transparency T = ', 3F10.5",
              {GLB(GLB_DISP), STD(GLB_DISP), S(GLB_DISP), GLB(GLB_TRANSP), STD(GLB_TRANSP), S(GLB_TRANSP)});
    }
    if (IBAC == 0) {
        Items items;
        // Relies on the codes GLB_C0 to GLB_C5 being consecutive and in the order of the labels;
        // value, deviation and shift follow each other to fill one 3F7.2 group.
        for (int32_t J = GLB_C0; J <= GLB_C5; ++J) {
            items.emplace_back(GLB(J));
            items.emplace_back(STD(J));
            items.emplace_back(S(J));
        }
        WRITE(KA,
              "/, 2X, 'Background parameters:', /, 2X, 'c0 = ', 3F7.2, /, 2X, 'c1 = ', 3F7.2, "
              "/, 2X, 'c2 = ', 3F7.2, /, 2X, 'c3 = ', 3F7.2, /, 2X, 'c4 = ', 3F7.2, /, 2X, 'c5 = ', 3F7.2",
              items);
    }
    WRITE(KA, "/, 2X, 'Wavelength L1 = ', 3F10.6", {GLB(GLB_L1), STD(GLB_L1), S(GLB_L1)});

    // The agreement factors.
    float REXP, GOF, SIG;
    const bool defined = agreement(NUM, MAXS, CHISQ, SWOBS, REXP, GOF, SIG);
    WRITE(KA, "/, /, 2X, 'R-Factors:', /, 2X, '=========='");
    // Without observed intensity the R values themselves are not numbers:
    // shown as 0, as in the cycle's summary.
    const float RPF = std::isfinite(RP) ? RP : 0.0F;
    const float RWPF = std::isfinite(RWP) ? RWP : 0.0F;
    WRITE(KA, "/, 2X, 'Rp  = ', F8.2, '     Rwp = ', F8.2, '     Rexp = ', F8.2", {RPF, RWPF, REXP});
    WRITE(KA, "/, 2X, 'N-P = ', I8, '     Gof = ', F8.2, '     Nsig = ', F8.2", {NUM - MAXS, GOF, SIG});
    if (!defined) {
        // Tests N-P first, as agreement does, so the note names that cause when both apply.
        WRITE(KA, "2X, A", {NUM - MAXS <= 0 ? "(N-P <= 0: Rexp, Gof and Nsig are not defined and shown as 0)"
                                            : "(no observed intensity: Rexp is not defined and shown as 0)"});
    }
    WRITE(KA, "/, 2X, 'Res = ', G10.4, /", {CHISQ});
}

}  // namespace korvan
