/*
 * Sorts an index list by rising angle with a heap, leaving THETA itself in place; equal angles may
 * change order.
 */
#include "report/reflist.h"

namespace korvan {

void INDEXX(int32_t IRS, V1<const float> THETA, V1<int32_t> INDX, int32_t NHKL) {
    int32_t N = NHKL < IRS ? NHKL : IRS;
    for (int32_t J = 1; J <= N; ++J) INDX(J) = J;
    // With N = 1, IR would step from 1 to 0 and miss the stop below.
    if (N < 2) return;
    int32_t L = N / 2 + 1;
    int32_t IR = N;
    for (;;) {
        int32_t T;
        // Builds the heap while L falls to 1, then moves the largest remaining angle to position
        // IR.
        if (L > 1) {
            L = L - 1;
            T = INDX(L);
        } else {
            T = INDX(IR);
            INDX(IR) = INDX(1);
            IR = IR - 1;
            if (IR == 1) {
                INDX(1) = T;
                return;
            }
        }
        float Q = THETA(T);
        int32_t I = L;
        int32_t J = L + L;
        while (J <= IR) {
            if (J < IR && THETA(INDX(J)) < THETA(INDX(J + 1))) J = J + 1;
            if (Q < THETA(INDX(J))) {
                INDX(I) = INDX(J);
                I = J;
                J = J + J;
            } else {
                J = IR + 1;
            }
        }
        INDX(I) = T;
    }
}

}  // namespace korvan
