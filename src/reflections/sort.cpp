#include "reflections/fis7.h"

namespace korvan {

void SORT(V1<float> THETA, V1<int32_t> IREF, V1<int32_t> MULT, V1<int32_t> ITEMP, V1<int32_t> L,
          V1<float> TEMP, int32_t NHKL, int32_t IRS) {
    for (int32_t I = 1; I <= NHKL; ++I) L(I) = I;
    // Odd-even transposition over the index list: only strictly smaller
    // angles move forward, so equal angles keep their order.  NHKL passes
    // always suffice.
    const int32_t PASSES = IRS > NHKL ? IRS : NHKL;
    for (int32_t P = 1; P <= PASSES; ++P) {
        int32_t NEX = 0;
        for (int32_t START = 1; START <= 2; ++START) {
            for (int32_t I = START; I <= NHKL - 1; I += 2) {
                if (THETA(L(I + 1)) < THETA(L(I))) {
                    const int32_t T = L(I);
                    L(I) = L(I + 1);
                    L(I + 1) = T;
                    ++NEX;
                }
            }
        }
        if (NEX == 0) break;
    }
    for (int32_t I = 1; I <= NHKL; ++I) ITEMP(I) = IREF(I);
    for (int32_t I = 1; I <= NHKL; ++I) IREF(I) = ITEMP(L(I));
    for (int32_t I = 1; I <= NHKL; ++I) ITEMP(I) = MULT(I);
    for (int32_t I = 1; I <= NHKL; ++I) MULT(I) = ITEMP(L(I));
    for (int32_t I = 1; I <= NHKL; ++I) TEMP(I) = THETA(I);
    for (int32_t I = 1; I <= NHKL; ++I) THETA(I) = TEMP(L(I));
}

}  // namespace korvan
