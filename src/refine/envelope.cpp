#include "refine/envelope.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace korvan {

namespace {

// The sum of x[m] y[m] for m = 0 .. len - 1, four partial sums at a time.
double dot(const double* __restrict x, const double* __restrict y, std::ptrdiff_t len) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::ptrdiff_t m = 0;
    for (; m + 4 <= len; m += 4) {
        s0 += x[m] * y[m];
        s1 += x[m + 1] * y[m + 1];
        s2 += x[m + 2] * y[m + 2];
        s3 += x[m + 3] * y[m + 3];
    }
    for (; m < len; ++m) s0 += x[m] * y[m];
    return (s0 + s1) + (s2 + s3);
}

}  // namespace

std::vector<int32_t> envelope_ldl::order_by(const std::vector<double>& key) {
    std::vector<int32_t> order(key.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return key[a] < key[b]; });
    return order;
}

void envelope_ldl::analyse(const std::vector<int32_t>& order, const std::vector<int32_t>& first) {
    n_ = static_cast<int32_t>(order.size());
    order_ = order;
    pos_.assign(n_, 0);
    for (int32_t p = 0; p < n_; ++p) pos_[order_[p]] = p;
    first_ = first;
    off_.assign(n_ + 1, 0);
    for (int32_t p = 0; p < n_; ++p) {
        // The clamp keeps row lengths from going negative. With first = 0, 0, 2, 1 the rows hold
        // 0, 1, 0 and 2 entries, so off_ becomes 0, 0, 1, 1, 3.
        first_[p] = std::clamp(first_[p], 0, p);
        off_[p + 1] = off_[p] + static_cast<std::size_t>(p - first_[p]);
    }
    l_.assign(off_[n_], 0.0);
    d_.assign(n_, 0.0);
    held_.assign(n_, 0);
    z_.clear();
    zd_.clear();
    columns();
}

void envelope_ldl::analyse_dense(const std::vector<int32_t>& order, const float* a, std::ptrdiff_t ld) {
    analyse_entries(order, a, ld, false);
}

void envelope_ldl::analyse_upper(const std::vector<int32_t>& order, const float* a, std::ptrdiff_t ld) {
    analyse_entries(order, a, ld, true);
}

void envelope_ldl::analyse_entries(const std::vector<int32_t>& order, const float* a, std::ptrdiff_t ld, bool upper) {
    const int32_t n = static_cast<int32_t>(order.size());
    std::vector<int32_t> pos(n), first(n);
    for (int32_t p = 0; p < n; ++p) pos[order[p]] = p;
    std::iota(first.begin(), first.end(), 0);
    for (int32_t j = 0; j < n; ++j) {
        const float* col = a + j * ld;
        const int32_t pj = pos[j];
        for (int32_t i = 0; i < (upper ? j : n); ++i) {
            if (col[i] == 0.0F) continue;
            // The later position is the row. A non-zero between positions 5 and 2 lowers first[5]
            // to at most 2; in the full matrix each pair turns up twice, which the minimum
            // tolerates.
            const int32_t lo = std::min(pos[i], pj), hi = std::max(pos[i], pj);
            first[hi] = std::min(first[hi], lo);
        }
    }
    analyse(order, first);
}

void envelope_ldl::columns() {
    coff_.assign(n_ + 1, 0);
    for (int32_t p = 0; p < n_; ++p)
        for (int32_t q = first_[p]; q < p; ++q) ++coff_[q + 1];
    for (int32_t q = 0; q < n_; ++q) coff_[q + 1] += coff_[q];
    crow_.assign(coff_[n_], 0);
    std::vector<std::size_t> fill(coff_.begin(), coff_.end() - 1);
    for (int32_t p = 0; p < n_; ++p)
        for (int32_t q = first_[p]; q < p; ++q) crow_[fill[q]++] = p;
}

