// The Gauss-Jordan inversion against the one it replaced (one column at a
// time, four lanes): the same bits of the inverse, the solution, the pivot
// records, the check sums and the failing pivot on every kind of matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "pivot_four_lanes.h"
#include "refine/lsq.h"
#include "textio/farray.h"

using namespace korvan;

namespace {

enum class Kind { general, symmetric, near_singular, singular, integers, scaled, not_finite };

struct Case {
    const char* name;
    Kind kind;
    int32_t N;
};

// Orders below, at and beyond the lanes and the four columns a pass, with
// tails of every length.
const Case CASES[] = {
    {"general 1", Kind::general, 1},         {"general 2", Kind::general, 2},
    {"general 7", Kind::general, 7},         {"general 9", Kind::general, 9},
    {"general 37", Kind::general, 37},       {"general 130", Kind::general, 130},
    {"symmetric 5", Kind::symmetric, 5},     {"symmetric 64", Kind::symmetric, 64},
    {"symmetric 203", Kind::symmetric, 203}, {"near singular 45", Kind::near_singular, 45},
    {"near singular 118", Kind::near_singular, 118}, {"singular 11", Kind::singular, 11},
    {"singular 77", Kind::singular, 77},     {"ties 23", Kind::integers, 23},
    {"ties 66", Kind::integers, 66},         {"scaled 50", Kind::scaled, 50},
    {"not finite 19", Kind::not_finite, 19},
};

void fill(const Case& t, std::mt19937& gen, DynArray<float, 2>& A, DynArray<float, 1>& Z) {
    std::uniform_real_distribution<float> u(-1.0F, 1.0F);
    std::uniform_int_distribution<int> small(-3, 3);
    const int32_t N = t.N;
    for (int32_t K = 1; K <= N; ++K) {
        Z(K) = u(gen);
        for (int32_t J = 1; J <= N; ++J) A(J, K) = t.kind == Kind::integers ? float(small(gen)) : u(gen);
    }
    switch (t.kind) {
        case Kind::symmetric:  // unit diagonal, as a cycle passes its matrix: pivots on the diagonal
            for (int32_t K = 1; K <= N; ++K)
                for (int32_t J = 1; J < K; ++J) A(J, K) = A(K, J) = 0.3F * A(J, K) / std::sqrt(float(N));
            for (int32_t J = 1; J <= N; ++J) A(J, J) = 1.0F;
            break;
        case Kind::near_singular:  // a row nearly the sum of two others
            for (int32_t K = 1; K <= N; ++K) A(N / 2, K) = A(2, K) + A(N - 1, K) + 1.0E-5F * u(gen);
            break;
        case Kind::singular:  // a row exactly the sum of two others (exact in floats: halves)
            for (int32_t K = 1; K <= N; ++K) {
                A(3, K) = std::round(8.0F * A(3, K)) / 8.0F;
                A(9 < N ? 9 : 1, K) = std::round(8.0F * A(9 < N ? 9 : 1, K)) / 8.0F;
                A(5, K) = A(3, K) + A(9 < N ? 9 : 1, K);
            }
            break;
        case Kind::integers:  // many equal elements: the first in row order is the pivot
            for (int32_t J = 1; J <= N; ++J) A(J, J) = A(J, J) + 7.0F;
            break;
        case Kind::scaled:  // rows of very different size
            for (int32_t J = 1; J <= N; ++J)
                for (int32_t K = 1; K <= N; ++K) A(J, K) = std::ldexp(A(J, K), (J * 7) % 11 - 5);
            break;
        case Kind::not_finite:
            A(4, 6) = INFINITY;
            A(7, 2) = NAN;
            break;
        default:
            break;
    }
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Result {
    DynArray<float, 2> B;
    DynArray<float, 1> X;
    DynArray<int32_t, 1> MX, MY;
    float S1 = 0, S2 = 0, WERT = 0;
    int32_t IFEHL = 0;
    explicit Result(int32_t LD) : B(LD, LD), X(LD), MX(LD), MY(LD) {
        for (int32_t K = 1; K <= LD; ++K) {
            X(K) = -7.0F;
            for (int32_t J = 1; J <= LD; ++J) B(J, K) = -7.0F;
        }
    }
};

// Every byte the two left in their outputs, over the whole leading dimension.
std::string differences(const Result& a, const Result& b, int32_t LD) {
    std::string out;
    auto note = [&](const std::string& what) {
        if (out.size() < 400) out += what + " ";
    };
    if (a.IFEHL != b.IFEHL) note("IFEHL");
    if (!same_bits(a.S1, b.S1) || !same_bits(a.S2, b.S2)) note("S1/S2");
    if (!same_bits(a.WERT, b.WERT)) note("WERT");
    for (int32_t K = 1; K <= LD; ++K) {
        if (!same_bits(a.X(K), b.X(K))) note("X(" + std::to_string(K) + ")");
        if (a.MX(K) != b.MX(K) || a.MY(K) != b.MY(K)) note("MX/MY(" + std::to_string(K) + ")");
        for (int32_t J = 1; J <= LD; ++J)
            if (!same_bits(a.B(J, K), b.B(J, K))) note("B(" + std::to_string(J) + "," + std::to_string(K) + ")");
    }
    return out;
}

TEST(Pivot, EveryBitAsTheColumnAtATimeInversion) {
    std::mt19937 gen(20270103);
    for (const Case& t : CASES) {
        // A leading dimension beyond the order: the rows past N stay untouched.
        const int32_t LD = t.N + 3;
        DynArray<float, 2> A(LD, LD);
        DynArray<float, 1> Z(LD);
        fill(t, gen, A, Z);
        for (const bool sums : {true, false}) {
            Result now(LD), before(LD);
            pivot_work W1, W2;
            W1.check_sums = W2.check_sums = sums;
            PIVOT(A, LD, t.N, now.B, now.X, Z, now.S1, now.S2, now.IFEHL, now.MX, now.MY, now.WERT, W1);
            korvan::testing::four_lanes::pivot_four_lanes(A, LD, t.N, before.B, before.X, Z, before.S1, before.S2,
                                                          before.IFEHL, before.MX, before.MY, before.WERT, W2);
            EXPECT_EQ(differences(now, before, LD), "") << t.name << (sums ? ", check sums" : "");
            // What each kind is for: the case must reach the path it names.
            int32_t moved = 0;
            for (int32_t K = 1; K <= t.N; ++K) moved += before.MX(K) != K;
            if (t.kind == Kind::singular || t.kind == Kind::not_finite) {
                EXPECT_EQ(before.IFEHL, 2) << t.name;
            } else {
                EXPECT_EQ(before.IFEHL, 1) << t.name;
            }
            if (t.kind == Kind::symmetric) {
                EXPECT_EQ(moved, 0) << t.name;
            }
            if (t.kind == Kind::general && t.N > 2) {
                EXPECT_GT(moved, 0) << t.name;
            }
        }
    }
}

// The same workspace for orders that grow and shrink between calls.
TEST(Pivot, OneWorkspaceForEveryOrder) {
    std::mt19937 gen(5);
    pivot_work W1, W2;
    for (const int32_t N : {40, 3, 97, 12, 97}) {
        const Case t{"general", Kind::general, N};
        DynArray<float, 2> A(N, N);
        DynArray<float, 1> Z(N);
        fill(t, gen, A, Z);
        Result now(N), before(N);
        PIVOT(A, N, N, now.B, now.X, Z, now.S1, now.S2, now.IFEHL, now.MX, now.MY, now.WERT, W1);
        korvan::testing::four_lanes::pivot_four_lanes(A, N, N, before.B, before.X, Z, before.S1, before.S2,
                                                      before.IFEHL, before.MX, before.MY, before.WERT, W2);
        EXPECT_EQ(differences(now, before, N), "") << N;
    }
}

// A multiplication and subtraction fused into one rounding would change
// the result.  With pivot (1, 1) = 8 first, element (2, 2) becomes
// (1 + 2^-10) - (1 + 2^-12)^2: the product rounds to 1 + 2^-11 and the
// difference is 2^-11, where a fused one gives 2^-11 - 2^-24.  The inverse's
// (2, 2) entry is the reciprocal of that difference.
TEST(Pivot, EachProductRoundedBeforeItsDifference) {
    const float e = std::ldexp(1.0F, -12);
    for (const int32_t N : {2, 9, 17}) {  // in the tail and in the lanes
        DynArray<float, 2> A(N, N);
        DynArray<float, 1> Z(N);
        for (int32_t J = 1; J <= N; ++J) A(J, J) = 1.0F;
        A(1, 1) = 8.0F;
        A(2, 1) = 4.0F * (1.0F + e);
        A(1, 2) = 2.0F * (1.0F + e);
        A(2, 2) = 1.0F + 4.0F * e;
        Result r(N);
        pivot_work W;
        W.check_sums = false;
        PIVOT(A, N, N, r.B, r.X, Z, r.S1, r.S2, r.IFEHL, r.MX, r.MY, r.WERT, W);
        volatile float f = A(2, 1) * 0.125F;
        volatile float p = f * A(1, 2);
        const float rounded = A(2, 2) - p;
        const float fused = std::fma(-static_cast<float>(f), A(1, 2), A(2, 2));
        ASSERT_EQ(rounded, std::ldexp(1.0F, -11));
        ASSERT_NE(rounded, fused);
        ASSERT_EQ(r.IFEHL, 1);
        EXPECT_TRUE(same_bits(r.B(2, 2), 1.0F / rounded)) << N << ": " << r.B(2, 2) << " against " << 1.0F / rounded;
    }
}

}  // namespace
