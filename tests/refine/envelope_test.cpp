// The envelope LDL' solver against dense solutions worked out apart (Gauss-
// Jordan in long double), and against PIVOT, on normal matrices of the
// structure a powder pattern gives: intensities under peaks along the
// angle, a dense border of variables every point depends on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "exact_inverse.h"
#include "refine/envelope.h"
#include "refine/lsq.h"
#include "textio/farray.h"
#include "textio/limits.h"

using namespace korvan;

namespace {

// Normal equations J' J, J' r of a pattern of `points` points with `peaks`
// Gaussian peaks (one intensity each, random positions and widths) and
// `border` variables of every point (Chebyshev polynomials over the whole
// range, and terms of every peak as a shift or a width gives them); the variables are numbered with the border ones first, then the
// peaks in random order, so that the solver has to find its order.
struct Normal {
    int32_t n = 0;
    std::vector<double> a, b, key;  // a column-major n x n
    std::vector<double> where;      // peak position of each variable (border: infinity)
};

Normal normal(int32_t points, int32_t peaks, int32_t border, unsigned stream, int32_t twins = 0) {
    std::mt19937 rng(stream);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Normal N;
    N.n = border + peaks + twins;
    const int32_t n = N.n;
    std::vector<double> pos(peaks), wid(peaks);
    for (int32_t k = 0; k < peaks; ++k) {
        pos[k] = (k + 0.5 + 0.6 * (u(rng) - 0.5)) / peaks;  // apart enough to be told apart
        wid[k] = (0.3 + u(rng)) * 2.0 / peaks;
    }
    std::vector<double> c(static_cast<size_t>(border) * peaks);
    for (double& v : c) v = 2.0 * u(rng) - 1.0;
    std::vector<int32_t> var(peaks);  // variable of each peak
    for (int32_t k = 0; k < peaks; ++k) var[k] = border + k;
    std::shuffle(var.begin(), var.end(), rng);
    N.key.assign(n, INFINITY);
    for (int32_t k = 0; k < peaks; ++k) N.key[var[k]] = pos[k];
    // A twin copies the derivative of a peak exactly: a dependence.
    for (int32_t t = 0; t < twins; ++t) N.key[border + peaks + t] = pos[t];
    N.a.assign(static_cast<size_t>(n) * n, 0.0);
    N.b.assign(n, 0.0);
    std::vector<double> d(n);
    std::vector<int32_t> nz;
    for (int32_t i = 0; i < points; ++i) {
        const double x = (i + 0.5) / points;
        std::fill(d.begin(), d.end(), 0.0);
        nz.clear();
        for (int32_t j = 0; j < border; ++j) {
            d[j] = j % 2 == 0 ? std::cos((j / 2) * std::acos(2 * x - 1)) : 0.0;
            nz.push_back(j);
        }
        for (int32_t k = 0; k < peaks; ++k) {
            const double z = (x - pos[k]) / wid[k];
            if (std::fabs(z) > 3.0) continue;
            d[var[k]] = std::exp(-2.77 * z * z) * (1 + 0.05 * (k % 5));
            // the odd border variables are the peaks' own (width and shift
            // terms), with a weight of each peak of its own
            for (int32_t j = 1; j < border; j += 2) d[j] += c[j * peaks + k] * (j % 4 == 1 ? z : z * z - 0.5) * d[var[k]];
            nz.push_back(var[k]);
            if (k < twins) {
                d[border + peaks + k] = 2.0 * d[var[k]];
                nz.push_back(border + peaks + k);
            }
        }
        const double r = std::sin(17.0 * x) + 0.3 * u(rng);
        for (int32_t j : nz) {
            N.b[j] += d[j] * r;
            for (int32_t k : nz) N.a[j + static_cast<size_t>(k) * n] += d[j] * d[k];
        }
    }
    // Scaled to unit diagonal, as the cycle passes it.
    std::vector<double> s(n);
    for (int32_t j = 0; j < n; ++j) s[j] = N.a[j + static_cast<size_t>(j) * n] > 0 ? 1.0 / std::sqrt(N.a[j + static_cast<size_t>(j) * n]) : 0.0;
    for (int32_t j = 0; j < n; ++j) {
        N.b[j] *= s[j];
        for (int32_t k = 0; k < n; ++k) N.a[j + static_cast<size_t>(k) * n] *= s[j] * s[k];
    }
    return N;
}

// The inverse of the rows and columns not held, by Gauss-Jordan with
// diagonal pivots in long double (the matrices are positive definite).
std::vector<long double> dense_inverse(const Normal& N, const std::vector<char>& held) {
    const int32_t n = N.n;
    std::vector<long double> m(static_cast<size_t>(n) * n, 0.0L);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = 0; k < n; ++k)
            if (!held[j] && !held[k]) m[j + static_cast<size_t>(k) * n] = N.a[j + static_cast<size_t>(k) * n];
    std::vector<bool> h(held.begin(), held.end());
    korvan::testing::exact_inverse(m, n, h);
    return m;
}

