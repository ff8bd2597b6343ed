#include "refine/structured.h"

#include <algorithm>
#include <cmath>

#include "refine/envelope.h"
#include "refine/slots.h"

namespace korvan {

namespace {

bool variable(const cycle_data& c, int32_t K) { return K >= 1 && K <= c.MAXS; }

// The held variables of the factorisation: every one not to be solved.
std::vector<char> held_of(const cycle_data& c, const char* WHY) {
    std::vector<char> held(c.MAXS, 0);
    for (int32_t J = 1; J <= c.MAXS; ++J) held[J - 1] = WHY[J] != ' ' ? 1 : 0;
    return held;
}

}  // namespace

std::vector<double> variable_keys(const cycle_data& c) {
    std::vector<double> key(c.MAXS, INFINITY);
    int32_t NREF = 0;
    for (int32_t IP = 1; IP <= c.NPHASE; ++IP) NREF += c.IC(IP);
    NREF = std::min(NREF, c.IRS);
    for (int32_t I = 1; I <= NREF; ++I) {
        const int32_t K = c.LINT(I);
        if (variable(c, K)) key[K - 1] = std::min(key[K - 1], static_cast<double>(c.THETA(I)));
    }
    // A variable that is also a global or phase parameter reaches every point.
    for (int32_t J = 1; J <= NGLB; ++J)
        if (variable(c, c.LGLB(J))) key[c.LGLB(J) - 1] = INFINITY;
    for (int32_t IP = 1; IP <= c.NPHASE; ++IP)
        for (int32_t J = 1; J <= NPAR; ++J)
            if (variable(c, c.LPAR(J, IP))) key[c.LPAR(J, IP) - 1] = INFINITY;
    return key;
}

void solve_structured(cycle_data& c, char* WHY) {
    const int32_t MAXS = c.MAXS;
    const std::ptrdiff_t LD = c.RJADU.extent(0);
    const std::vector<char> held = held_of(c, WHY);
    envelope_ldl E;
    E.analyse_dense(envelope_ldl::order_by(variable_keys(c)), &c.RJADU(1, 1), LD);
    E.factor_dense(&c.RJADU(1, 1), LD, &held);
    std::vector<double> z(MAXS), x(MAXS);
    for (int32_t J = 1; J <= MAXS; ++J) z[J - 1] = c.VXDU(J);
    E.solve(z.data(), x.data());
    E.invert();
    for (int32_t J = 1; J <= MAXS; ++J) {
        if (E.found_dependent(J - 1)) WHY[J] = 's';
        c.XLOE(J) = static_cast<float>(x[J - 1]);
        for (int32_t K = 1; K <= MAXS; ++K) c.BCL(K, J) = 0.0F;
        c.BCL(J, J) = static_cast<float>(E.inverse(J - 1, J - 1));
    }
    E.each_inverse([&](int32_t i, int32_t j, double v) {
        c.BCL(i + 1, j + 1) = static_cast<float>(v);
        c.BCL(j + 1, i + 1) = static_cast<float>(v);
    });
}

int32_t second_look(cycle_data& c, char* WHY) {
    const int32_t MAXS = c.MAXS;
    // The diagonal of the inverse of a positive definite matrix with unit
    // diagonal is at least 1; below, or very large, the inverse has met a
    // pivot that rounding may have made.
    bool suspicious = false;
    for (int32_t J = 1; J <= MAXS; ++J)
        if (WHY[J] == ' ' && !(c.BCL(J, J) >= 0.5F && c.BCL(J, J) * inflation_tolerance < 1.0)) suspicious = true;
    if (!suspicious) return 0;
    // The sums again in double precision, over the envelope of the scaled
    // matrix: rounding no longer hides a dependence, and what depends on
    // the others only within the precision of the derivatives falls to
    // pivots of the order of their round-off squared.
    const std::ptrdiff_t LD = c.RJADU.extent(0);
    const std::vector<char> held = held_of(c, WHY);
    envelope_ldl E;
    E.analyse_dense(envelope_ldl::order_by(variable_keys(c)), &c.RJADU(1, 1), LD);
    std::vector<double> low(E.stored(), 0.0), dg(MAXS, 0.0);
    cycle_points_again(c, [&](const int32_t* LIST, int32_t M, float G) {
        for (int32_t a = 0; a < M; ++a) {
            const int32_t J = LIST[a];
            if (WHY[J] != ' ') continue;
            const double X = static_cast<double>(c.DERIV(J)) / G;
            dg[J - 1] += c.DERIV(J) * X;
            for (int32_t b = 0; b < a; ++b) {
                const int32_t K = LIST[b];
                const std::ptrdiff_t at = E.slot(J - 1, K - 1);
                if (WHY[K] == ' ' && at >= 0) low[at] += c.DERIV(K) * X;
            }
        }
    });
    std::vector<double> sc(MAXS, 0.0);
    for (int32_t J = 0; J < MAXS; ++J) sc[J] = dg[J] > 0.0 ? 1.0 / std::sqrt(dg[J]) : 0.0;
    const int32_t found = E.factor(
        [&](int32_t i, int32_t j) {
            if (i == j) return dg[i] > 0.0 ? 1.0 : 0.0;
            const std::ptrdiff_t at = E.slot(i, j);
            return at >= 0 ? low[at] * sc[i] * sc[j] : 0.0;
        },
        &held, double_sums_tolerance);
    for (int32_t J = 1; J <= MAXS; ++J)
        if (E.found_dependent(J - 1)) WHY[J] = 's';
    return found;
}

std::vector<correlated_pair> correlated_pairs(const cycle_data& c, const char* WHY) {
    std::vector<correlated_pair> out;
    const int32_t MAXS = c.MAXS;
    const std::vector<double> key = variable_keys(c);
    for (int32_t K = 2; K <= MAXS; ++K) {
        if (WHY[K] != ' ') continue;
        const bool intensity = std::isfinite(key[K - 1]);
        const double DK = c.BCL(K, K);
        for (int32_t J = 1; J < K; ++J) {
            const float B = c.BCL(J, K);
            if (WHY[J] != ' ' || B == 0.0F || (intensity && std::isfinite(key[J - 1]))) continue;
            const double R = B / std::sqrt(c.BCL(J, J) * DK);
            if (std::fabs(R) > 0.999) out.push_back({J, K, static_cast<float>(R)});
        }
    }
    return out;
}

}  // namespace korvan
