/*
 * Sorts the reflection arrays together by rising THETA. Only the index L is exchanged at first;
 * the data then move once, through the temporary arrays, and L is left holding the old position of
 * each entry.
 */
#include "report/intfile.h"

namespace korvan {

void REFSORT(V1<int32_t> IREF, V1<int32_t> MULT, V1<float> THETA, V1<float> RLOPO, V1<float> RINT,
             V1<float> RSIG, V1<Text<5>> CINT, int32_t NHKL, V1<Text<5>> CTEMP, V2<int32_t> ITEMP,
             V2<float> TEMP, V1<int32_t> L, int32_t IRS) {
    int32_t N = NHKL < IRS ? NHKL : IRS;
    for (int32_t I = 1; I <= N; ++I) L(I) = I;
    // Odd-even exchanges of neighbours; equal angles are never exchanged.
    for (int32_t PASS = 1; PASS <= IRS; ++PASS) {
        // Angles 30, 10, 20 turn L from 1, 2, 3 into 2, 1, 3 and then 2, 3, 1 within one pass; the
        // next finds nothing to exchange and ends the loop.
        int32_t NEX = 0;
        for (int32_t START = 1; START <= 2; ++START) {
            for (int32_t I = START; I <= N - 1; I += 2) {
                if (THETA(L(I + 1)) < THETA(L(I))) {
                    int32_t T = L(I);
                    L(I) = L(I + 1);
                    L(I + 1) = T;
                    ++NEX;
                }
            }
        }
        if (NEX == 0) break;
    }
    // A full copy is needed, since reordering in place would overwrite entries still to be read.
    for (int32_t I = 1; I <= N; ++I) {
        ITEMP(1, I) = IREF(I);
        ITEMP(2, I) = MULT(I);
        TEMP(1, I) = THETA(I);
        TEMP(2, I) = RLOPO(I);
        TEMP(3, I) = RINT(I);
        TEMP(4, I) = RSIG(I);
        CTEMP(I) = CINT(I);
    }
    for (int32_t I = 1; I <= N; ++I) {
        int32_t J = L(I);
        IREF(I) = ITEMP(1, J);
        MULT(I) = ITEMP(2, J);
        THETA(I) = TEMP(1, J);
        RLOPO(I) = TEMP(2, J);
        RINT(I) = TEMP(3, J);
        RSIG(I) = TEMP(4, J);
        CINT(I) = CTEMP(J);
    }
}

}  // namespace korvan
