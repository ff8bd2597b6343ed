#include "refine/structured.h"

#include <algorithm>
#include <cmath>

#include "refine/envelope.h"
#include "refine/slots.h"
#include "refine/variance.h"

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
    for (int32_t J = 1; J <= NGLOBAL; ++J)
        if (variable(c, c.LGLB(J))) key[c.LGLB(J) - 1] = INFINITY;
    for (int32_t IP = 1; IP <= c.NPHASE; ++IP)
        for (int32_t J = 1; J <= NPAR; ++J)
            if (variable(c, c.LPAR(J, IP))) key[c.LPAR(J, IP) - 1] = INFINITY;
    return key;
}

void solve_structured(cycle_data& c, char* WHY, const float* DG) {
    const int32_t MAXS = c.MAXS;
    envelope_sums& S = c.WS.sums;
    envelope_ldl& E = S.E;
    const std::vector<char> held = held_of(c, WHY);
    S.scale.assign(MAXS, 0.0);
    S.shift.assign(MAXS, 0.0);
    std::vector<double> z(MAXS, 0.0), x(MAXS, 0.0);
    if (S.ready) {
        // From the sums in double precision; a dependence leaves a pivot
        // near the square of the derivatives' round-off.
        for (int32_t J = 0; J < MAXS; ++J) {
            S.scale[J] = S.dg[J] > 0.0 ? std::sqrt(S.dg[J]) : 0.0;
            if (WHY[J + 1] == ' ') z[J] = S.rhs[J] / S.scale[J];
        }
        E.factor_holding_dependences(
            [&](int32_t i, int32_t j) {
                if (i == j) return 1.0;
                const std::ptrdiff_t at = E.slot(i, j);
                return at >= 0 ? S.low[at] / (S.scale[i] * S.scale[j]) : 0.0;
            },
            &held, double_sums_tolerance);
    } else {
        // From the single-precision sums of RJAC (upper triangle), scaled to
        // unit diagonal as the inversion's matrix is, without rounding.
        const std::ptrdiff_t LD = c.RJAC.extent(0);
        const float* R = &c.RJAC(1, 1);
        for (int32_t J = 0; J < MAXS; ++J) {
            S.scale[J] = DG[J + 1] > 0.0F ? std::sqrt(static_cast<double>(DG[J + 1])) : 0.0;
            if (WHY[J + 1] == ' ') z[J] = c.VX(J + 1) / S.scale[J];
        }
        E.analyse_upper(envelope_ldl::order_by(variable_keys(c)), R, LD);
        E.factor(
            [&](int32_t i, int32_t j) {
                if (i == j) return 1.0;
                const float v = i < j ? R[i + j * LD] : R[j + i * LD];
                return static_cast<double>(v) / (S.scale[i] * S.scale[j]);
            },
            &held);
    }
    E.solve(z.data(), x.data());
    E.invert();
    for (int32_t J = 1; J <= MAXS; ++J) {
        if (E.found_dependent(J - 1)) WHY[J] = 's';
        const bool solved = WHY[J] == ' ';
        c.VXDU(J) = solved ? static_cast<float>(z[J - 1]) : 0.0F;
        c.XLOE(J) = solved ? static_cast<float>(x[J - 1]) : 0.0F;
        S.shift[J - 1] = solved ? x[J - 1] / S.scale[J - 1] : 0.0;
    }
}

void structured_covariance(cycle_data& c, const char* WHY, int32_t NMP) {
    const int32_t MAXS = c.MAXS;
    const envelope_sums& S = c.WS.sums;
    // RJAC with one column keeps the variances alone (refine/variance.h).
    const bool one_column = diagonal_only_store(c.RJAC);
    for (int32_t K = 1; K <= (one_column ? 1 : MAXS); ++K) std::fill(&c.RJAC(1, K), &c.RJAC(1, K) + MAXS, 0.0F);
    if (NMP <= 0) return;
    const double f = static_cast<double>(c.CHISQ) / NMP;
    auto cov = [&](int32_t i, int32_t j, double z) { return static_cast<float>(z / (S.scale[i] * S.scale[j]) * f); };
    if (one_column) {
        for (int32_t J = 1; J <= MAXS; ++J)
            if (WHY[J] == ' ') c.RJAC(J, 1) = cov(J - 1, J - 1, S.E.inverse(J - 1, J - 1));
        return;
    }
    for (int32_t J = 1; J <= MAXS; ++J)
        if (WHY[J] == ' ') c.RJAC(J, J) = cov(J - 1, J - 1, S.E.inverse(J - 1, J - 1));
    S.E.each_inverse([&](int32_t i, int32_t j, double z) {
        if (WHY[i + 1] != ' ' || WHY[j + 1] != ' ' || z == 0.0) return;
        c.RJAC(i + 1, j + 1) = c.RJAC(j + 1, i + 1) = cov(i, j, z);
    });
}

