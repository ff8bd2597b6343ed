/*
 * Sums a polynomial in ascending powers of THETA.
 */
#include "refine/pkshift.h"

namespace korvan {

float PKSHIFT(float THETA, V1<const float> T, int32_t NC) {
    // T(1) is read even when NC is 0.
    float S = T(1);
    float P = 1.0F;
    for (int32_t M = 2; M <= NC; ++M) {
        P = P * THETA;
        S = S + T(M) * P;
    }
    return S;
}

}  // namespace korvan
