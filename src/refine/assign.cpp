/*
 * Prepares what the pattern calculation needs at each measured point. ASSIGN finds, phase by
 * phase, the run of reflections whose windows cover the point and stores its first and last index
 * in KRR, with a state in MIT. BACKGR evaluates the background polynomial at one angle and adds
 * its derivatives to DERIV.
 */
#include <algorithm>

#include "refine/pattern.h"
#include "refine/pkshift.h"
#include "textio/consts.h"

namespace korvan {

void ASSIGN(V1<const float> THE, V3<int32_t> KRR, V1<int32_t> MIT, int32_t IZAHL, int32_t IDZ, int32_t LPHASE,
            V1<const float> GLB, float WDT, int32_t NPHASE, float XMIN, float XMAX, V2<const float> EXCL,
            int32_t IEXCL, int32_t IEZ, V1<const float> THETA, V1<const float> HWB, V1<const int32_t> IC,
            int32_t IRS, V1<const peak_shape> SHAPE) {
    // Profile 9 (SHAPE given): a window grows on the side to which the
    // axial divergence takes the peak, by as far as it takes it.
    const bool axial = SHAPE.avail() > 0;
    (void)IDZ;
    (void)IEZ;
    (void)IRS;
    // Room for eight phases, so NPHASE must not be larger. With IC of 3 and 2 the phases get rows
    // 1 to 3 and 4 to 5; an empty phase ends before it begins and its loop does not run.
    int32_t IBEG[8] = {}, IEND[8] = {};
    int32_t first = 1;
    for (int32_t IP = 1; IP <= NPHASE; ++IP) {
        IBEG[IP - 1] = first;
        IEND[IP - 1] = first + IC(IP) - 1;
        first += IC(IP);
    }
    for (int32_t N = 1; N <= IZAHL; ++N) {
        // MIT is 0 for background only, 1 when some reflection reaches the point and -1 when it is
        // excluded.
        MIT(N) = 0;
        for (int32_t IP = 1; IP <= LPHASE; ++IP) {
            KRR(1, IP, N) = 0;
            KRR(2, IP, N) = 0;
        }
        bool excluded = false;
        // Limits are compared with the measured angle, before any correction, and a point exactly
        // on a limit stays in.
        for (int32_t J = 1; J <= IEXCL; ++J)
            if (EXCL(1, J) < THE(N) && THE(N) < EXCL(2, J)) excluded = true;
        if (excluded) {
            MIT(N) = -1;
            continue;
        }
        const float THECOR = THE(N) + peak_correction(THE(N), GLB);
        for (int32_t IP = 1; IP <= NPHASE; ++IP) {
            int32_t count = 0, firstpos = 0;
            for (int32_t I = IBEG[IP - 1]; I <= IEND[IP - 1]; ++I) {
                const float TTH = THETA(I) * TTH_DEG;
                const float RMIN = std::max(TTH - WDT * HWB(I) - (axial ? SHAPE(I).LOW : 0.0F), XMIN);
                const float RMAX = std::min(TTH + WDT * HWB(I) + (axial ? SHAPE(I).HIGH : 0.0F), XMAX);
                if (RMIN <= THECOR && THECOR <= RMAX) {
                    if (count == 0) firstpos = I;
                    ++count;
                } else if (THECOR < RMIN) {
                    // Reflections stand in rising angle, so the search ends at the first window
                    // that begins beyond the point.
                    break;
                }
            }
            if (count > 0) {
                MIT(N) = 1;
                // The next point starts its search here, which requires the points to come in
                // rising angle as well.
                IBEG[IP - 1] = firstpos;
                KRR(1, IP, N) = firstpos;
                KRR(2, IP, N) = firstpos + count - 1;
            }
        }
    }
}

// ARG maps the range onto -1 to 1: for 10 to 110 degrees, a point at 85 gives 0.5, and P runs 1,
// 0.5, 0.25 up to the fifth power. BACK is set afresh but DERIV is only added to, so the caller
// must clear it; coefficients that share a variable number sum their terms there.
void BACKGR(float& BACK, float THE, float XMIN, float XMAX, V1<const float> GLB, V1<const int32_t> LGLB,
            V1<const float> AGLB, V1<float> DERIV, int32_t MAXS, int32_t MSZ) {
    (void)MSZ;
    // A range of no width (a single point) puts every point at its middle.
    const float ARG = XMAX != XMIN ? 2.0F * (THE - (XMAX + XMIN) / 2.0F) / (XMAX - XMIN) : 0.0F;
    float P = 1.0F;
    BACK = 0.0F;
    for (int32_t j = 0; j <= 5; ++j) {
        BACK = BACK + GLB(4 + j) * P;
        const int32_t K = LGLB(4 + j);
        if (K > 0 && K <= MAXS) DERIV(K) = DERIV(K) + P * AGLB(4 + j);
        P = P * ARG;
    }
}

}  // namespace korvan
