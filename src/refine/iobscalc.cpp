#include <algorithm>
#include <cmath>
#include <vector>

#include "refine/iobs.h"
#include "refine/pkshift.h"
#include "refine/profil.h"
#include "textio/consts.h"

namespace korvan {

namespace {

// Whether the reflection at TH2 (degrees) lies strictly inside an excluded
// region, each bound corrected like a measured angle.
bool excluded(float TH2, V2<const float> EXCL, int32_t IEXCL, int32_t IEZ, V1<const float> T) {
    const int32_t N = IEXCL < IEZ ? IEXCL : IEZ;
    for (int32_t J = 1; J <= N; ++J) {
        const float LO = EXCL(1, J) + peak_correction(EXCL(1, J), T);
        const float HI = EXCL(2, J) + peak_correction(EXCL(2, J), T);
        if (LO < TH2 && TH2 < HI) return true;
    }
    return false;
}

// The share of one point (corrected angle THECOR, the next one's THECOR1)
// for reflection I at TH2 with width H and tangent TN, added to SUM.
struct share_of_point {
    int32_t NPROF;
    float RLIM, ETA1, ETA2, ASYM;
    V1<const float> OBS, CALC, BAC, RINT;
    Array<float, 3>& DPROF;
    V1<const peak_shape> SHAPE;  // profile 9: each reflection's eta