int32_t second_look(cycle_data& c, char* WHY, const envelope_ldl* F) {
    const int32_t MAXS = c.MAXS;
    // The diagonal of the inverse of a positive definite matrix with unit
    // diagonal is at least 1; below, or very large, the inverse has met a
    // pivot that rounding may have made.
    bool suspicious = false;
    for (int32_t J = 1; J <= MAXS; ++J) {
        if (WHY[J] != ' ') continue;
        const double z = F ? F->inverse(J - 1, J - 1) : c.BCL(J, J);
        if (!(z >= 0.5 && z * inflation_tolerance < 1.0)) suspicious = true;
    }
    if (!suspicious) return 0;
    // The sums again in double precision, over the envelope of the scaled
    // matrix: rounding no longer hides a dependence, and what depends on
    // the others only within the precision of the derivatives falls to
    // pivots of the order of their round-off squared.
    // Made once a cycle: a second look after more variables were held
    // factorises the same sums again.
    envelope_sums& L = c.WS.look;
    const std::vector<char> held = held_of(c, WHY);
    if (!L.ready) {
        if (F)
            L.E = *F;
        else
            L.E.analyse_dense(envelope_ldl::order_by(variable_keys(c)), &c.RJADU(1, 1), c.RJADU.extent(0));
        L.low.assign(L.E.stored(), 0.0);
        L.dg.assign(MAXS, 0.0);
        envelope_ldl& E = L.E;
        // One point: its M variables LIST, their derivatives D, its variance.
        // Each pair of a point adds D(b) D(a) / G, b before a in LIST, to
        // its entry: one addition an entry a point, in the order of the
        // points.
        std::vector<int32_t> pos;
        auto add = [&](const int32_t* LIST, int32_t M, const float* D, float G) {
            pos.resize(static_cast<std::size_t>(M));
            for (int32_t a = 0; a < M; ++a) pos[a] = E.position(LIST[a] - 1);
            double* const low = L.low.data();
            for (int32_t a = 0; a < M; ++a) {
                const int32_t J = LIST[a];
                const double X = static_cast<double>(D[a]) / G;
                L.dg[J - 1] += D[a] * X;
                const int32_t pa = pos[a];
                const int32_t fa = E.first(pa);
                const std::ptrdiff_t ra = E.row_start(pa);
                for (int32_t b = 0; b < a; ++b) {
                    const int32_t pb = pos[b];
                    if (pb < pa) {
                        if (pb >= fa) low[ra + pb] += D[b] * X;
                    } else if (pa >= E.first(pb)) {
                        low[E.row_start(pb) + pa] += D[b] * X;
                    }
                }
            }
        };
        const point_derivatives& P = c.WS.points;
        if (P.ready) {
            // The derivatives the cycle computed: the same numbers.
            for (std::size_t n = 0; n + 1 < P.start.size(); ++n)
                add(P.LIST.data() + P.start[n], static_cast<int32_t>(P.start[n + 1] - P.start[n]),
                    P.D.data() + P.start[n], P.G[n]);
        } else {
            std::vector<float> D(MAXS);
            cycle_points_again(c, [&](const int32_t* LIST, int32_t M, float G) {
                for (int32_t a = 0; a < M; ++a) D[a] = c.DERIV(LIST[a]);
                add(LIST, M, D.data(), G);
            });
        }
        L.ready = true;
    }
    envelope_ldl& E = L.E;
    const std::vector<double>& low = L.low;
    const std::vector<double>& dg = L.dg;
    std::vector<double> sc(MAXS, 0.0);
    for (int32_t J = 0; J < MAXS; ++J) sc[J] = dg[J] > 0.0 ? 1.0 / std::sqrt(dg[J]) : 0.0;
    const int32_t found = E.factor_holding_dependences(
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

std::vector<correlated_pair> correlated_pairs(const cycle_data& c, const char* WHY, const envelope_ldl* E) {
    std::vector<correlated_pair> out;
    const int32_t MAXS = c.MAXS;
    const std::vector<double> key = variable_keys(c);
    auto look = [&](int32_t J, int32_t K, double z, double zj, double zk) {
        if (J > K) std::swap(J, K);
        if (WHY[J] != ' ' || WHY[K] != ' ' || z == 0.0) return;
        if (std::isfinite(key[J - 1]) && std::isfinite(key[K - 1])) return;  // two intensities
        const double R = z / std::sqrt(zj * zk);
        if (std::fabs(R) > 0.999) out.push_back({J, K, static_cast<float>(R)});
    };
    if (E) {
        E->each_inverse([&](int32_t i, int32_t j, double z) {
            look(i + 1, j + 1, z, E->inverse(i, i), E->inverse(j, j));
        });
        std::sort(out.begin(), out.end(),
                  [](const correlated_pair& a, const correlated_pair& b) { return a.K != b.K ? a.K < b.K : a.J < b.J; });
        return out;
    }
    for (int32_t K = 2; K <= MAXS; ++K)
        for (int32_t J = 1; J < K; ++J) look(J, K, c.BCL(J, K), c.BCL(J, J), c.BCL(K, K));
    return out;
}

}  // namespace korvan
