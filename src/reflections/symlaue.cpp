/*
 * Builds the operations of a Laue class and applies them to a reflection. SYMLAUE fills ISM with
 * integer matrices and sets their count. MULTP takes both and lists the distinct equivalents of
 * one index vector, whose number is the multiplicity.
 */
#include <cmath>

#include "crystal/symint.h"
#include "reflections/hklgen.h"

namespace korvan {

namespace {

// A space group of each Laue class, whose rotations with their negatives
// are the class.
constexpr const char* REPR[15] = {
    "P, 1B,,",       "P,1,1,2/M",     "P,2/M,2/M,2/M", "P,4/M,,",  "P,4/M,2/M,2/M",
    "P,3B,,",        "P,3B,2/M,1",    "P,6/M,,",       "P,6/M,2/M,2/M", "P,2/M,3B,,",
    "P,4/M,3B,2/M",  "P,1,2/M,1",     "R,3B,,,R",      "R,3B,2/M,,R",   "P,3B,1,2/M",
};

}  // namespace

void SYMLAUE(int32_t LAUE, V3<int32_t> ISM, int32_t& NSYM) {
    int32_t NS = 0;
    if (LAUE >= 1 && LAUE <= 15) {
        Text<1> CZENT;
        int32_t NL = 0, ICENT = 0;
        Array<float, 3, 48> TRAN;
        SYMINT(REPR[LAUE - 1], CZENT, NL, ICENT, ISM, TRAN.view(), NS);
    } else {
        // No class: the identity alone (and the inversion below).
        for (int32_t I = 1; I <= 3; ++I)
            for (int32_t J = 1; J <= 3; ++J) ISM(I, J, 1) = (I == J) ? 1 : 0;
        NS = 1;
    }
    // The negatives follow the NS rotations, so ISM needs room for 2 * NS matrices; the identity
    // alone gives 2.
    for (int32_t N = 1; N <= NS; ++N)
        for (int32_t I = 1; I <= 3; ++I)
            for (int32_t J = 1; J <= 3; ++J) ISM(I, J, NS + N) = -ISM(I, J, N);
    NSYM = 2 * NS;
}

void MULTP(V3<const int32_t> ISM, int32_t NSYM, V1<const float> H, V2<float> HS, int32_t& MLT) {
    MLT = 0;
    const float H1 = H(1), H2 = H(2), H3 = H(3);
    for (int32_t N = 1; N <= NSYM; ++N) {
        float Z[3];
        // The index vector multiplies the matrix from the left, as a row.
        for (int32_t I = 1; I <= 3; ++I) {
            Z[I - 1] = static_cast<float>(ISM(1, I, N)) * H1 + static_cast<float>(ISM(2, I, N)) * H2 +
                       static_cast<float>(ISM(3, I, N)) * H3;
        }
        // A vector already in HS is not counted again: with identity and inversion (1, 0, 2) gives
        // two, (0, 0, 0) one. HS may need NSYM columns.
        bool NEW = true;
        for (int32_t K = 1; K <= MLT; ++K) {
            if (std::fabs(HS(1, K) - Z[0]) < 1E-5F && std::fabs(HS(2, K) - Z[1]) < 1E-5F &&
                std::fabs(HS(3, K) - Z[2]) < 1E-5F) {
                NEW = false;
                break;
            }
        }
        if (!NEW) continue;
        MLT = MLT + 1;
        HS(1, MLT) = Z[0];
        HS(2, MLT) = Z[1];
        HS(3, MLT) = Z[2];
    }
}

}  // namespace korvan