std::vector<float> as_floats(const Normal& N) { return std::vector<float>(N.a.begin(), N.a.end()); }

struct Case {
    int32_t points, peaks, border;
    unsigned stream;
};

class EnvelopeCases : public ::testing::TestWithParam<Case> {};

TEST_P(EnvelopeCases, SolutionAndSelectedInverseAreThoseOfTheDenseInverse) {
    const Case& cs = GetParam();
    const Normal N = normal(cs.points, cs.peaks, cs.border, cs.stream);
    envelope_ldl E;
    const std::vector<float> af = as_floats(N);
    E.analyse_dense(envelope_ldl::order_by(N.key), af.data(), N.n);
    // The upper triangle alone gives the same envelope.
    envelope_ldl U;
    U.analyse_upper(envelope_ldl::order_by(N.key), af.data(), N.n);
    EXPECT_EQ(U.stored(), E.stored());
    for (int32_t i = 0; i < N.n; ++i)
        for (int32_t j = 0; j < N.n; ++j) ASSERT_EQ(U.inside(i, j), E.inside(i, j)) << i << " " << j;
    // The band with its border keeps far less than the lower triangle.
    if (N.n >= 100) {
        EXPECT_LT(E.stored(), static_cast<size_t>(N.n) * (N.n - 1) / 2 / 3) << "n = " << N.n;
    }
    ASSERT_EQ(E.factor([&](int32_t i, int32_t j) { return N.a[i + static_cast<size_t>(j) * N.n]; }), 0);
    E.invert();
    const std::vector<char> none(N.n, 0);
    const auto Z = dense_inverse(N, none);
    std::vector<double> x(N.n);
    E.solve(N.b.data(), x.data());
    for (int32_t j = 0; j < N.n; ++j) {
        long double xs = 0;
        for (int32_t k = 0; k < N.n; ++k) xs += Z[j + static_cast<size_t>(k) * N.n] * N.b[k];
        const double zjj = static_cast<double>(Z[j + static_cast<size_t>(j) * N.n]);
        EXPECT_NEAR(x[j], static_cast<double>(xs), 1e-9 * std::sqrt(zjj) * (1 + std::fabs(static_cast<double>(xs))))
            << j;
        EXPECT_NEAR(E.inverse(j, j), zjj, 1e-9 * zjj) << j;
    }
    int32_t checked = 0;
    E.each_inverse([&](int32_t i, int32_t j, double z) {
        const double ref = static_cast<double>(Z[i + static_cast<size_t>(j) * N.n]);
        const double scale = std::sqrt(static_cast<double>(Z[i + static_cast<size_t>(i) * N.n] * Z[j + static_cast<size_t>(j) * N.n]));
        EXPECT_NEAR(z, ref, 1e-9 * scale) << i << " " << j;
        EXPECT_EQ(E.inverse(i, j), z);
        EXPECT_EQ(E.inverse(j, i), z);
        ++checked;
    });
    EXPECT_EQ(static_cast<size_t>(checked), E.stored());
}

