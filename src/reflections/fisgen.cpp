/*
 * Walks a wedge of non-negative indices and enters each reflection class the Laue symmetry keeps
 * distinct. FISGEN sets up the centring table, the index limits and the wedge, then hands every
 * triple to family, which adds the sign changes and permutations that the class does not make
 * equivalent. Each of these goes through test, which applies the absences and the window and
 * appends to the caller's arrays. No duplicate search is made, so the wedge and the sibling rules
 * must together reach each class exactly once.
 */
#include "reflections/fisgen.h"

#include "reflections/genlimits.h"
#include "reflections/hklcode.h"
#include "textio/layout.h"
#include "textio/units.h"
#include "textio/stop.h"

namespace korvan {

namespace {

// The state of one FISGEN call that the test of a triple needs.
struct Gen {
    // FISGEN fills this struct by position, and neighbouring fields share a type, so a changed
    // order here must be repeated there or values swap silently.
    const Text<1>* INTAUS;
    int32_t LAUE, ICR, ICENT, NSYM, NA, LXN, IRS;
    V3<const int32_t> ISM;
    V2<const float> TRAN;
    float TMI, TMA;
    V1<const float> CELLR, RLAMDA;
    V1<int32_t> IREF, MULT;
    V1<float> THETA;
    V2<int32_t> IZ;
    int32_t* NHKL;

    // Tests one triple and enters it once per wavelength component it is
    // seen with.
    void test(int32_t H, int32_t K, int32_t L) {
        int32_t KO = 0;
        EXTIN(ICR, H, K, L, KO, 3, NA, IZ, *INTAUS);
        if (KO == 0) return;
        if (LOESCH(H, K, L, ICENT, ISM, TRAN, NSYM) == 1) return;
        Array<float, 3> HV;
        HV(1) = static_cast<float>(H);
        HV(2) = static_cast<float>(K);
        HV(3) = static_cast<float>(L);
        const float HH = HHCALC(HV, CELLR);
        for (int32_t IQ = 1; IQ <= LXN; ++IQ) {
            float TH = 0.0F;
            if (!bragg_angle(RLAMDA(IQ), HH, TMI, TMA, TH)) continue;
            // N refers to the caller's NHKL, so the count grows across all calls. It is raised
            // before the room check, and the check precedes the first write.
            int32_t& N = *NHKL;
            N = N + 1;
            if (N > IRS) {
                WRITE(SCREEN, "/, 2X, A", {"Too many reflections!!!"});
                STOP();
            }
            THETA(N) = TH;
            IREF(N) = ICODHKL(H, K, L, 0, IQ);
            MULT(N) = MULTI(H, K, L, LAUE);
        }
    }

    // The region triple and the siblings its Laue class keeps apart.
    void family(int32_t H, int32_t K, int32_t L) {
        switch (LAUE) {
            case 1: {
                test(H, K, L);
                if (K == 0 && L == 0) return;
                int32_t V[3] = {H, K, L};
                // The sign changes build on each other: (1, 2, 3) is followed by (-1, 2, 3), (-1,
                // -2, 3) and (1, -2, 3). The overall negatives are equivalent and left out. With a
                // zero index, fewer flips give new classes; (1, 2, 0) needs only (-1, 2, 0).
                const int32_t NFLIP = (L == 0) ? 1 : ((H * K == 0) ? 2 : 3);
                const int32_t WHICH[3] = {0, 1, 0};
                for (int32_t F = 0; F < NFLIP; ++F) {
                    const int32_t I = WHICH[F];
                    if (V[I] == 0) continue;
                    V[I] = -V[I];
                    test(V[0], V[1], V[2]);
                }
                return;
            }
            case 2:
                test(H, K, L);
                // If h or k is 0, changing the sign of h gives an equivalent reflection, which
                // would be entered twice.
                if (H * K != 0) test(-H, K, L);
                return;
            case 12:
                test(H, K, L);
                if (H * L != 0) test(-H, K, L);
                return;
            case 4:
                test(H, K, L);
                if (K != H && H != 0) test(K, H, L);
                return;
            case 10:
                test(H, K, L);
                if (K != H && K != L) test(H, L, K);
                return;
            case 6:
                test(H, K, L);
                if (L != 0 && !(H == 0 && K == 0)) test(H, K, -L);
                return;
            case 7:
                test(H, K, L);
                if (L != 0 && K != H) test(H, K, -L);
                return;
            case 15:
                test(H, K, L);
                if (L != 0 && H != 0 && K != 0) test(H, K, -L);
                return;
            case 13:
            case 14:
                rhombohedral(H, K, L);
                return;
            default:
                test(H, K, L);
                return;
        }
    }

