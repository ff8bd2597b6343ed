// A symmetric positive (semi)definite system solved by an LDL' factorisation
// that keeps to the envelope of the matrix, in double precision.
//
// The normal equations of a powder pattern are sparse in a known way: an
// intensity depends only on the points under its peak, so that, with the
// intensities taken in the order of their peak angles and the variables
// every point depends on (background, zeropoint, widths, cells) taken last,
// the matrix is a band with a dense border (an arrow head).  The
// factorisation of such a matrix in that order fills nothing outside the
// envelope (the entries from each row's first non-zero to the diagonal), so
// that work and storage grow with the number of variables times the band
// width instead of its cube and square.
//
// A variable whose pivot falls below a tolerance times its diagonal
// depends on the others (the matrix is singular with it): it is
// held (no shift, no variance) and the rest is solved without it.  A pivot
// in the order tells only of the variables before it; the diagonal of the
// inverse is, for every variable, the reciprocal of its pivot after all the
// others (the Schur complement; e.g. Golub and Van Loan, Matrix
// Computations), and so tells of a dependence whatever the order.  The
// entries of the inverse inside the envelope, its diagonal among them, come
// from the recurrences Z = D^-1 L^-1 + (I - L') Z run backwards over the
// factor (a selected inversion), without forming the whole inverse.
//
// Sources: the envelope (profile) storage and its LDL' factorisation,
// A. George and J. W. H. Liu, Computer Solution of Large Sparse Positive
// Definite Systems (Prentice-Hall, 1981), ch. 4; the recurrences of the
// selected inversion, K. Takahashi, J. Fagan and M.-S. Chen, "Formation
// of a sparse bus impedance matrix and its application to short circuit
// study", Proc. 8th PICA Conference (1973) 63-69, and A. M. Erisman and
// W. F. Tinney, "On computing certain elements of the inverse of a sparse
// matrix", Comm. ACM 18 (1975) 177-179.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace korvan {

// A pivot below this times its diagonal is a dependence, for equations
// summed in single precision: 2^-21, four units of its round-off, the test
// of PIVOT.
constexpr double float_sums_tolerance = 1.0 / 2097152.0;

class envelope_ldl {
public:
    // The variables (0 .. n - 1) in the order of their keys (ties in
    // increasing number): positions 0 .. n - 1.
    static std::vector<int32_t> order_by(const std::vector<double>& key);

    // The structure: first[p] is the first position q <= p with a non-zero
    // entry (p, q) of the matrix in the order `order` (position -> variable).
    void analyse(const std::vector<int32_t>& order, const std::vector<int32_t>& first);

    // The structure of a dense symmetric matrix of floats (column-major,
    // leading dimension ld, variables 0 .. n - 1): entries that are exactly 0
    // lie outside.
    void analyse_dense(const std::vector<int32_t>& order, const float* a, std::ptrdiff_t ld);
    // The same from the upper triangle alone (entries (i, j), i < j).
    void analyse_upper(const std::vector<int32_t>& order, const float* a, std::ptrdiff_t ld);