INSTANTIATE_TEST_SUITE_P(Structures, EnvelopeCases,
                         ::testing::Values(Case{400, 30, 0, 1}, Case{2000, 120, 12, 2}, Case{3000, 300, 25, 3},
                                           Case{600, 150, 5, 4}, Case{200, 6, 6, 5}));

TEST(Envelope, ADependentVariableIsHeldAndTheRestSolvedWithoutIt) {
    const Normal N = normal(2000, 100, 10, 7, 2);
    const std::vector<float> af = as_floats(N);
    envelope_ldl E;
    E.analyse_dense(envelope_ldl::order_by(N.key), af.data(), N.n);
    ASSERT_EQ(E.factor_dense(af.data(), N.n), 2);
    // Of each twin pair (peak t and its copy), one is held.
    std::vector<char> held(N.n, 0);
    for (int32_t j = 0; j < N.n; ++j) held[j] = E.held(j) ? 1 : 0;
    int32_t found = 0;
    for (int32_t j = 0; j < N.n; ++j) found += E.found_dependent(j) ? 1 : 0;
    EXPECT_EQ(found, 2);
    for (int32_t t = 0; t < 2; ++t) EXPECT_TRUE(held[10 + 100 + t]) << t;  // the later in order
    E.invert();
    std::vector<double> x(N.n);
    E.solve(N.b.data(), x.data());
    const auto Z = dense_inverse(N, held);
    for (int32_t j = 0; j < N.n; ++j) {
        if (held[j]) {
            EXPECT_EQ(x[j], 0.0);
            EXPECT_EQ(E.inverse(j, j), 0.0);
            continue;
        }
        long double xs = 0;
        for (int32_t k = 0; k < N.n; ++k)
            if (!held[k]) xs += Z[j + static_cast<size_t>(k) * N.n] * N.b[k];
        const double zjj = static_cast<double>(Z[j + static_cast<size_t>(j) * N.n]);
        // The float matrix differs from the double one by its rounding.
        EXPECT_NEAR(x[j], static_cast<double>(xs), 1e-4 * std::sqrt(zjj) * (1 + std::fabs(static_cast<double>(xs))));
        EXPECT_NEAR(E.inverse(j, j), zjj, 1e-4 * zjj);
    }
}

