// Arrays sized at run time: the same element order and views as the arrays
// of fixed size, zero at the start, deep copies.
#include <gtest/gtest.h>

#include "textio/farray.h"
#include "textio/text.h"

using namespace korvan;

namespace {

// Fills a 3-index array with a value that tells its indices.
template <class A>
void number(A& a, int n1, int n2, int n3) {
    for (int k = 1; k <= n3; ++k)
        for (int j = 1; j <= n2; ++j)
            for (int i = 1; i <= n1; ++i) a(i, j, k) = static_cast<float>(100 * k + 10 * j + i);
}

}  // namespace

TEST(DynArray, HasTheElementOrderOfTheFixedArray) {
    Array<float, 2, 3, 4> fixed;
    DynArray<float, 3> dyn(2, 3, 4);
    number(fixed, 2, 3, 4);
    number(dyn, 2, 3, 4);
    ASSERT_EQ(dyn.size(), fixed.size());
    for (int32_t n = 0; n < fixed.size(); ++n) EXPECT_EQ(dyn.data()[n], fixed.data()[n]) << n;
    // The first index varies fastest: (2, 1, 1) is the second element.
    EXPECT_EQ(dyn.data()[1], 112.0F);
    EXPECT_EQ(dyn.extent(0), 2);
    EXPECT_EQ(dyn.extent(2), 4);
}

TEST(DynArray, StartsAtZeroAndBlank) {
    DynArray<int32_t, 2> a(7, 5);
    for (int32_t n = 0; n < a.size(); ++n) EXPECT_EQ(a.data()[n], 0);
    DynArray<Text<5>, 1> t(3);
    EXPECT_EQ(t(3).sv(), "     ");
    DynArray<float, 1> none;
    EXPECT_EQ(none.size(), 0);
}

TEST(DynArray, ViewsAsTheFixedArray) {
    Array<float, 3, 10> fixed;
    DynArray<float, 2> dyn(3, 10);
    for (int j = 1; j <= 10; ++j)
        for (int i = 1; i <= 3; ++i) fixed(i, j) = dyn(i, j) = static_cast<float>(10 * j + i);
    V1<float> a = fixed.from(1, 4), b = dyn.from(1, 4);
    ASSERT_EQ(a.avail(), b.avail());
    EXPECT_EQ(b(1), 41.0F);
    EXPECT_EQ(b.as(3, 7)(2, 3), 62.0F);
    // One past the end: an empty view, as for a full table.
    EXPECT_EQ(dyn.from(1, 11).avail(), 0);
    V2<const float> v = dyn;
    EXPECT_EQ(v(3, 10), 103.0F);
}

TEST(DynArray, CopiesAreDeepAndResizeClears) {
    DynArray<float, 1> a(4);
    a(2) = 5.0F;
    DynArray<float, 1> b = a;
    b(2) = 6.0F;
    EXPECT_EQ(a(2), 5.0F);
    a = b;
    EXPECT_EQ(a(2), 6.0F);
    a.resize(8);
    EXPECT_EQ(a.size(), 8);
    EXPECT_EQ(a(2), 0.0F);
}
