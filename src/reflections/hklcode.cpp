/*
 * Packs a reflection's indices into one integer and back, and computes the scattering vector and
 * its squared length. The two pairs are independent; both sides of the packing must agree on
 * offsets and field widths.
 */
#include "reflections/hklcode.h"

namespace korvan {

int32_t ICODHKL(int32_t H, int32_t K, int32_t L, int32_t N, int32_t IQ) {
    // Unsigned arithmetic: indices outside their fields spill into the
    // neighbouring field but never overflow.
    uint32_t code = 4U + static_cast<uint32_t>(IQ);
    // For (1, 2, 3), N = 0 and IQ = 1, the code runs 5, 1409, 360834, 92373635 and ends as
    // 1477978168. A negative index wraps, and adding 128 brings it back into its field.
    code = code * 256U + static_cast<uint32_t>(H) + 128U;
    code = code * 256U + static_cast<uint32_t>(K) + 128U;
    code = code * 256U + static_cast<uint32_t>(L) + 128U;
    code = code * 16U + static_cast<uint32_t>(N) + 8U;
    return static_cast<int32_t>(code);
}

void DCODHKL(int32_t IREF, int32_t& H, int32_t& K, int32_t& L, int32_t& N, int32_t& IQ) {
    const uint32_t code = static_cast<uint32_t>(IREF);
    N = static_cast<int32_t>(code % 16U) - 8;
    L = static_cast<int32_t>((code / 16U) % 256U) - 128;
    K = static_cast<int32_t>((code / 4096U) % 256U) - 128;
    H = static_cast<int32_t>((code / 1048576U) % 256U) - 128;
    // The remainder by 4 removes the marker bit above IQ.
    IQ = static_cast<int32_t>((code / 268435456U) % 4U);
}

void HVEC(int32_t IH, int32_t IK, int32_t IL, int32_t IN, V1<const float> Q, V1<float> H) {
    const float FN = static_cast<float>(IN);
    const float Q1 = Q(1), Q2 = Q(2), Q3 = Q(3);
    H(1) = static_cast<float>(IH) + FN * Q1;
    H(2) = static_cast<float>(IK) + FN * Q2;
    H(3) = static_cast<float>(IL) + FN * Q3;
}

float HHCALC(V1<const float> H, V1<const float> CELLR) {
    const float H1 = H(1), H2 = H(2), H3 = H(3);
    // The mixed terms get no factor 2 here, so CELLR(10) to CELLR(12) must already contain it.
    float S = CELLR(10) * H2 * H3;
    S = S + CELLR(8) * (H2 * H2);
    S = S + CELLR(9) * (H3 * H3);
    S = S + CELLR(12) * H2 * H1;
    S = S + CELLR(11) * H3 * H1;
    S = S + CELLR(7) * (H1 * H1);
    return S;
}

}  // namespace korvan