// An exact dependence whose variables have very different shares in it
// (the null vector (0.707, -0.707, 5e-4, 4e-4) in scaled variables, the
// fifth variable apart): in whichever of the 120 orders the variables are
// eliminated, one of the first two is held and the other three give the
// same solution.  A pivot test in the order alone holds nothing when a
// variable of a small share comes last (its pivot is the smallest
// eigenvalue over its share squared, 1e-8 and more).
TEST(Envelope, AnExactDependenceIsHeldInEveryOrder) {
    std::mt19937 rng(31);
    std::normal_distribution<double> g(0.0, 1.0);
    const int32_t n = 5, m = 40;
    std::vector<double> G(static_cast<size_t>(m) * n), b(n, 0.0), r(m);
    for (double& v : G) v = g(rng);
    for (int32_t i = 0; i < m; ++i)
        G[i + m * 1] = (0.707 * G[i] + 4.9e-4 * G[i + m * 2] + 4.4e-4 * G[i + m * 3]) / 0.707;
    for (double& v : r) v = g(rng);
    std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = 0; k < n; ++k)
            for (int32_t i = 0; i < m; ++i) A[j + n * k] += G[i + m * j] * G[i + m * k];
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < m; ++i) b[j] += G[i + m * j] * r[i];
    std::vector<double> sc(n);
    for (int32_t j = 0; j < n; ++j) sc[j] = 1.0 / std::sqrt(A[j + n * j]);
    const auto entry = [&](int32_t i, int32_t j) { return A[i + n * j] * sc[i] * sc[j]; };
    std::vector<double> z(n);
    for (int32_t j = 0; j < n; ++j) z[j] = b[j] * sc[j];
    std::vector<int32_t> perm = {0, 1, 2, 3, 4};
    int32_t missed_in_order = 0, orders = 0;
    std::vector<double> first[2];
    do {
        std::vector<double> key(n);
        for (int32_t p = 0; p < n; ++p) key[perm[p]] = p;
        envelope_ldl E;
        E.analyse(envelope_ldl::order_by(key), std::vector<int32_t>(n, 0));
        const int32_t plain = E.factor(entry, nullptr, 1.0 / 1073741824.0);
        missed_in_order += plain == 0 || E.held(2) || E.held(3);
        ASSERT_EQ(E.factor_holding_dependences(entry, nullptr, 1.0 / 1073741824.0), 1);
        ++orders;
        EXPECT_TRUE(E.found_dependent(0) != E.found_dependent(1));
        // The solution without the held one: the rest as in every other order
        // that held the same.
        std::vector<double> x(n);
        E.solve(z.data(), x.data());
        const int32_t kept = E.held(0) ? 1 : 0;
        const std::vector<double> rest = {x[kept], x[2], x[3], x[4]};
        std::vector<double>& same = first[kept];
        if (same.empty()) same = rest;
        for (int32_t j = 2; j < n; ++j) EXPECT_GT(E.inverse(j, j), 0.0);
        for (size_t j = 0; j < rest.size(); ++j) EXPECT_NEAR(rest[j], same[j], 1e-6 * (1 + std::fabs(same[j])));
    } while (std::next_permutation(perm.begin(), perm.end()));
    EXPECT_EQ(orders, 120);
    EXPECT_GT(missed_in_order, 0);
}

// Three such dependences side by side (blocks of the five variables, each
// with a variable of a small share last, where only the inverse shows
// them): one variable of each held, the others solved, from one inverse.
TEST(Envelope, EveryDependenceOneInverseShowsIsHeld) {
    std::mt19937 rng(47);
    std::normal_distribution<double> g(0.0, 1.0);
    const int32_t nb = 5, blocks = 3, n = nb * blocks, m = 40;
    std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
    for (int32_t B = 0; B < blocks; ++B) {
        std::vector<double> G(static_cast<size_t>(m) * nb);
        for (double& v : G) v = g(rng);
        // A dependence within 1e-6 of the derivatives: the smallest
        // eigenvalue about 1e-12, so that the last pivot (over the small
        // share squared) passes the test of 2^-30 and the inverse's
        // diagonal of the first two (near 1e12) does not.
        for (int32_t i = 0; i < m; ++i)
            G[i + m * 1] = (0.707 * G[i] + 4.9e-4 * G[i + m * 2] + 4.4e-4 * G[i + m * 3]) / 0.707 + 1e-6 * g(rng);
        for (int32_t j = 0; j < nb; ++j)
            for (int32_t k = 0; k < nb; ++k)
                for (int32_t i = 0; i < m; ++i)
                    A[(B * nb + j) + static_cast<size_t>(n) * (B * nb + k)] += G[i + m * j] * G[i + m * k];
    }
    std::vector<double> sc(n);
    for (int32_t j = 0; j < n; ++j) sc[j] = 1.0 / std::sqrt(A[j + static_cast<size_t>(n) * j]);
    const auto entry = [&](int32_t i, int32_t j) { return A[i + static_cast<size_t>(n) * j] * sc[i] * sc[j]; };
    // Each block in the order 0, 1, 2, 4, 3: the variable of the smallest
    // share last, its pivot 1e-8 and more.
    std::vector<double> key(n);
    const int32_t place[nb] = {0, 1, 2, 4, 3};
    for (int32_t B = 0; B < blocks; ++B)
        for (int32_t j = 0; j < nb; ++j) key[B * nb + j] = B * nb + place[j];
    envelope_ldl E;
    E.analyse(envelope_ldl::order_by(key), std::vector<int32_t>(n, 0));
    ASSERT_EQ(E.factor(entry, nullptr, 1.0 / 1073741824.0), 0);  // the pivots alone show none
    ASSERT_EQ(E.factor_holding_dependences(entry, nullptr, 1.0 / 1073741824.0), 3);
    for (int32_t B = 0; B < blocks; ++B) {
        EXPECT_TRUE(E.found_dependent(B * nb) != E.found_dependent(B * nb + 1)) << B;
        for (int32_t j = 2; j < nb; ++j) EXPECT_FALSE(E.held(B * nb + j)) << B << " " << j;
        for (int32_t j = 0; j < nb; ++j) {
            if (!E.held(B * nb + j)) {
                EXPECT_LT(E.inverse(B * nb + j, B * nb + j), 1e9) << B << " " << j;
            }
        }
    }
}

