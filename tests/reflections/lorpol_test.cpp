// The Lorentz-polarisation factor of every geometry against the formulas
// worked in double precision, the 1-degree cut-off and the telling values.
#include <gtest/gtest.h>

#include <cmath>

#include "reflections/lorpol.h"
#include "textio/consts.h"

using namespace korvan;

namespace {

double expected(int geo, double thm, double tha, double th) {
    const double c = std::pow(std::cos(thm * M_PI / 180.0), 2);
    const double c22 = std::pow(std::cos(2 * th), 2);
    const double s = 2 * std::sin(2 * th) * std::sin(th);
    switch (geo) {
        case 1: {
            const double g = std::sin(2 * th + M_PI / 4);
            return (1 + c * c22) * std::exp(-0.0633 * g) / (s * (1 + c) * g * g);
        }
        case 2: {
            const double g = std::sin(2 * th + M_PI / 4);
            return (1 + c * c22) * std::exp(-0.0633 * g) / (s * (1 + c) * g);
        }
        case 3: return (1 + c * c22) / (s * (1 + c));
        case 4: return (thm * std::fabs(std::cos(tha * M_PI / 180.0)) * c22 + (1 - thm)) / s;
        case 5: return 1 / s;
        case 6: {
            const double g = std::sin(M_PI - 2 * th + M_PI / 4);
            return (1 + c * c22) * std::exp(-0.0633 * g) / (s * (1 + c) * g * g);
        }
        default: return 0;
    }
}

}  // namespace

TEST(Lorpol, EveryGeometryFollowsItsFormula) {
    struct G { int geo; float thm, tha; };
    const G geos[] = {{1, 27.2F, 0}, {2, 27.2F, 0}, {3, 28.06F, 0}, {4, 0.9F, 17.686F},
                      {4, 0.3F, 130.0F}, {5, 0, 0}, {6, 27.2F, 0}, {3, 90.0F, 0}};
    const float twotheta[] = {2.5F, 10.0F, 33.3F, 60.0F, 90.0F, 121.0F, 150.0F, 170.0F};
    for (const G& g : geos) {
        for (float tt : twotheta) {
            const float th = tt * 0.008726646F;
            const double want = expected(g.geo, g.thm, g.tha, th);
            EXPECT_NEAR(LORPOL(g.geo, g.thm, g.tha, th), want, 2E-5 * std::fabs(want))
                << "geometry " << g.geo << " 2-theta " << tt;
        }
    }
}

TEST(Lorpol, NothingAtOrBelowOneDegree) {
    for (int geo = 1; geo <= 6; ++geo) {
        EXPECT_EQ(LORPOL(geo, 27.2F, 0.0F, DEG_RAD), 0.0F) << geo;  // exactly 1 degree
        EXPECT_EQ(LORPOL(geo, 27.2F, 0.0F, 0.01F), 0.0F) << geo;
        EXPECT_EQ(LORPOL(geo, 27.2F, 0.0F, 0.0F), 0.0F) << geo;
        const float above = 0.0175F;  // 1.0027 degrees
        EXPECT_GT(LORPOL(geo, 27.2F, 0.0F, above), 0.0F) << geo;
        EXPECT_NEAR(LORPOL(geo, 27.2F, 0.0F, above), expected(geo, 27.2, 0.0, above),
                    2E-5 * expected(geo, 27.2, 0.0, above)) << geo;
    }
}

TEST(Lorpol, TellingValues) {
    const float th45 = 45.0F * DEG_RAD;  // 2-theta = 90
    EXPECT_NEAR(LORPOL(5, 0.0F, 0.0F, th45), 0.707107F, 2E-6);
    EXPECT_NEAR(LORPOL(1, 27.2F, 0.0F, th45), 0.75503F, 2E-5);
    // Film: one factor g less than transmission.
    EXPECT_NEAR(LORPOL(2, 27.2F, 0.0F, th45), 0.75503F * 0.707107F, 2E-5);
    // Bragg-Brentano with a 90-degree monochromator is the bare 1 / S.
    const float th = 0.4F;
    EXPECT_NEAR(LORPOL(3, 90.0F, 0.0F, th), LORPOL(5, 0.0F, 0.0F, th), 1E-5 * LORPOL(5, 0.0F, 0.0F, th));
    // At 2-theta 90 the monochromator term drops out but for 1 / (1 + c).
    const double c = std::pow(std::cos(27.2 * M_PI / 180.0), 2);
    EXPECT_NEAR(LORPOL(3, 27.2F, 0.0F, th45), 1.0 / (1.41421356 * (1 + c)), 2E-6);
    // Synchrotron: P = 0 gives 1 / S; P = 1 with the analyser at 0 gives cos^2 2theta / S.
    EXPECT_NEAR(LORPOL(4, 0.0F, 40.0F, th), LORPOL(5, 0.0F, 0.0F, th), 1E-5);
    EXPECT_NEAR(LORPOL(4, 1.0F, 0.0F, th), std::pow(std::cos(0.8), 2) * LORPOL(5, 0.0F, 0.0F, th), 1E-5);
    // The analyser enters as |cos|, not squared.
    EXPECT_NEAR(LORPOL(4, 1.0F, 120.0F, th), 0.5 * std::pow(std::cos(0.8), 2) * LORPOL(5, 0.0F, 0.0F, th), 1E-5);
}