    // Factorises the matrix whose entry for variables (i, j), i and j inside
    // the envelope, is entry(i, j); variables with `held[i]` set (if given)
    // are left out from the start.  Returns the number of variables found
    // dependent (a pivot below `tolerance` times the diagonal).
    int32_t factor(const std::function<double(int32_t, int32_t)>& entry, const std::vector<char>* held = nullptr,
                   double tolerance = float_sums_tolerance);
    // The same, but a variable is held when it belongs to a dependence,
    // whatever its place in the order: a pivot below `tolerance` times its
    // diagonal, or (after all pivots passed) a diagonal of the inverse
    // above its diagonal over `tolerance` (the pivot the variable would
    // have after all the others), shows one.  Of the variables of that
    // dependence with the largest shares in it (the squared components of
    // the dependence in scaled variables, or the diagonal of the inverse,
    // at least dependence_share of the largest), the last in the order is
    // held, and the rest factorised again, until none is left (after the
    // pivots, every dependence one inverse shows at a time, the inverse of
    // the rest updated for each variable held).  The inverse is formed.
    // Returns the number held.
    int32_t factor_holding_dependences(const std::function<double(int32_t, int32_t)>& entry,
                                       const std::vector<char>* held, double tolerance);
    // Variables whose share in a dependence is at least this part of the
    // largest count among its largest.
    static constexpr double dependence_share = 0.25;
    // The same for a dense matrix of floats as analyse_dense takes it.
    int32_t factor_dense(const float* a, std::ptrdiff_t ld, const std::vector<char>* held = nullptr,
                         double tolerance = float_sums_tolerance);
    // Where the entry (i, j), i != j, of the envelope is kept among the
    // stored() entries below the diagonal, or -1 outside it: for sums that
    // fill the envelope alone.
    std::ptrdiff_t slot(int32_t i, int32_t j) const {
        int32_t p = pos_[i], q = pos_[j];
        if (p < q) std::swap(p, q);
        if (p == q || q < first_[p]) return -1;
        return static_cast<std::ptrdiff_t>(at(p, q));
    }

    // x = A^-1 b for the variables solved; 0 for the held ones (by variable).
    void solve(const double* b, double* x) const;

    // The inverse inside the envelope (call after factor).
    void invert();
    // Entry (i, j) of the inverse (by variable): 0 for a held variable or
    // for a pair outside the envelope, which invert() does not form.
    double inverse(int32_t i, int32_t j) const;
    // Whether the pair (i, j) lies inside the envelope.
    bool inside(int32_t i, int32_t j) const;
    // Every entry of the inverse inside the envelope below the diagonal, as
    // f(i, j, z) with variables i, j.
    template <class F>
    void each_inverse(F f) const {
        for (int32_t p = 0; p < n_; ++p)
            for (int32_t q = first_[p]; q < p; ++q) f(order_[p], order_[q], z_[off_[p] + (q - first_[p])]);
    }

    // Whether variable i was held (given or found dependent).
    bool held(int32_t i) const { return held_[pos_[i]] != 0; }
    bool found_dependent(int32_t i) const { return held_[pos_[i]] == 2; }
    // The position of variable i in the order, the first position of row
    // p's envelope, and where the entries of row p begin, less first(p):
    // entry (p, q), first(p) <= q < p, is kept at row_start(p) + q.
    int32_t position(int32_t i) const { return pos_[i]; }
    // The variable at position p.
    int32_t variable(int32_t p) const { return order_[p]; }
    int32_t first(int32_t p) const { return first_[p]; }
    std::ptrdiff_t row_start(int32_t p) const {
        return static_cast<std::ptrdiff_t>(off_[p]) - first_[p];
    }
    // The pivot of variable i (0 for a held one).
    double pivot(int32_t i) const { return d_[pos_[i]]; }
    int32_t size() const { return n_; }
    // Entries stored below the diagonal.
    std::size_t stored() const { return l_.size(); }

private:
    std::size_t at(int32_t p, int32_t q) const { return off_[p] + static_cast<std::size_t>(q - first_[p]); }
    void columns();  // the rows below the diagonal of each column
    void analyse_entries(const std::vector<int32_t>& order, const float* a, std::ptrdiff_t ld, bool upper);
    // The held variables from the caller's, and nothing formed.
    void start_held(const std::vector<char>* held);
    // Rows from..n-1 of the factor.  A pivot below the tolerance holds its
    // variable, or with `stop` ends the work there: returns its position
    // (n when every row passed).
    int32_t factor_rows(const std::function<double(int32_t, int32_t)>& entry, int32_t from, double tolerance,
                        bool stop);
    // The position to hold for the dependence whose pivot at p fell.
    int32_t dependent_in_row(int32_t p) const;
    // One position to hold for each dependence the inverse shows.
    std::vector<int32_t> dependent_by_inverse(double tolerance) const;
    // The last position whose size is at least dependence_share of the
    // largest (-1 when every size is 0).
    static int32_t last_of_the_largest(const std::vector<double>& size);