    void operator()(float& SUM, int32_t I, int32_t K, float THECOR, float THECOR1, float TH2, float H,
                    float TN) const {
        const float DELT = THECOR - TH2;
        float AS = 1.0F;
        if (RLIM >= TH2) {
            const float S = DELT > 0.0F ? 1.0F : DELT < 0.0F ? -1.0F : 0.0F;
            AS = 1.0F - ASYM * S * DELT * DELT / TN;
        }
        float X = DELT / H;
        float PROF = 0.0F;
        if (NPROF == 9 && SHAPE(I).NNODE > 0) PROF = axial_profile(SHAPE(I), DELT, H, false).PROF * H;
        else if (NPROF == 9) PROFIL(6, X, SHAPE(I).ETA, 0.0F, PROF, DPROF, 3);
        else PROFIL(NPROF, X, ETA1, ETA2, PROF, DPROF, 3);
        float NET = CALC(K) - BAC(K);
        if (NET < 1.0F) NET = 1.0F;
        SUM = SUM + RINT(I) * PROF * (THECOR1 - THECOR) / H * (OBS(K) - BAC(K)) * AS / NET;
    }
};

// What the points of a reflection share out does not depend on how the
// first of them is found: the sum as it stands, or 0 when it is negative
// or no number.
float observed_of(float SUM) { return (SUM > 0.0F && std::isfinite(SUM)) ? SUM : 0.0F; }

}  // namespace

// Each point's corrected angle is formed once; when the corrected angles
// rise with the points (as they do unless a peak-shift term folds the
// scale back), each reflection starts at the first point of its window,
// found by bisection, and the points before it, which share nothing and
// lie below the window, are not visited.  The terms of every sum are the
// same and are added in the same order as a scan from the first point.
void IOBSCALC(const iobscalc_data& ARGS) {
    auto& NPROF = ARGS.NPROF;
    auto& RLIM = ARGS.RLIM;
    auto& WDT = ARGS.WDT;
    auto& T = ARGS.T;
    auto& ETA1 = ARGS.ETA1;
    auto& ETA2 = ARGS.ETA2;
    auto& ASYM = ARGS.ASYM;
    auto& OBS = ARGS.OBS;
    auto& CALC = ARGS.CALC;
    auto& BAC = ARGS.BAC;
    auto& THE = ARGS.THE;
    auto& MIT = ARGS.MIT;
    auto& IZAHL = ARGS.IZAHL;
    auto& IDZ = ARGS.IDZ;
    auto& EXCL = ARGS.EXCL;
    auto& IEXCL = ARGS.IEXCL;
    auto& IEZ = ARGS.IEZ;
    auto& THETA = ARGS.THETA;
    auto& HWB = ARGS.HWB;
    auto& RINT = ARGS.RINT;
    auto& RIOBS = ARGS.RIOBS;
    auto& NHKL = ARGS.NHKL;
    auto& IRS = ARGS.IRS;
    auto& SHAPE = ARGS.SHAPE;
    Array<float, 3> DPROF;
    const int32_t NP = IZAHL < IDZ ? IZAHL : IDZ;
    const int32_t NR = NHKL < IRS ? NHKL : IRS;
    if (NR <= 0) return;

    // COR[K - 1]: the corrected angle of point K.
    std::vector<float> COR(static_cast<size_t>(NP > 0 ? NP : 0));
    bool rising = true;
    for (int32_t K = 1; K <= NP; ++K) {
        COR[K - 1] = THE(K) + peak_correction(THE(K), T);
        if (K > 1 && !(COR[K - 2] <= COR[K - 1])) rising = false;
    }
    if (NP > 0 && !std::isfinite(COR[0])) rising = false;
    float XMIN = 0.0F, XMAX = 0.0F;
    if (NP > 0) {
        XMIN = COR[0];
        XMAX = COR[NP - 1];
    }
    const share_of_point share{NPROF, RLIM, ETA1, ETA2, ASYM, OBS, CALC, BAC, RINT, DPROF, SHAPE};

    for (int32_t I = 1; I <= NR; ++I) {
        const float TH2 = THETA(I) * TTH_DEG;
        float TN = std::tan(THETA(I));
        if (TN == 0.0F) TN = 1.0E-4F;

        if (excluded(TH2, EXCL, IEXCL, IEZ, T)) {
            RIOBS(I) = -1.0F;
            continue;
        }
        // A reflection without a width has no profile to share by.
        const float H = HWB(I);
        if (!(H > 0.0F)) {
            RIOBS(I) = 0.0F;
            continue;
        }

        // Profile 9: the window of the axial divergence (refine/tch.h).
        float RMIN = TH2 - WDT * H - (NPROF == 9 ? SHAPE(I).LOW : 0.0F);
        if (RMIN < XMIN) RMIN = XMIN;
        float RMAX = TH2 + WDT * H + (NPROF == 9 ? SHAPE(I).HIGH : 0.0F);
        if (RMAX > XMAX) RMAX = XMAX;
        float SUM = 0.0F;

        // With rising angles a point below RMIN lies below RMAX too (unless
        // the window is empty, when no point shares): nothing before the
        // first point at or above RMIN adds to the sum or ends the scan.
        int32_t K1 = 1;
        if (rising) {
            if (!(RMIN <= RMAX)) {
                RIOBS(I) = observed_of(SUM);
                continue;
            }
            K1 = static_cast<int32_t>(std::lower_bound(COR.begin(), COR.end(), RMIN) - COR.begin()) + 1;
        }
        for (int32_t K = K1; K <= NP - 1; ++K) {
            const float THECOR = COR[K - 1];
            const float THECOR1 = COR[K];
            if (RMIN <= THECOR && THECOR1 <= RMAX && MIT(K) == 1) {
                share(SUM, I, K, THECOR, THECOR1, TH2, H, TN);
            } else if (THECOR > RMAX) {
                break;
            }
        }
        // A share that is not a number (a profile without a defined value)
        // is no intensity either.
        RIOBS(I) = observed_of(SUM);
    }
}

void iobscalc_reference(const iobscalc_data& ARGS) {
    auto& NPROF = ARGS.NPROF;
    auto& RLIM = ARGS.RLIM;
    auto& WDT = ARGS.WDT;
    auto& T = ARGS.T;
    auto& ETA1 = ARGS.ETA1;
    auto& ETA2 = ARGS.ETA2;
    auto& ASYM = ARGS.ASYM;
    auto& OBS = ARGS.OBS;
    auto& CALC = ARGS.CALC;
    auto& BAC = ARGS.BAC;
    auto& THE = ARGS.THE;
    auto& MIT = ARGS.MIT;
    auto& IZAHL = ARGS.IZAHL;
    auto& IDZ = ARGS.IDZ;
    auto& EXCL = ARGS.EXCL;
    auto& IEXCL = ARGS.IEXCL;
    auto& IEZ = ARGS.IEZ;
    auto& THETA = ARGS.THETA;
    auto& HWB = ARGS.HWB;
    auto& RINT = ARGS.RINT;
    auto& RIOBS = ARGS.RIOBS;
    auto& NHKL = ARGS.NHKL;
    auto& IRS = ARGS.IRS;
    auto& SHAPE = ARGS.SHAPE;
    Array<float, 3> DPROF;
    const int32_t NP = IZAHL < IDZ ? IZAHL : IDZ;
    const int32_t NR = NHKL < IRS ? NHKL : IRS;
    if (NR <= 0) return;

    float XMIN = 0.0F, XMAX = 0.0F;
    if (NP > 0) {
        XMIN = THE(1) + peak_correction(THE(1), T);
        XMAX = THE(NP) + peak_correction(THE(NP), T);
    }
    const share_of_point share{NPROF, RLIM, ETA1, ETA2, ASYM, OBS, CALC, BAC, RINT, DPROF, SHAPE};

    for (int32_t I = 1; I <= NR; ++I) {
        const float TH2 = THETA(I) * TTH_DEG;
        float TN = std::tan(THETA(I));
        if (TN == 0.0F) TN = 1.0E-4F;
        if (excluded(TH2, EXCL, IEXCL, IEZ, T)) {
            RIOBS(I) = -1.0F;
            continue;
        }
        const float H = HWB(I);
        if (!(H > 0.0F)) {
            RIOBS(I) = 0.0F;
            continue;
        }
        // Profile 9: the window of the axial divergence (refine/tch.h).
        float RMIN = TH2 - WDT * H - (NPROF == 9 ? SHAPE(I).LOW : 0.0F);
        if (RMIN < XMIN) RMIN = XMIN;
        float RMAX = TH2 + WDT * H + (NPROF == 9 ? SHAPE(I).HIGH : 0.0F);
        if (RMAX > XMAX) RMAX = XMAX;
        float SUM = 0.0F;
        for (int32_t K = 1; K <= NP - 1; ++K) {
            const float THECOR = THE(K) + peak_correction(THE(K), T);
            const float THECOR1 = THE(K + 1) + peak_correction(THE(K + 1), T);
            if (RMIN <= THECOR && THECOR1 <= RMAX && MIT(K) == 1) {
                share(SUM, I, K, THECOR, THECOR1, TH2, H, TN);
            } else if (THECOR > RMAX) {
                break;
            }
        }
        RIOBS(I) = observed_of(SUM);
    }
}

}  // namespace korvan