int32_t envelope_ldl::factor(const std::function<double(int32_t, int32_t)>& entry, const std::vector<char>* held,
                             double tolerance) {
    start_held(held);
    factor_rows(entry, 0, tolerance, false);
    int32_t found = 0;
    for (int32_t p = 0; p < n_; ++p) found += held_[p] == 2;
    return found;
}

void envelope_ldl::start_held(const std::vector<char>* held) {
    for (int32_t p = 0; p < n_; ++p) held_[p] = held && (*held)[order_[p]] ? 1 : 0;
    app_.assign(n_, 0.0);
    z_.clear();
    zd_.clear();
}

int32_t envelope_ldl::factor_rows(const std::function<double(int32_t, int32_t)>& entry, int32_t from,
                                  double tolerance, bool stop) {
    for (int32_t p = from; p < n_; ++p) {
        const int32_t f = first_[p], vp = order_[p];
        double* row = l_.data() + off_[p];
        const std::ptrdiff_t len = p - f;
        if (held_[p]) {
            std::fill(row, row + len, 0.0);
            d_[p] = 0.0;
            continue;
        }
        // w(q) = L(p, q) d(q), from a(p, q) less the columns before q.
        for (int32_t q = f; q < p; ++q) {
            if (held_[q]) {
                row[q - f] = 0.0;
                continue;
            }
            const int32_t fq = std::max(f, first_[q]);
            const double* rq = l_.data() + at(q, fq);
            row[q - f] = entry(vp, order_[q]) - dot(row + (fq - f), rq, q - fq);
        }
        const double app = entry(vp, vp);
        app_[p] = app;
        double dp = app;
        for (int32_t q = f; q < p; ++q) {
            if (held_[q]) continue;
            const double w = row[q - f];
            const double lpq = w / d_[q];
            dp -= w * lpq;
            row[q - f] = lpq;
        }
        if (!(app > 0.0) || !std::isfinite(dp) || !(dp >= tolerance * app)) {
            // With `stop` the row is left as it is (its multipliers give the
            // dependence) for the caller to choose what to hold.
            d_[p] = 0.0;
            if (stop && app > 0.0 && std::isfinite(dp)) return p;
            held_[p] = 2;
            std::fill(row, row + len, 0.0);
            continue;
        }
        d_[p] = dp;
    }
    return n_;
}

// The variables of the dependence that ends at position p: the solution of
// L' x = e(p) over the positions up to p (x(p) = 1), for which the leading
// block times x is d(p) e(p), near 0.  In scaled variables the components
// are comparable; the one to hold is chosen among the largest.
int32_t envelope_ldl::dependent_in_row(int32_t p) const {
    std::vector<double> x(static_cast<std::size_t>(p) + 1, 0.0);
    x[p] = 1.0;
    for (int32_t r = p; r >= 0; --r) {
        const double xr = x[r];
        if (xr == 0.0 || held_[r]) continue;
        const double* row = l_.data() + off_[r];
        for (int32_t q = first_[r]; q < r; ++q) x[q] -= row[q - first_[r]] * xr;
    }
    std::vector<double> size(x.size(), 0.0);
    for (int32_t q = 0; q <= p; ++q) size[q] = held_[q] ? 0.0 : x[q] * x[q];
    return last_of_the_largest(size);
}

int32_t envelope_ldl::last_of_the_largest(const std::vector<double>& size) {
    double big = 0.0;
    for (double v : size) big = std::max(big, v);
    int32_t k = -1;
    for (int32_t q = 0; q < static_cast<int32_t>(size.size()); ++q)
        if (size[q] >= dependence_share * big) k = q;
    return k;
}

