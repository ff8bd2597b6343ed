// The work arrays of the least-squares core.  The caller owns them for the
// cycles of a refinement (the driver: one set per run), so the core keeps no
// state of its own between calls and two refinements may run side by side.
// Each array grows to what the call that uses it needs and keeps its
// storage for the next cycle.
#pragma once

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
