// The Gauss-Jordan inversion as it was before its elimination took four
// columns a pass: one column at a time, four lanes of SSE2 (scalar loops
// without SSE2).  The inversion must give the same bits as this on every
// matrix.
#pragma once

#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "refine/workspace.h"
#include "textio/farray.h"

namespace korvan::testing::four_lanes {

// The smallest power of two whose sum with 1 exceeds 1 in single precision.
inline float machine_epsilon() {
    volatile float E = 1.0F;
    for (;;) {
        volatile float S = 1.0F + E;
        if (!(S > 1.0F)) break;
        E = E / 2.0F;
    }
    return E * 2.0F;
}

// B(J) = B(J) - F(J) PR for J = JA to JB, and the largest of M and of the
// new absolute values plus SKIP(J) (no number never counts).
inline float eliminate(float* __restrict B, const float* __restrict F, const float* __restrict SKIP, float PR,
                int32_t JA, int32_t JB, float M) {
    int32_t J = JA;
#ifdef __SSE2__
    const __m128 ABS = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 P4 = _mm_set1_ps(PR);
    __m128 M4 = _mm_set1_ps(M);
    for (; J + 3 <= JB; J += 4) {
        const __m128 b = _mm_sub_ps(_mm_loadu_ps(B + J), _mm_mul_ps(_mm_loadu_ps(F + J), P4));
        _mm_storeu_ps(B + J, b);
        M4 = _mm_max_ps(_mm_add_ps(_mm_and_ps(b, ABS), _mm_loadu_ps(SKIP + J)), M4);
    }
    float M8[4];
    _mm_storeu_ps(M8, M4);
    for (int l = 0; l < 4; ++l) M = M8[l] > M ? M8[l] : M;
#endif
    for (; J <= JB; ++J) {
        B[J] = B[J] - F[J] * PR;
        const float v = std::fabs(B[J]) + SKIP[J];
        M = v > M ? v : M;
    }
    return M;
}

// Rows and columns back in order after pivots off the diagonal: the
// element in row MY(J), column MX(K) belongs to (J, K).
inline void unscramble(V2<float> B, int32_t N, V1<const int32_t> MX, V1<const int32_t> MY, DynArray<float, 2>& T) {
    bool moved = false;
    for (int32_t J = 1; J <= N; ++J) moved = moved || MX(J) != J;
    if (!moved) return;
    for (int32_t K = 1; K <= N; ++K)
        for (int32_t J = 1; J <= N; ++J) T(J, K) = B(J, K);
    for (int32_t K = 1; K <= N; ++K)
        for (int32_t J = 1; J <= N; ++J) B(J, K) = T(MY(J), MX(K));
}


// S1 and S2 of PIVOT: the sums of abs((A B)(J, J) - 1) and of abs((A
// B)(J, K)), J != K, for B in the columns col(K).
template <class COL>
void check_sums(V2<const float> A, long LD, int32_t N, COL col, pivot_work& W, float& S1, float& S2) {
    // Check sums of A B against the unit matrix; the product is formed a
    // column at a time, each element summed in the order of its index.
    // Four columns of the product at a time, so that each column of A is
    // read once for the four.
    DynArray<float, 2>& AB = W.AB;
    for (int32_t K = 1; K <= N; K += 4) {
        const int32_t NK = N - K + 1 < 4 ? N - K + 1 : 4;
        for (int32_t k = 0; k < NK; ++k)
            for (int32_t J = 1; J <= N; ++J) AB(J, K + k) = 0.0F;
        for (int32_t L = 1; L <= N; ++L) {
            const float* __restrict al = A.data() + (L - 1) * LD - 1;
            if (NK == 4) {
                float* __restrict t0 = &AB(1, K) - 1;
                float* __restrict t1 = &AB(1, K + 1) - 1;
                float* __restrict t2 = &AB(1, K + 2) - 1;
                float* __restrict t3 = &AB(1, K + 3) - 1;
                const float B0 = col(K)[L], B1 = col(K + 1)[L], B2 = col(K + 2)[L], B3 = col(K + 3)[L];
                for (int32_t J = 1; J <= N; ++J) {
                    const float a = al[J];
                    t0[J] = t0[J] + a * B0;
                    t1[J] = t1[J] + a * B1;
                    t2[J] = t2[J] + a * B2;
                    t3[J] = t3[J] + a * B3;
                }
            } else {
                for (int32_t k = 0; k < NK; ++k) {
                    float* __restrict t = &AB(1, K + k) - 1;
                    const float BL = col(K + k)[L];
                    for (int32_t J = 1; J <= N; ++J) t[J] = t[J] + al[J] * BL;
                }
            }
        }
    }
    for (int32_t J = 1; J <= N; ++J)
        for (int32_t K = 1; K <= N; ++K) {
            if (J == K)
                S1 = S1 + std::fabs(AB(J, K) - 1.0F);
            else
                S2 = S2 + std::fabs(AB(J, K));
        }
}

inline void pivot_four_lanes(V2<const float> A, int32_t IA, int32_t N, V2<float> B, V1<float> X, V1<const float> Z,
                             float& S1, float& S2, int32_t& IFEHL, V1<int32_t> MX, V1<int32_t> MY, float& WERT,
                             pivot_work& W) {
    W.fit(N);
    const float EPS = machine_epsilon();
    const long LD = IA;
    float* const b = B.data();
    auto col = [&](int32_t K) { return b + (K - 1) * LD - 1; };  // col(K)[J] = B(J, K)
    for (int32_t K = 1; K <= N; ++K) {
        const float* a = A.data() + (K - 1) * LD;
        float* bk = col(K);
        for (int32_t J = 1; J <= N; ++J) bk[J] = a[J - 1];
    }
    for (int32_t J = 1; J <= N; ++J) {
        MX(J) = 0;
        MY(J) = 0;
    }
    float* const F = W.F.data();
    // 0 for the rows still free, minus infinity for the pivot rows: added to
    // an absolute value it keeps the row out of the search.
    float* const SKIP = W.SKIP.data();
    float* const CMAX = W.CMAX.data();  // the largest free element of each free column
    for (int32_t J = 1; J <= N; ++J) SKIP[J] = 0.0F;
    // The largest absolute value among the free rows of column K (no
    // number never counts); eight running maxima side by side.
    auto column_max = [&](const float* bk) {
        int32_t J = 1;
        float M = -1.0F;
#ifdef __SSE2__
        // maxps(v, m) is v > m ? v : m lane by lane, as the loop below.
        const __m128 ABS = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        __m128 M4 = _mm_set1_ps(-1.0F);
        for (; J + 3 <= N; J += 4) {
            const __m128 v = _mm_add_ps(_mm_and_ps(_mm_loadu_ps(bk + J), ABS), _mm_loadu_ps(SKIP + J));
            M4 = _mm_max_ps(v, M4);
        }
        float M8[4];
        _mm_storeu_ps(M8, M4);
        for (int l = 0; l < 4; ++l) M = M8[l] > M ? M8[l] : M;
#endif
        for (; J <= N; ++J) {
            const float v = std::fabs(bk[J]) + SKIP[J];
            M = v > M ? v : M;
        }
        return M;
    };
    for (int32_t K = 1; K <= N; ++K) CMAX[K] = column_max(col(K));
    for (int32_t step = 1; step <= N; ++step) {
        // The largest free element; of equals, the first in row order.
        float BIG = -1.0F;
        int32_t IR = 0, IK = 0;
        for (int32_t K = 1; K <= N; ++K) {
            if (MY(K) != 0) continue;
            const float M = CMAX[K];
            if (M < BIG || M < 0.0F) continue;
            const float* bk = col(K);
            int32_t J = 1;
            while (!(MX(J) == 0 && std::fabs(bk[J]) == M)) ++J;
            if (M > BIG || J < IR) {
                BIG = M;
                IR = J;
                IK = K;
            }
        }
        if (IR == 0 || BIG < 4.0F * EPS) {
            WERT = IR == 0 ? 0.0F : col(IK)[IR];
            IFEHL = 2;
            return;
        }
        MX(IR) = IK;
        MY(IK) = IR;
        SKIP[IR] = -INFINITY;
        float* bc = col(IK);
        const float P = 1.0F / bc[IR];
        for (int32_t J = 1; J <= N; ++J) F[J] = bc[J] * P;
        for (int32_t L = 1; L <= N; ++L) {
            if (L == IK) continue;
            float* __restrict bl = col(L);
            const float* __restrict f = F;
            const float PR = bl[IR];
            // Row IR is no longer free: the maximum is over the others.
            const float M = eliminate(bl, f, SKIP, PR, 1, IR - 1, -1.0F);
            CMAX[L] = eliminate(bl, f, SKIP, PR, IR + 1, N, M);
        }
        for (int32_t J = 1; J <= N; ++J)
            if (J != IR) bc[J] = -F[J];
        for (int32_t L = 1; L <= N; ++L)
            if (L != IK) col(L)[IR] = col(L)[IR] * P;
        bc[IR] = P;
    }
    unscramble(B, N, MX, MY, W.COPY);
    // Check sums of A B against the unit matrix, when the caller reads them.
    S1 = 0.0F;
    S2 = 0.0F;
    if (W.check_sums) check_sums(A, LD, N, col, W, S1, S2);
    float* const T = W.T.data();
    IFEHL = 1;
    for (int32_t J = 1; J <= N; ++J) T[J] = 0.0F;
    for (int32_t L = 1; L <= N; ++L) {
        const float* __restrict bl = col(L);
        float* __restrict t = T;
        const float ZL = Z(L);
        for (int32_t J = 1; J <= N; ++J) t[J] = t[J] + bl[J] * ZL;
    }
    for (int32_t J = 1; J <= N; ++J) X(J) = T[J];
}

}  // namespace korvan::testing::four_lanes
