#include <cstdlib>

#include "reflections/fisgen.h"

namespace korvan {

namespace {

// Multiplicity by index pattern (rows 1-14) and Laue class (columns 1-14).
constexpr int32_t IAV[14][14] = {
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 6, 6, 2, 6, 6},          // 0 0 l
    {2, 2, 2, 4, 4, 6, 6, 6, 6, 6, 6, 2, 6, 6},          // 0 k 0
    {2, 4, 4, 8, 8, 6, 6, 12, 12, 12, 24, 4, 6, 12},     // 0 k l
    {2, 2, 2, 4, 4, 6, 6, 6, 6, 6, 6, 2, 6, 6},          // h 0 0
    {2, 4, 4, 8, 8, 6, 6, 12, 12, 12, 24, 2, 6, 12},     // h 0 l
    {2, 2, 4, 4, 8, 6, 12, 6, 12, 12, 24, 4, 6, 12},     // h k 0
    {2, 4, 8, 8, 16, 6, 12, 12, 24, 24, 48, 4, 6, 12},   // h k l
    {2, 4, 4, 8, 8, 6, 6, 12, 12, 12, 12, 4, 6, 6},      // 0 k k
    {2, 2, 4, 4, 4, 6, 6, 6, 6, 12, 12, 4, 6, 6},        // h h 0
    {2, 4, 8, 8, 8, 6, 12, 12, 12, 24, 24, 4, 6, 6},     // h h l
    {2, 4, 4, 8, 8, 6, 6, 12, 12, 12, 12, 2, 6, 6},      // h 0 h
    {2, 4, 8, 8, 16, 6, 12, 12, 24, 24, 24, 4, 6, 6},    // h k k
    {2, 4, 8, 8, 16, 6, 12, 12, 24, 24, 24, 4, 6, 6},    // h k h
    {2, 4, 8, 8, 8, 6, 12, 12, 12, 8, 8, 4, 2, 2},       // h h h
};

// The index pattern: the last of the conditions 1 to 14 that holds.
int32_t pattern(int32_t H, int32_t K, int32_t L) {
    int32_t J = 0;
    if (H * H + K * K == 0) J = 1;
    if (H * H + L * L == 0) J = 2;
    if (H == 0 && L != K && L * K != 0) J = 3;
    if (L * L + K * K == 0) J = 4;
    if (K == 0 && H != L && H * L != 0) J = 5;
    if (L == 0 && H != K && H * K != 0) J = 6;
    const bool NZ = H != 0 && K != 0 && L != 0;
    if (H != K && L != K && H != L && NZ) J = 7;
    if (H == 0 && L == K) J = 8;
    if (L == 0 && H == K) J = 9;
    if (NZ && H == K && L != K) J = 10;
    if (H == L && K == 0) J = 11;
    if (NZ && L == K && H != K) J = 12;
    if (NZ && H == L && H != K) J = 13;
    if (H == K && L == K) J = 14;
    return J;
}

}  // namespace

int32_t MULTI(int32_t H, int32_t K, int32_t L, int32_t LAUE) {
    // The origin is its own and only equivalent.
    if (H == 0 && K == 0 && L == 0) return 1;
    if (LAUE < 1 || LAUE > 15) return 1;
    int32_t J = pattern(H, K, L);
    int32_t COL = LAUE;
    if (LAUE == 15) {
        COL = 7;
        if (J == 3 || J == 5 || J == 8) {
            J = 10;
        } else if (J == 10 || J == 14) {
            J = 3;
        }
    }
    int32_t M = IAV[J - 1][COL - 1];
    if (LAUE == 14 && (J == 3 || J == 5 || J == 6)) {
        const int32_t A = std::abs(H), B = std::abs(K), C = std::abs(L);
        if (A == B || B == C || A == C) M = 6;
    }
    return M;
}

int32_t icr_laue(int32_t LAUE) {
    switch (LAUE) {
        case 12: return 2;
        case 3: return 3;
        case 4: case 5: return 4;
        case 13: case 14: return 5;
        case 6: case 7: case 8: case 9: case 15: return 6;
        case 10: case 11: return 7;
        default: return 1;
    }
}

}  // namespace korvan