int32_t envelope_ldl::factor_holding_dependences(const std::function<double(int32_t, int32_t)>& entry,
                                                 const std::vector<char>* held, double tolerance) {
    start_held(held);
    int32_t found = 0;
    int32_t from = 0;
    for (;;) {
        const int32_t p = factor_rows(entry, from, tolerance, true);
        if (p < n_) {
            int32_t k = dependent_in_row(p);
            if (k < 0) k = p;  // no component to choose by: the pivot's own variable
            held_[k] = 2;
            ++found;
            from = k;
            continue;
        }
        // Every pivot passed: the diagonal of the inverse (the reciprocal of
        // each variable's pivot after all the others, whatever the order)
        // tells the dependences that a late pivot hid.  One variable of each
        // is held, all from the same inverse, and the rest factorised again
        // from the first of them.
        invert();
        const std::vector<int32_t> chosen = dependent_by_inverse(tolerance);
        if (chosen.empty()) return found;
        from = n_;
        for (const int32_t k : chosen) {
            held_[k] = 2;
            ++found;
            from = std::min(from, k);
        }
        z_.clear();
        zd_.clear();
    }
}

// The dependences the inverse shows (after a factorisation whose pivots all
// passed): while a variable's diagonal of the inverse, times its diagonal,
// is at least 1 / tolerance, the largest such shows a dependence, and the
// one to hold is the last in the order of its variables with at least
// dependence_share of its size; holding it changes
// the inverse of the rest by the rank-one update Z - z z' / z(k) (z its
// column), which is made here over the variables so flagged (an entry
// outside the envelope counts as 0: such variables share no point), so
// that one inverse serves for every dependence it shows.
std::vector<int32_t> envelope_ldl::dependent_by_inverse(double tolerance) const {
    std::vector<int32_t> F;
    for (int32_t q = 0; q < n_; ++q)
        if (!held_[q] && !(zd_[q] * app_[q] * tolerance < 1.0)) F.push_back(q);
    // The largest `most` of them at a time (their inverse is kept whole
    // here); the next inverse shows the rest.
    constexpr std::size_t most = 2048;
    if (F.size() > most) {
        std::stable_sort(F.begin(), F.end(), [&](int32_t a, int32_t b) { return zd_[a] * app_[a] > zd_[b] * app_[b]; });
        F.resize(most);
        std::sort(F.begin(), F.end());
    }
    const std::size_t m = F.size();
    std::vector<double> Z(m * m, 0.0);
    for (std::size_t a = 0; a < m; ++a)
        for (std::size_t b = 0; b <= a; ++b) {
            const int32_t hi = F[a], lo = F[b];  // F increases: F[a] >= F[b]
            const double z = a == b ? zd_[hi] : lo >= first_[hi] ? z_[at(hi, lo)] : 0.0;
            Z[a * m + b] = Z[b * m + a] = z;
        }
    std::vector<char> out(m, 0);
    std::vector<int32_t> chosen;
    for (;;) {
        std::vector<double> size(m, 0.0);
        bool any = false;
        for (std::size_t a = 0; a < m; ++a) {
            if (out[a]) continue;
            size[a] = Z[a * m + a] * app_[F[a]];
            any = any || !(size[a] * tolerance < 1.0);
        }
        if (!any) break;
        // The dependence of the largest: the variables correlated with it by
        // 1/2 or more (a dependence of nearly no eigenvalue correlates its
        // variables by nearly 1); of those with at least dependence_share of
        // its size, the last in the order.
        std::size_t top = 0;
        for (std::size_t a = 0; a < m; ++a)
            if (!out[a] && size[a] > size[top]) top = a;
        while (out[top]) ++top;
        std::size_t k = top;
        for (std::size_t a = 0; a < m; ++a) {
            if (out[a] || a == top || size[a] < dependence_share * size[top]) continue;
            const double r = Z[a * m + top];
            if (std::fabs(r) >= 0.5 * std::sqrt(Z[a * m + a] * Z[top * m + top]) && a > k) k = a;
        }
        chosen.push_back(F[k]);
        out[k] = 1;
        // Only the variables that share an entry with k change.
        const double zkk = Z[k * m + k];
        std::vector<std::size_t> with;
        for (std::size_t a = 0; a < m; ++a)
            if (!out[a] && Z[a * m + k] != 0.0) with.push_back(a);
        for (const std::size_t a : with) {
            const double f = Z[a * m + k] / zkk;
            for (const std::size_t b : with) Z[a * m + b] -= f * Z[k * m + b];
        }
    }
    return chosen;
}

