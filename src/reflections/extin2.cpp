#include <cmath>
#include <string_view>

#include "reflections/hklgen.h"
#include "textio/consts.h"

namespace korvan {

namespace {

// Centring vectors of P, I, A, B, C, F, R.
constexpr float TR[7][4][3] = {
    {{0, 0, 0}},
    {{0, 0, 0}, {0.5F, 0.5F, 0.5F}},
    {{0, 0, 0}, {0, 0.5F, 0.5F}},
    {{0, 0, 0}, {0.5F, 0, 0.5F}},
    {{0, 0, 0}, {0.5F, 0.5F, 0}},
    {{0, 0, 0}, {0.5F, 0.5F, 0}, {0.5F, 0, 0.5F}, {0, 0.5F, 0.5F}},
    {{0, 0, 0}, {1.0F / 3.0F, 2.0F / 3.0F, 2.0F / 3.0F}, {2.0F / 3.0F, 1.0F / 3.0F, 1.0F / 3.0F}},
};
constexpr int32_t NT[7] = {1, 2, 2, 2, 2, 4, 3};

}  // namespace

int32_t EXTIN2(int32_t IH, int32_t IK, int32_t IL, const Text<1>& INTAUS) {
    const std::string_view LETTERS = "PIABCFR";
    const size_t J = LETTERS.find(INTAUS.at(1));
    if (J == std::string_view::npos || J == 0) return 0;
    float S1 = 0.0F, S2 = 0.0F;
    for (int32_t N = 0; N < NT[J]; ++N) {
        // The centring vectors are halves and thirds: the phase is counted
        // in sixths, exactly, and only its fraction of a turn goes into the
        // cosine and sine.
        int64_t P = 0;
        const int32_t IX[3] = {IH, IK, IL};
        for (int32_t I = 0; I < 3; ++I) {
            P += static_cast<int64_t>(IX[I]) * static_cast<int64_t>(std::lround(6.0F * TR[J][N][I]));
        }
        P %= 6;
        if (P < 0) P += 6;
        const float ARG = TWO_PI * (static_cast<float>(P) / 6.0F);
        S1 = S1 + std::cos(ARG);
        S2 = S2 + std::sin(ARG);
    }
    return (std::fabs(S1) < 1E-5F && std::fabs(S2) < 1E-5F) ? 1 : 0;
}

}  // namespace korvan
