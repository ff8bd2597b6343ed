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
// held (no shift, no variance) and the rest is solved without it.  The
// entries of the inverse inside the envelope, its diagonal among them, come
// from the recurrences Z = D^-1 L^-1 + (I - L') Z run backwards over the
// factor (a selected inversion), without forming the whole inverse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

    // Factorises the matrix whose entry for variables (i, j), i and j inside
    // the envelope, is entry(i, j); variables with `held[i]` set (if given)
    // are left out from the start.  Returns the number of variables found
    // dependent (a pivot below `tolerance` times the diagonal).
    int32_t factor(const std::function<double(int32_t, int32_t)>& entry, const std::vector<char>* held = nullptr,
                   double tolerance = float_sums_tolerance);
    // The same for a dense matrix of floats as analyse_dense takes it.
    int32_t factor_dense(const float* a, std::ptrdiff_t ld, const std::vector<char>* held = nullptr,
                         double tolerance = float_sums_tolerance);
    // Where the entry (i, j), i != j, of the envelope is kept among the
    // stored() entries below the diagonal, or -1 outside it: for sums that
    // fill the envelope alone.
    std::ptrdiff_t slot(int32_t i, int32_t j) const;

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
    // The pivot of variable i (0 for a held one).
    double pivot(int32_t i) const { return d_[pos_[i]]; }
    int32_t size() const { return n_; }
    // Entries stored below the diagonal.
    std::size_t stored() const { return l_.size(); }

private:
    std::size_t at(int32_t p, int32_t q) const { return off_[p] + static_cast<std::size_t>(q - first_[p]); }
    void columns();  // the rows below the diagonal of each column

    int32_t n_ = 0;
    std::vector<int32_t> order_, pos_, first_;
    std::vector<std::size_t> off_;
    std::vector<double> l_, d_, z_, zd_;
    std::vector<char> held_;  // by position: 0 solved, 1 held by the caller, 2 found dependent
    std::vector<std::size_t> coff_;
    std::vector<int32_t> crow_;
};

}  // namespace korvan
