// The Lorentz-polarisation factor of every geometry against values worked
// out from the textbook forms, the 1-degree cut-off and the telling values.
#include <gtest/gtest.h>

#include <cmath>

#include "reflections/lorpol.h"
#include "textio/consts.h"

using namespace korvan;

namespace {

// Worked values (to 7 digits) from the textbook form of each factor, with
// the Lorentz factor written as 1 / (4 sin^2 theta cos theta), the
// polarisation (1 + c cos^2 2theta) / (1 + c) with c = cos^2 of the
// monochromator angle, and the transmission path g = sin(2theta + 45) (the
// reversed geometry: sin(2theta - 45)) with exp(-0.0633 g) / g^2 (film: / g).
struct Worked {
    int geo;
    float thm, tha;
    double at[8];  // at the 2-theta values below
};
const float TWOTHETA[8] = {2.5F, 10.0F, 33.3F, 60.0F, 90.0F, 121.0F, 150.0F, 170.0F};
const Worked WORKED[] = {
    {1, 27.2F, 0.0F, {921.8118, 46.12461, 2.700775, 0.7785544, 0.7550323, 7.617706, 13.97542, 8.989142}},
    {2, 27.2F, 0.0F, {679.6309, 37.78307, 2.64466, 0.7520258, 0.5338885, 1.84289, -3.617105, -5.15596}},
    {3, 28.06F, 0.0F, {525.0197, 32.60111, 2.759023, 0.7755543, 0.3975352, 0.4546217, 0.9219651, 2.852227}},
    {4, 0.9F, 17.686F, {502.2483, 30.77771, 2.221751, 0.3629981, 0.07071068, 0.2194613, 0.7693102, 2.692701}},
    {4, 0.3F, 130.0F, {468.9546, 29.30474, 2.6531, 0.8639574, 0.4949747, 0.5034262, 0.8744224, 2.563833}},
    {5, 0.0F, 0.0F, {525.4574, 33.03724, 3.178467, 1.154701, 0.7071068, 0.670205, 1.035276, 2.890384}},
    {6, 27.2F, 0.0F, {1200.544, 102.7464, 67.86789, 11.34026, 0.7550323, 0.4522126, 0.9285399, 4.035381}},
    {3, 90.0F, 0.0F, {525.4574, 33.03724, 3.178467, 1.154701, 0.7071068, 0.670205, 1.035276, 2.890384}},
};

}  // namespace

TEST(Lorpol, EveryGeometryGivesItsWorkedValues) {
    for (const Worked& w : WORKED) {
        for (int i = 0; i < 8; ++i) {
            const float th = TWOTHETA[i] * 0.008726646F;
            EXPECT_NEAR(LORPOL(w.geo, w.thm, w.tha, th), w.at[i], 2E-5 * std::fabs(w.at[i]))
                << "geometry " << w.geo << " 2-theta " << TWOTHETA[i];
        }
    }
}

TEST(Lorpol, NothingAtOrBelowOneDegree) {
    // Just above: theta = 0.0175 rad (1.0027 degrees), worked as above.
    const double above_worked[] = {1456.471, 1065.288, 816.0933, 789.3391, 816.5349, 1832.344};
    for (int geo = 1; geo <= 6; ++geo) {
        EXPECT_EQ(LORPOL(geo, 27.2F, 0.0F, DEG_RAD), 0.0F) << geo;  // exactly 1 degree
        EXPECT_EQ(LORPOL(geo, 27.2F, 0.0F, 0.01F), 0.0F) << geo;
        EXPECT_EQ(LORPOL(geo, 27.2F, 0.0F, 0.0F), 0.0F) << geo;
        const double want = above_worked[geo - 1];
        EXPECT_NEAR(LORPOL(geo, 27.2F, 0.0F, 0.0175F), want, 2E-5 * want) << geo;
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
