// The work arrays of the least-squares core.  The caller owns them for the
// cycles of a refinement (the driver: one set per run), so the core keeps no
// state of its own between calls and two refinements may run side by side.
// Each array grows to what the call that uses it needs and keeps its
// storage for the next cycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "refine/envelope.h"
#include "textio/farray.h"

namespace korvan {

// Of the Gauss-Jordan inversion (PIVOT) of order N.
struct pivot_work {
    // Whether PIVOT forms its check sums S1, S2 (a product of order N^3);
    // a caller that does not read them may leave them out (both 0).
    bool check_sums = true;
    std::vector<float> F, SKIP, CMAX, T;
    DynArray<float, 2> COPY, AB;  // the inverse before unscrambling; A B

    void fit(int32_t N) {
        const size_t n = static_cast<size_t>(N > 0 ? N : 0);
        if (F.size() < n + 1) {
            F.assign(n + 1, 0.0F);
            SKIP.assign(n + 8, 0.0F);
            CMAX.assign(n + 1, 0.0F);
            T.assign(n + 1, 0.0F);
        }
        if (AB.extent(0) < N) {
            AB.resize(N, N);
            COPY.resize(N, N);
        }
    }
};

// The derivatives of each point that entered a cycle's sums by the
// variables it depends on: point n (0-based, in the order of the points)
// has the variables LIST[start[n] .. start[n + 1] - 1] (increasing), their
// derivatives D at the same places and the variance G[n].  Kept only while
// it stays below `most` entries; `ready` when it holds every point of the
// present cycle.
struct point_derivatives {
    static constexpr std::size_t most = std::size_t{1} << 23;  // 64 MB of entries
    std::vector<std::size_t> start;
    std::vector<int32_t> LIST;
    std::vector<float> D, G;
    bool ready = false;

    void clear() {
        start.assign(1, 0);
        LIST.clear();
        D.clear();
        G.clear();
        ready = true;
    }
    // Point after point: the M variables of `list`, their derivatives
    // DERIV[K - 1] by variable K, the variance.  Returns false (and drops
    // what it held) when the store would grow beyond `most`.
    bool add(const int32_t* list, int32_t M, const float* DERIV, float variance) {
        if (!ready) return false;
        if (LIST.size() + static_cast<std::size_t>(M) > most) {
            ready = false;
            std::vector<int32_t>().swap(LIST);
            std::vector<float>().swap(D);
            return false;
        }
        for (int32_t a = 0; a < M; ++a) {
            LIST.push_back(list[a]);
            D.push_back(DERIV[list[a] - 1]);
        }
        G.push_back(variance);
        start.push_back(LIST.size());
        return true;
    }
};

// Of a cycle with MAXS variables and matrices of leading dimension LD.
struct lsq_workspace {
    // The variables a point depends on (cycle_build).
    std::vector<int32_t> LIST, STAMP;
    // The variables solved for (cycle_solve, damped_step).
    std::vector<float> DG, SQD;
    std::vector<int32_t> ACT;
    std::vector<char> WHY;
    // The system without the held variables (columns of length LD).
    DynArray<float, 2> A, B;
    DynArray<float, 1> Z, X;
    pivot_work pivot;
    // The equations in double precision in the envelope of their matrix,
    // for more variables than the inversion is kept for.
    envelope_sums sums;
    // The same sums of a second look at equations already solved (made at
    // most once a cycle).
    envelope_sums look;
    // The derivatives of the points that entered the cycle's sums, as
    // cycle_build made them, for a second look to sum again without
    // computing the profiles again.
    point_derivatives points;

    void fit_vectors(int32_t MAXS) {
        const size_t n = static_cast<size_t>(MAXS > 0 ? MAXS : 0) + 1;
        if (LIST.size() < n) {
            LIST.assign(n, 0);
            STAMP.assign(n, 0);
            DG.assign(n, 0.0F);
            SQD.assign(n, 0.0F);
            ACT.assign(n, 0);
            WHY.assign(n, ' ');
        }
    }
    // A (and B with `both`) of LD x N, Z and X of N.
    void fit_system(int32_t LD, int32_t N, bool both) {
        const int32_t n = N > 0 ? N : 1;
        if (A.extent(0) != LD || A.extent(1) < n) A.resize(LD, n);
        if (both && (B.extent(0) != LD || B.extent(1) < n)) B.resize(LD, n);
        if (Z.size() < LD) {
            Z.resize(LD);
            X.resize(LD);
        }
    }
};

}  // namespace korvan
