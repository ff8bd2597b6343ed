// The index sort by angle: the worked orders of equal angles, and a sorted
// permutation for any input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "report/reflist.h"

using namespace korvan;

namespace {

// Runs INDEXX on a 1-based copy of the angles, at most 1000 of them, and returns its first n
// entries. INDX starts out as -7, which is no reflection number, so a changed entry n + 1 shows a
// write past the end. With n = 1000 there is no such entry to look at.
std::vector<int32_t> sorted_index(const std::vector<float>& angles) {
    Array<float, 1000> THETA;
    Array<int32_t, 1000> INDX;
    for (size_t i = 0; i < angles.size(); ++i) THETA(static_cast<int32_t>(i + 1)) = angles[i];
    INDX.fill(-7);
    const int32_t n = static_cast<int32_t>(angles.size());
    INDEXX(1000, THETA, INDX, n);
    std::vector<int32_t> v;
    for (int32_t i = 1; i <= n; ++i) v.push_back(INDX(i));
    if (n < 1000) {
        EXPECT_EQ(INDX(n + 1), -7) << "written past the reflections";
    }
    return v;
}

}  // namespace

TEST(Indexx, WorkedOrders) {
    struct Case {
        std::vector<float> angles;
        std::vector<int32_t> order;
    };
    // Entry i of an order is the 1-based number of the reflection with the i-th smallest angle:
    // for 0.30, 0.10, 0.20 the smallest is number 2, then 3, then 1.
    const Case cases[] = {
        {{0.30F, 0.10F, 0.20F}, {2, 3, 1}},
        {{0.25F, 0.25F, 0.25F}, {2, 3, 1}},  // equal angles: not in table order
        {{0.2F, 0.1F, 0.1F, 0.3F}, {2, 3, 1, 4}},
        {{0.4F}, {1}},
        {{0.2F, 0.1F}, {2, 1}},
        {{0.1F, 0.2F}, {1, 2}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(sorted_index(c.angles), c.order);
}

TEST(Indexx, AnyInputGivesASortedPermutation) {
    std::mt19937 gen(12345);
    for (int n : {2, 3, 7, 64, 999, 1000}) {
        // For n = 7 there are only the four values 0 to 3, so from there up repeats are certain.
        std::uniform_int_distribution<int> pick(0, n / 3 + 1);  // many equal angles
        std::vector<float> a(static_cast<size_t>(n));
        for (float& x : a) x = 0.01F * static_cast<float>(pick(gen));
        std::vector<int32_t> idx = sorted_index(a);
        // Sorted, the copy must read 1 to n, so no reflection is lost or doubled. This also keeps
        // the subscripts of the angle check below in range.
        std::vector<int32_t> perm = idx;
        std::sort(perm.begin(), perm.end());
        for (int i = 0; i < n; ++i) ASSERT_EQ(perm[static_cast<size_t>(i)], i + 1);
        for (int i = 1; i < n; ++i)
            ASSERT_LE(a[static_cast<size_t>(idx[static_cast<size_t>(i - 1)] - 1)],
                      a[static_cast<size_t>(idx[static_cast<size_t>(i)] - 1)]);
    }
}
