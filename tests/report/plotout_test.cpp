// The plot file: title, header and one line per point against a file written
// out by hand; corrected angles, points left out, values that round to zero,
// values too wide; a plot file that cannot be opened.
#include <gtest/gtest.h>

#include <string>

#include "report/plotout.h"
#include "textio/layout.h"
#include "testutil.h"
#include "textio/units.h"

using namespace korvan;
using korvan_test::capture;
using korvan_test::fixture;
using korvan_test::lines_of;
using korvan_test::read_file;
using korvan_test::scratch_dir;

namespace {

struct Pattern {
    Array<float, 10> T;
    Array<float, 10000> OBS, CALC, BAC, THE;
    Array<int32_t, 10000> MIT;
    int32_t IZAHL = 0;

    void point(float the, float obs, float calc, float bac, int32_t mit) {
        ++IZAHL;
        THE(IZAHL) = the;
        OBS(IZAHL) = obs;
        CALC(IZAHL) = calc;
        BAC(IZAHL) = bac;
        MIT(IZAHL) = mit;
    }
    korvan_test::Outcome write(const std::string& file, float STEP = 0.02F, float TEMP = 295.15F) {
        const Text<80> PLOTFILE(file);
        const Text<70> TITEL("Plot of a test pattern");
        return capture([&] { PLOTOUT(3, PLOTFILE, TITEL, STEP, TEMP, T, OBS, CALC, BAC, THE, MIT, IZAHL, 10000); });
    }
};

Pattern five_points() {
    Pattern p;
    p.T(1) = 0.05F;
    p.T(2) = 0.001F;
    p.T(3) = -2.0E-5F;
    p.T(4) = 1000.0F;  // a background coefficient: never part of the angle
    p.point(10.0F, 250.0F, 240.4F, 100.0F, 1);
    p.point(10.02F, 300.0F, 300.3F, 0.2F, 0);     // difference and background round to zero
    p.point(10.04F, 250.0F, 999.0F, 77.0F, -1);   // left out of the refinement
    p.point(10.06F, 1.0E12F, 0.5F, 12.0F, 1);     // too wide for its field
    p.point(10.08F, -3.7F, 2.49F, -0.49F, 1);
    return p;
}

}  // namespace

TEST(Plotout, FivePointsMatchTheWrittenFile) {
    const auto dir = scratch_dir("plotout");
    Pattern p = five_points();
    const auto o = p.write((dir / "five.plt").string());
    EXPECT_FALSE(o.stopped) << o.message;
    EXPECT_EQ(read_file(dir / "five.plt"), read_file(fixture("plot/five_points.plt")));
}

TEST(Plotout, ZeropointAloneShiftsEveryAngle) {
    const auto dir = scratch_dir("plotout_zero");
    Pattern p;
    p.T(1) = 0.05F;
    for (int i = 0; i < 4; ++i) p.point(20.0F + 0.5F * static_cast<float>(i), 100.0F, 90.0F, 10.0F, 1);
    p.write((dir / "z.plt").string());
    const auto lines = lines_of(read_file(dir / "z.plt"));
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines[1], "KOR        20.0500       .0200        21.5500         295.15         4");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[2 + i].substr(0, 12), FMT_F(20.05F + 0.5F * static_cast<float>(i), 12, 4));
}

TEST(Plotout, EveryIntensityFieldReadsBackAsANumber) {
    // Values in (-0.5, 0.5) round to zero: written "0.", never a lone point
    // or "-.".
    for (float v : {0.0F, 0.49F, -0.49F, 0.3F, -0.3F, -0.0F, 1.0E-20F}) {
        const std::string s = plot_intensity(v);
        EXPECT_EQ(s, "          0.") << v;
        EXPECT_EQ(std::stod(s), 0.0) << v;
    }
    for (float v : {0.5F, -0.5F, 7.4F, -1234.6F, 99999999999.0F}) {
        const std::string s = plot_intensity(v);
        EXPECT_EQ(s.size(), 12U);
        EXPECT_EQ(s.back(), '.');
        EXPECT_NEAR(std::stod(s), v, 0.5 + 1e-6 * std::abs(v)) << s;
    }
    // Too large for the fixed form: the exponent form in the same field.
    EXPECT_EQ(plot_intensity(1.0E12F), " .100000E+13");
    EXPECT_EQ(std::stod(plot_intensity(-3.5E13F)), -3.5E13);
}

TEST(Plotout, NoPointsGivesTitleAndHeaderOnly) {
    const auto dir = scratch_dir("plotout_empty");
    Pattern p;
    p.write((dir / "e.plt").string(), 0.0F, 0.0F);
    const auto lines = lines_of(read_file(dir / "e.plt"));
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[1], "KOR          .0000       .0000          .0000            .00         0");
}

TEST(Plotout, AFileThatCannotBeOpenedStopsTheRun) {
    const auto dir = scratch_dir("plotout_fail");
    Pattern p = five_points();
    const auto o = p.write((dir / "no" / "such" / "folder.plt").string());
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.message, " Cannot open plotfile");
    EXPECT_EQ(o.status, 1);
}