// The row variable may have the higher or the lower number, depending on the order, so both
// triangles of a must be filled.
int32_t envelope_ldl::factor_dense(const float* a, std::ptrdiff_t ld, const std::vector<char>* held,
                                   double tolerance) {
    return factor([&](int32_t i, int32_t j) { return static_cast<double>(a[i + j * ld]); }, held, tolerance);
}


void envelope_ldl::solve(const double* b, double* x) const {
    std::vector<double> y(n_);
    for (int32_t p = 0; p < n_; ++p) {
        const int32_t f = first_[p];
        y[p] = held_[p] ? 0.0 : b[order_[p]] - dot(l_.data() + off_[p], y.data() + f, p - f);
    }
    for (int32_t p = 0; p < n_; ++p) y[p] = held_[p] ? 0.0 : y[p] / d_[p];
    // Back substitution runs by columns of L', which are the stored rows of L: each finished x(p)
    // is taken out of the earlier unknowns. b is no longer read by now, so x may be the same
    // array.
    for (int32_t p = n_ - 1; p >= 0; --p) {
        const double xp = y[p];
        if (xp == 0.0) continue;
        const double* row = l_.data() + off_[p];
        for (int32_t q = first_[p]; q < p; ++q) y[q] -= row[q - first_[p]] * xp;
    }
    for (int32_t p = 0; p < n_; ++p) x[order_[p]] = y[p];
}

bool envelope_ldl::inside(int32_t i, int32_t j) const {
    int32_t p = pos_[i], q = pos_[j];
    if (p < q) std::swap(p, q);
    return q >= first_[p];
}

double envelope_ldl::inverse(int32_t i, int32_t j) const {
    int32_t p = pos_[i], q = pos_[j];
    if (p < q) std::swap(p, q);
    if (p == q) return zd_[p];
    if (q < first_[p]) return 0.0;
    return z_[at(p, q)];
}

void envelope_ldl::invert() {
    if (zd_.size() == static_cast<std::size_t>(n_) && n_ > 0) return;  // formed since the last factorisation
    z_.assign(l_.size(), 0.0);
    zd_.assign(n_, 0.0);
    std::vector<double> lk;
    std::vector<int32_t> rows;
    std::vector<double> zi;
    for (int32_t q = n_ - 1; q >= 0; --q) {
        if (held_[q]) continue;
        // The rows k > q of column q where L is not zero, with L(k, q).
        rows.clear();
        lk.clear();
        for (std::size_t t = coff_[q]; t < coff_[q + 1]; ++t) {
            const int32_t k = crow_[t];
            const double v = l_[at(k, q)];
            if (v == 0.0) continue;
            rows.push_back(k);
            lk.push_back(v);
        }
        const std::size_t c = rows.size();
        // Z(i, q) = -sum over k of L(k, q) Z(i, k), for every row i of the column.
        zi.assign(c, 0.0);
        for (std::size_t a = 0; a < c; ++a) {
            const int32_t i = rows[a];
            const double* ri = z_.data() + off_[i] - first_[i];  // ri[k] = Z(i, k) for first(i) <= k < i
            double s = 0.0;
            for (std::size_t b = 0; b < c; ++b) {
                const int32_t k = rows[b];
                const double zik = k < i ? ri[k] : k == i ? zd_[i] : z_[at(k, i)];
                s += lk[b] * zik;
            }
            zi[a] = -s;
        }
        double s = 0.0;
        for (std::size_t a = 0; a < c; ++a) {
            z_[at(rows[a], q)] = zi[a];
            s += lk[a] * zi[a];
        }
        zd_[q] = 1.0 / d_[q] - s;
    }
}

}  // namespace korvan
