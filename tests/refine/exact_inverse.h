// The inverse of a symmetric positive definite matrix by Gauss-Jordan with
// diagonal pivots in long double: the yardstick of the solvers' tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvan::testing {

// m (column-major, order n) replaced by the inverse of its rows and columns
// not held; the held ones are left out (and keep what they held).
inline void exact_inverse(std::vector<long double>& m, int32_t n, const std::vector<bool>& held) {
    auto at = [&](int32_t j, int32_t k) -> long double& { return m[j + static_cast<size_t>(k) * n]; };
    for (int32_t q = 0; q < n; ++q) {
        if (held[q]) continue;
        const long double piv = 1.0L / at(q, q);
        for (int32_t j = 0; j < n; ++j) {
            if (j == q || held[j]) continue;
            const long double f = at(j, q) * piv;
            for (int32_t k = 0; k < n; ++k)
                if (k != q && !held[k]) at(j, k) -= f * at(q, k);
            at(j, q) = -f;
        }
        for (int32_t k = 0; k < n; ++k)
            if (k != q && !held[k]) at(q, k) *= piv;
        at(q, q) = piv;
    }
}

}  // namespace korvan::testing
