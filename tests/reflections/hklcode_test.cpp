// The reflection code: packing and unpacking, order of the codes, the
// scattering vector and 1/d^2.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "reflections/hklcode.h"

using namespace korvan;

namespace {

// A positive code has its sign bit clear, so codes can be compared as plain signed integers.
void expect_roundtrip(int32_t h, int32_t k, int32_t l, int32_t m, int32_t iq) {
    const int32_t code = ICODHKL(h, k, l, m, iq);
    EXPECT_GT(code, 0) << h << " " << k << " " << l << " " << m << " " << iq;
    // No caller passes 99, so an output that DCODHKL leaves unset fails its comparison.
    int32_t H = 99, K = 99, L = 99, N = 99, IQ = 99;
    DCODHKL(code, H, K, L, N, IQ);
    EXPECT_EQ(H, h);
    EXPECT_EQ(K, k);
    EXPECT_EQ(L, l);
    EXPECT_EQ(N, m);
    EXPECT_EQ(IQ, iq);
}

}  // namespace

TEST(HklCode, ExtremesRoundTrip) {
    // The offset of 128 puts -128 at 0 and 127 at 255, the two ends of an 8-bit field.
    const int32_t idx[] = {-127, -128, -1, 0, 1, 126, 127};
    const int32_t sat[] = {-6, -5, -1, 0, 1, 5, 6};
    for (int32_t iq : {1, 2}) {
        for (int32_t h : idx) {
            for (int32_t k : idx) {
                for (int32_t l : idx) {
                    for (int32_t m : sat) expect_roundtrip(h, k, l, m, iq);
                }
            }
        }
    }
}

TEST(HklCode, ExactLayout) {
    // Offsets keep the fields non-negative: 128 for h, k and l, 8 for m, 4 for iq. In the next
    // case -1, 2, -3 become 127, 130, 125, and m = 1 becomes 9.
    EXPECT_EQ(ICODHKL(0, 0, 0, 0, 1), (5 << 28) + (128 << 20) + (128 << 12) + (128 << 4) + 8);
    EXPECT_EQ(ICODHKL(-1, 2, -3, 1, 2), (6 << 28) + (127 << 20) + (130 << 12) + (125 << 4) + 9);
    EXPECT_EQ(ICODHKL(127, 127, 127, 6, 2), (6 << 28) + (255 << 20) + (255 << 12) + (255 << 4) + 14);
    EXPECT_EQ(ICODHKL(-127, -127, -127, -6, 1), (5 << 28) + (1 << 20) + (1 << 12) + (1 << 4) + 2);
}

TEST(HklCode, FirstComponentBelowSecond) {
    // Highest code of component 1 against the lowest of component 2.
    EXPECT_LT(ICODHKL(127, 127, 127, 6, 1), ICODHKL(-127, -127, -127, -6, 2));
    for (int32_t h : {-127, 0, 127}) {
        for (int32_t m : {-6, 0, 6}) {
            // iq sits above bit 27, so the same h, k, l, m in the other component differ by
            // exactly 2^28.
            EXPECT_EQ(ICODHKL(h, 3, -4, m, 2) - ICODHKL(h, 3, -4, m, 1), 1 << 28);
        }
    }
}

TEST(HklCode, DistinctReflectionsGiveDistinctCodes) {
    std::set<int32_t> seen;
    int n = 0;
    for (int32_t iq : {1, 2}) {
        for (int32_t h = -3; h <= 3; ++h) {
            for (int32_t k = -3; k <= 3; ++k) {
                for (int32_t l = -3; l <= 3; ++l) {
                    for (int32_t m = -6; m <= 6; ++m) {
                        seen.insert(ICODHKL(h, k, l, m, iq));
                        ++n;
                    }
                }
            }
        }
    }
    // 2 * 7^3 * 13 = 8918 codes go in; the set drops repeats, so a collision would make it smaller
    // than n.
    EXPECT_EQ(static_cast<int>(seen.size()), n);
}

TEST(HklCode, CodesOrderByHThenKThenLThenM) {
    // The lower fields are at their highest on the left and lowest on the right, so a field
    // spilling into its neighbour would break the order.
    EXPECT_LT(ICODHKL(0, 127, 127, 6, 1), ICODHKL(1, -127, -127, -6, 1));
    EXPECT_LT(ICODHKL(0, 0, 127, 6, 1), ICODHKL(0, 1, -127, -6, 1));
    EXPECT_LT(ICODHKL(0, 0, 0, 6, 1), ICODHKL(0, 0, 1, -6, 1));
    EXPECT_LT(ICODHKL(0, 0, 0, -1, 1), ICODHKL(0, 0, 0, 0, 1));
}

TEST(HklCode, ScatteringVector) {
    Array<float, 3> Q, H;
    Q(1) = 0.5F;
    Q(2) = 0.0F;
    Q(3) = 0.25F;
    HVEC(1, 0, 0, -1, Q, H);
    EXPECT_EQ(H(1), 0.5F);
    EXPECT_EQ(H(2), 0.0F);
    EXPECT_EQ(H(3), -0.25F);
    HVEC(-2, 3, 4, 0, Q, H);
    EXPECT_EQ(H(1), -2.0F);
    EXPECT_EQ(H(2), 3.0F);
    EXPECT_EQ(H(3), 4.0F);
    Q(2) = 0.1F;
    HVEC(1, 2, 3, 6, Q, H);
    EXPECT_EQ(H(1), 1.0F + 6.0F * 0.5F);
    EXPECT_EQ(H(2), 2.0F + 6.0F * 0.1F);
    EXPECT_EQ(H(3), 4.5F);
}

TEST(HklCode, InverseDSquared) {
    // Cubic a = 5.43: 1/d^2 of (1, 1, 1) is 3 / a^2.
    Array<float, 13> CELLR;
    const float as = 1.0F / 5.43F;
    CELLR(7) = CELLR(8) = CELLR(9) = as * as;
    Array<float, 3> H;
    H(1) = H(2) = H(3) = 1.0F;
    EXPECT_NEAR(HHCALC(H, CELLR), 0.101747, 1e-6);
    // Each cross coefficient takes its pair of components.
    Array<float, 13> C2;
    C2(10) = 1.0F;
    C2(11) = 10.0F;
    C2(12) = 100.0F;
    H(1) = 2.0F;
    H(2) = 3.0F;
    H(3) = 5.0F;
    // Element 10 goes with k * l = 15, 11 with h * l = 10 and 12 with h * k = 6, with no factor 2
    // applied. Elements 7 to 9 are not set, so the sum needs a new Array to start at zero.
    EXPECT_EQ(HHCALC(H, C2), 15.0F + 100.0F + 600.0F);
    Array<float, 13> C3;
    C3(7) = 1.0F;
    C3(8) = 10.0F;
    C3(9) = 100.0F;
    EXPECT_EQ(HHCALC(H, C3), 4.0F + 90.0F + 2500.0F);
}
