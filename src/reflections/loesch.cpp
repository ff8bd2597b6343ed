#include <cmath>

#include "reflections/fisgen.h"

namespace korvan {

namespace {

// Nearest integer, halves away from zero.
float nint(float X) { return std::round(X); }

// Whether the phase h.t of the translation T(3) is not a whole number.
// Translations of the symbol tables are twelfths; their phase is counted
// exactly, so that large indices do not lose it to rounding.  Any other
// translation is judged on the phase as computed.
bool offphase(int32_t H, int32_t K, int32_t L, float T1, float T2, float T3) {
    const float N1 = nint(12.0F * T1), N2 = nint(12.0F * T2), N3 = nint(12.0F * T3);
    if (std::fabs(12.0F * T1 - N1) < 1E-4F && std::fabs(12.0F * T2 - N2) < 1E-4F &&
        std::fabs(12.0F * T3 - N3) < 1E-4F) {
        const int64_t P = static_cast<int64_t>(H) * static_cast<int64_t>(N1) +
                          static_cast<int64_t>(K) * static_cast<int64_t>(N2) +
                          static_cast<int64_t>(L) * static_cast<int64_t>(N3);
        return P % 12 != 0;
    }
    const float PH = static_cast<float>(H) * T1 + static_cast<float>(K) * T2 + static_cast<float>(L) * T3;
    return std::fabs(PH - nint(PH)) > 1E-5F;
}

}  // namespace

int32_t LOESCH(int32_t H, int32_t K, int32_t L, int32_t ICENT, V3<const int32_t> ISM,
               V2<const float> TRAN, int32_t NSYM) {
    const float FH = static_cast<float>(H), FK = static_cast<float>(K), FL = static_cast<float>(L);
    for (int32_t N = 1; N <= NSYM; ++N) {
        const float X = FH * static_cast<float>(ISM(1, 1, N)) + FK * static_cast<float>(ISM(2, 1, N)) +
                        FL * static_cast<float>(ISM(3, 1, N));
        const float Y = FH * static_cast<float>(ISM(1, 2, N)) + FK * static_cast<float>(ISM(2, 2, N)) +
                        FL * static_cast<float>(ISM(3, 2, N));
        const float Z = FH * static_cast<float>(ISM(1, 3, N)) + FK * static_cast<float>(ISM(2, 3, N)) +
                        FL * static_cast<float>(ISM(3, 3, N));
        const bool SAME = std::fabs(X - FH) < 1E-5F && std::fabs(Y - FK) < 1E-5F && std::fabs(Z - FL) < 1E-5F;
        const bool INV = std::fabs(X + FH) < 1E-5F && std::fabs(Y + FK) < 1E-5F && std::fabs(Z + FL) < 1E-5F;
        if (!SAME && !(ICENT == 2 && INV)) continue;
        // The inverted operator (-R, -t) has the phase -h.t, a whole number
        // exactly when h.t is one.
        if (offphase(H, K, L, TRAN(1, N), TRAN(2, N), TRAN(3, N))) return 1;
    }
    return 0;
}

}  // namespace korvan