    int32_t n_ = 0;
    std::vector<int32_t> order_, pos_, first_;
    std::vector<std::size_t> off_;
    std::vector<double> l_, d_, z_, zd_, app_;  // app_: the diagonal entry of each row
    std::vector<char> held_;  // by position: 0 solved, 1 held by the caller, 2 found dependent
    std::vector<std::size_t> coff_;
    std::vector<int32_t> crow_;
};

// Normal equations summed in double precision straight into the envelope
// of their matrix (variables 1 .. n as the cycle numbers them).
struct envelope_sums {
    envelope_ldl E;                  // the structure (factorised later)
    std::vector<double> low, dg, rhs;  // below the diagonal (E's slots), diagonal, right-hand side
    // With `floats`, the same entries below the diagonal summed in single
    // precision as the whole matrix RJAC(J, K), J < K, would be: each gets
    // DERIV(K) x (DERIV(J) / G) of each point in turn.
    std::vector<float> lowf;
    bool ready = false;              // summed for the present cycle
    // Of the solution: the scale of each variable (the root of its
    // diagonal) and its shift.
    std::vector<double> scale, shift;

    void start(const std::vector<int32_t>& order, const std::vector<int32_t>& first, bool floats = false) {
        E.analyse(order, first);
        low.assign(E.stored(), 0.0);
        lowf.assign(floats ? E.stored() : 0, 0.0F);
        dg.assign(order.size(), 0.0);
        rhs.assign(order.size(), 0.0);
        ready = true;
    }
    // One point: the derivatives D[K - 1] by the M variables K of LIST (in
    // increasing order), its variance G and difference DIFF.  The pairs of
    // one point always lie inside the envelope that its points gave.
    void add(const int32_t* LIST, int32_t M, const float* D, float G, float DIFF) {
        P.resize(static_cast<size_t>(M));
        X.resize(static_cast<size_t>(M));
        V.resize(static_cast<size_t>(M));
        // In the order of the positions: row p of the pairs (p, q), q < p,
        // then runs along its storage.
        for (int32_t a = 0; a < M; ++a) P[a] = (static_cast<int64_t>(E.position(LIST[a] - 1)) << 32) | a;
        std::sort(P.begin(), P.end());
        for (int32_t a = 0; a < M; ++a) {
            const int32_t J = LIST[P[a] & 0xffffffff];
            V[a] = D[J - 1];
            X[a] = static_cast<double>(V[a]) / G;
            rhs[J - 1] += X[a] * DIFF;
            dg[J - 1] += V[a] * X[a];
        }
        for (int32_t a = 1; a < M; ++a) {
            double* row = low.data() + E.row_start(static_cast<int32_t>(P[a] >> 32));
            const double Xa = X[a];
            for (int32_t b = 0; b < a; ++b) row[P[b] >> 32] += V[b] * Xa;
        }
        if (lowf.empty()) return;
        XF.resize(static_cast<size_t>(M));
        for (int32_t a = 0; a < M; ++a) XF[a] = V[a] / G;
        for (int32_t a = 1; a < M; ++a) {
            float* row = lowf.data() + E.row_start(static_cast<int32_t>(P[a] >> 32));
            const uint32_t ia = static_cast<uint32_t>(P[a] & 0xffffffff);
            for (int32_t b = 0; b < a; ++b) {
                // The variable of the lower number gives the weighted factor.
                const bool a_lower = ia < static_cast<uint32_t>(P[b] & 0xffffffff);
                row[P[b] >> 32] += a_lower ? V[b] * XF[a] : V[a] * XF[b];
            }
        }
    }

private:
    std::vector<int64_t> P;  // position << 32 | index in LIST
    std::vector<double> X;
    std::vector<float> V, XF;
};

}  // namespace korvan