    // Classes 13 and 14 over the region 0 <= h <= k <= l.
    void rhombohedral(int32_t H, int32_t K, int32_t L) {
        // Class 13 has half the symmetry of class 14, so many class 14 entries split in two. For 0
        // < h < k < l there are 48 signed permutations: class 14 covers them with 4 entries of
        // multiplicity 12, class 13 with 8 of multiplicity 6. The branches depend on the index
        // order of the region, where k = 0 also means h = 0.
        const bool C13 = LAUE == 13;
        if (K == 0) {
            test(0, 0, L);
        } else if (H == 0 && K == L) {
            test(0, K, K);
            test(0, K, -K);
        } else if (H == 0) {
            test(0, K, L);
            if (C13) test(0, L, K);
            test(0, K, -L);
            if (C13) test(0, -L, K);
        } else if (H == K && K == L) {
            test(H, H, H);
            test(H, H, -H);
        } else if (H == K) {
            test(H, H, L);
            test(H, H, -L);
            test(H, -H, L);
            if (C13) test(H, L, -H);
        } else if (K == L) {
            test(H, K, K);
            test(H, K, -K);
            if (C13) test(H, -K, K);
            test(-H, K, K);
        } else {
            test(H, K, L);
            if (C13) test(H, L, K);
            test(H, K, -L);
            if (C13) test(H, -L, K);
            test(H, -K, L);
            if (C13) test(H, L, -K);
            test(-H, K, L);
            if (C13) test(-H, L, K);
        }
    }
};

}  // namespace

void FISGEN(const Text<1>& INTAUS, int32_t LAUE, int32_t ICENT, V3<const int32_t> ISM,
            V2<const float> TRAN, int32_t NSYM, float TMI, float TMA, float RAI,
            V1<const float> CELLD, V1<const float> CELLR, V1<const float> RLAMDA, V1<int32_t> IREF,
            V1<int32_t> MULT, V1<float> THETA, int32_t& NHKL, int32_t IRS) {
    Array<int32_t, 5, 6> IZ;
    const int32_t ICR = icr_laue(LAUE);
    int32_t NA = 0, KO = 0;
    // Has to run before G is built, which copies NA and takes a view of IZ. KO is not set by this
    // call.
    EXTIN(ICR, 0, 0, 0, KO, 2, NA, IZ, INTAUS);

    const float XH = CELLD(1) * RAI, XK = CELLD(2) * RAI, XL = CELLD(3) * RAI;
    // Checked before the conversions, since casting a float beyond the integer range is undefined.
    // Truncation then gives the last index within reach: a cell edge of 5.4 and RAI = 1.2 give
    // 6.48, so HMAX is 6.
    if (!idx_fits(XH) || !idx_fits(XK) || !idx_fits(XL)) idx_stop();
    const int32_t HMAX = static_cast<int32_t>(XH);
    const int32_t KMAX = static_cast<int32_t>(XK);
    const int32_t LMAX = static_cast<int32_t>(XL);
    const int32_t LXN = (RLAMDA(2) <= 0.001F || RLAMDA(2) == RLAMDA(1)) ? 1 : 2;
    NHKL = 0;

    // Factors for the lower loop bounds: IK = 1 starts k at h, IL = 1 starts l at k, and 0 starts
    // them at 0.
    int32_t IK = 0, IL = 0;
    if (LAUE == 4 || LAUE == 5 || LAUE == 7 || LAUE == 9 || LAUE == 15) IK = 1;
    if (LAUE == 10 || LAUE == 11 || LAUE == 13 || LAUE == 14) {
        IK = 1;
        IL = 1;
    }
    const bool KZERO_ONLY_AT_H0 = LAUE == 6 || LAUE == 8;

    Gen G{&INTAUS, LAUE, ICR, ICENT, NSYM, NA, LXN, IRS, ISM, TRAN, TMI, TMA, CELLR, RLAMDA,
          IREF, MULT, THETA, IZ.view(), &NHKL};
    for (int32_t H = 0; H <= HMAX; ++H) {
        for (int32_t K = IK * H; K <= KMAX; ++K) {
            // For h > 0, (h, 0, l) is equivalent to (0, h, l) or (0, h, -l), which the h = 0 row
            // already supplies.
            if (KZERO_ONLY_AT_H0 && K == 0 && H != 0) continue;
            for (int32_t L = IL * K; L <= LMAX; ++L) G.family(H, K, L);
        }
    }
}

}  // namespace korvan