TEST(Envelope, VariablesHeldByTheCallerStayOut) {
    const Normal N = normal(1500, 60, 6, 11);
    std::vector<char> held(N.n, 0);
    held[2] = held[20] = held[N.n - 1] = 1;
    envelope_ldl E;
    E.analyse(envelope_ldl::order_by(N.key), std::vector<int32_t>(N.n, 0));
    ASSERT_EQ(E.factor([&](int32_t i, int32_t j) { return N.a[i + static_cast<size_t>(j) * N.n]; }, &held), 0);
    E.invert();
    std::vector<double> x(N.n);
    E.solve(N.b.data(), x.data());
    const auto Z = dense_inverse(N, held);
    for (int32_t j = 0; j < N.n; ++j) {
        EXPECT_EQ(E.held(j), held[j] != 0);
        EXPECT_FALSE(E.found_dependent(j));
        long double xs = 0;
        for (int32_t k = 0; k < N.n; ++k)
            if (!held[k] && !held[j]) xs += Z[j + static_cast<size_t>(k) * N.n] * N.b[k];
        EXPECT_NEAR(x[j], static_cast<double>(xs), 1e-9 * (1 + std::fabs(static_cast<double>(xs)))) << j;
    }
}

TEST(Envelope, AgreesWithPivotOnAScaledMatrixOfSinglePrecision) {
    const Normal N = normal(5000, 400, 20, 13);
    ASSERT_LE(N.n, limits::MSZ);
    static Array<float, limits::MSZ, limits::MSZ> A, B;
    static Array<float, limits::MSZ> Z, X;
    static Array<int32_t, limits::MSZ> MX, MY;
    for (int32_t k = 1; k <= N.n; ++k) {
        Z(k) = static_cast<float>(N.b[k - 1]);
        for (int32_t j = 1; j <= N.n; ++j) A(j, k) = static_cast<float>(N.a[(j - 1) + static_cast<size_t>(k - 1) * N.n]);
    }
    float S1, S2, W;
    int32_t IF;
    PIVOT(A, limits::MSZ, N.n, B, X, Z, S1, S2, IF, MX, MY, W);
    ASSERT_EQ(IF, 1);
    envelope_ldl E;
    const std::vector<int32_t> order = envelope_ldl::order_by(N.key);
    E.analyse_dense(order, &A(1, 1), limits::MSZ);
    ASSERT_EQ(E.factor_dense(&A(1, 1), limits::MSZ), 0);
    E.invert();
    std::vector<double> z(N.n), x(N.n);
    for (int32_t k = 0; k < N.n; ++k) z[k] = Z(k + 1);
    E.solve(z.data(), x.data());
    for (int32_t j = 0; j < N.n; ++j) {
        const double sd = std::sqrt(B(j + 1, j + 1));
        EXPECT_NEAR(x[j], X(j + 1), 1e-3 * sd) << j;
        EXPECT_NEAR(std::sqrt(E.inverse(j, j)), sd, 1e-3 * sd) << j;
    }
}

}  // namespace
