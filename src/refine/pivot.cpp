#include <cmath>
#include <cstring>

#include "refine/lsq.h"
#include "refine/workspace.h"

namespace korvan {

namespace {

// The smallest power of two whose sum with 1 exceeds 1 in single precision.
float machine_epsilon() {
    volatile float E = 1.0F;
    for (;;) {
        volatile float S = 1.0F + E;
        if (!(S > 1.0F)) break;
        E = E / 2.0F;
    }
    return E * 2.0F;
}

// Eight floats side by side (GCC's vector extension: two SSE registers, or
// one AVX register where the clone for it runs).  The helpers are inlined
// in this file alone, so the note that their calling convention depends on
// AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float lanes __attribute__((vector_size(32)));
constexpr int32_t LANES = 8;

inline lanes load(const float* p) {
    lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, lanes v) { std::memcpy(p, &v, sizeof v); }
inline lanes splat(float x) { return lanes{x, x, x, x, x, x, x, x}; }
inline lanes absolute(lanes v) {
    typedef int32_t ints __attribute__((vector_size(32)));
    return reinterpret_cast<lanes>(reinterpret_cast<ints>(v) & 0x7fffffff);
}
// v > m ? v : m lane by lane: no number never counts.
inline lanes larger(lanes v, lanes m) { return v > m ? v : m; }
inline float largest(lanes v, float M) {
    for (int l = 0; l < LANES; ++l) M = v[l] > M ? v[l] : M;
    return M;
}

// One row update of Gauss-Jordan elimination over C columns at a time:
// B_c(J) = B_c(J) - F(J) PR_c for J = 1 to N, every J but the pivot row IR
// (left as it was), and the largest of the new absolute values plus SKIP(J)
// of each column (-1 when there is none).  Each element gets one product and
// one difference, both rounded, whatever the lane it is in; the maximum does
// not depend on the order in which the elements are compared.
template <int C>
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void eliminate(float* const* __restrict B, const float* __restrict PR, const float* __restrict F,
               const float* __restrict SKIP, int32_t N, int32_t IR, float* __restrict M) {
    lanes P[C], MV[C];
    float keep[C];
    for (int c = 0; c < C; ++c) {
        P[c] = splat(PR[c]);
        MV[c] = splat(-1.0F);
        keep[c] = B[c][IR];
    }
    int32_t J = 1;
    for (; J + LANES - 1 <= N; J += LANES) {
        const lanes f = load(F + J), s = load(SKIP + J);
        for (int c = 0; c < C; ++c) {
            const lanes p = f * P[c];
            const lanes b = load(B[c] + J) - p;
            store(B[c] + J, b);
            MV[c] = larger(absolute(b) + s, MV[c]);
        }
    }
    for (int c = 0; c < C; ++c) {
        float m = largest(MV[c], -1.0F);
        float* __restrict b = B[c];
        for (int32_t K = J; K <= N; ++K) {
            const float p = F[K] * PR[c];
            b[K] = b[K] - p;
            const float v = std::fabs(b[K]) + SKIP[K];
            m = v > m ? v : m;
        }
        b[IR] = keep[c];
        M[c] = m;
    }
}

// Rows and columns back in order after pivots off the diagonal: the
// element in row MY(J), column MX(K) belongs to (J, K).
void unscramble(V2<float> B, int32_t N, V1<const int32_t> MX, V1<const int32_t> MY, DynArray<float, 2>& T) {
    bool moved = false;
    for (int32_t J = 1; J <= N; ++J) moved = moved || MX(J) != J;
    if (!moved) return;
    for (int32_t K = 1; K <= N; ++K)
        for (int32_t J = 1; J <= N; ++J) T(J, K) = B(J, K);
    for (int32_t K = 1; K <= N; ++K)
        for (int32_t J = 1; J <= N; ++J) B(J, K) = T(MY(J), MX(K));
}

}  // namespace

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

// The elimination works on columns (the inner loops run down a column,
// contiguous in storage); every element receives the same operations in the
// same order as in the row-by-row form of pivot_reference, so the results
// are the same to the bit.
void PIVOT(V2<const float> A, int32_t IA, int32_t N, V2<float> B, V1<float> X, V1<const float> Z, float& S1,
           float& S2, int32_t& IFEHL, V1<int32_t> MX, V1<int32_t> MY, float& WERT) {
    pivot_work W;
    PIVOT(A, IA, N, B, X, Z, S1, S2, IFEHL, MX, MY, WERT, W);
}

void PIVOT(V2<const float> A, int32_t IA, int32_t N, V2<float> B, V1<float> X, V1<const float> Z, float& S1,
           float& S2, int32_t& IFEHL, V1<int32_t> MX, V1<int32_t> MY, float& WERT, pivot_work& W) {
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
    // number never counts).
    auto column_max = [&](const float* bk) {
        int32_t J = 1;
        lanes M8 = splat(-1.0F);
        for (; J + LANES - 1 <= N; J += LANES) M8 = larger(absolute(load(bk + J)) + load(SKIP + J), M8);
        float M = largest(M8, -1.0F);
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
        // Every other column, four at a time (F read once for the four).
        int32_t LN = 1;
        auto next = [&]() {
            while (LN == IK) ++LN;
            return LN <= N ? LN++ : 0;
        };
        for (;;) {
            int32_t cols[4], n = 0;
            while (n < 4 && (cols[n] = next()) != 0) ++n;
            if (n == 0) break;
            float* b4[4];
            float pr[4], m4[4];
            for (int k = 0; k < n; ++k) {
                b4[k] = col(cols[k]);
                pr[k] = b4[k][IR];
            }
            if (n == 4) {
                eliminate<4>(b4, pr, F, SKIP, N, IR, m4);
            } else {
                for (int k = 0; k < n; ++k) eliminate<1>(b4 + k, pr + k, F, SKIP, N, IR, m4 + k);
            }
            for (int k = 0; k < n; ++k) CMAX[cols[k]] = m4[k];
            if (n < 4) break;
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

void pivot_reference(V2<const float> A, int32_t IA, int32_t N, V2<float> B, V1<float> X, V1<const float> Z,
                     float& S1, float& S2, int32_t& IFEHL, V1<int32_t> MX, V1<int32_t> MY, float& WERT) {
    (void)IA;
    pivot_work W;
    W.fit(N);
    const float EPS = machine_epsilon();
    for (int32_t J = 1; J <= N; ++J)
        for (int32_t K = 1; K <= N; ++K) B(J, K) = A(J, K);
    for (int32_t J = 1; J <= N; ++J) {
        MX(J) = 0;
        MY(J) = 0;
    }
    for (int32_t step = 1; step <= N; ++step) {
        float BIG = -1.0F;
        int32_t IR = 0, IK = 0;
        for (int32_t J = 1; J <= N; ++J) {
            if (MX(J) != 0) continue;
            for (int32_t K = 1; K <= N; ++K) {
                if (MY(K) != 0) continue;
                if (std::fabs(B(J, K)) > BIG) {
                    BIG = std::fabs(B(J, K));
                    IR = J;
                    IK = K;
                }
            }
        }
        if (IR == 0 || BIG < 4.0F * EPS) {
            WERT = IR == 0 ? 0.0F : B(IR, IK);
            IFEHL = 2;
            return;
        }
        MX(IR) = IK;
        MY(IK) = IR;
        const float P = 1.0F / B(IR, IK);
        for (int32_t J = 1; J <= N; ++J) {
            if (J == IR) continue;
            const float F = B(J, IK) * P;
            for (int32_t L = 1; L <= N; ++L) B(J, L) = B(J, L) - F * B(IR, L);
            B(J, IK) = -F;
        }
        for (int32_t L = 1; L <= N; ++L) B(IR, L) = B(IR, L) * P;
        B(IR, IK) = P;
    }
    unscramble(B, N, MX, MY, W.COPY);
    S1 = 0.0F;
    S2 = 0.0F;
    for (int32_t J = 1; J <= N; ++J)
        for (int32_t K = 1; K <= N; ++K) {
            float S = 0.0F;
            for (int32_t L = 1; L <= N; ++L) S = S + A(J, L) * B(L, K);
            if (J == K)
                S1 = S1 + std::fabs(S - 1.0F);
            else
                S2 = S2 + std::fabs(S);
        }
    IFEHL = 1;
    for (int32_t J = 1; J <= N; ++J) {
        float S = 0.0F;
        for (int32_t L = 1; L <= N; ++L) S = S + B(J, L) * Z(L);
        X(J) = S;
    }
}

}  // namespace korvan
