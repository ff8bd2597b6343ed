#include <gtest/gtest.h>

#include <cmath>

#include "textio/layout.h"
#include "textio/numread.h"

using namespace korvan;

// One case: the value, the field's width and decimals, and the text wanted, blanks included.
struct FCase {
    float v;
    int w, d;
    const char* want;
};

class FixedField : public ::testing::TestWithParam<FCase> {};

TEST_P(FixedField, RoundsHalfAwayOnTheExactValue) {
    const FCase& c = GetParam();
    EXPECT_EQ(FMT_F(c.v, c.w, c.d), c.want) << c.v;
}

// The wanted texts show no zero before the point, and a negative value that rounds to zero keeps
// its sign. 99.96 in F5.1 gains a digit by rounding and just fills its five columns.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedField,
    ::testing::Values(FCase{0.125F, 5, 2, "  .13"},        // exact half: away from zero
                      FCase{-0.125F, 6, 2, "  -.13"},
                      FCase{2.5F, 4, 0, "  3."},
                      FCase{1.0005F, 6, 3, " 1.000"},      // the float lies below the half
                      FCase{9.99995F, 8, 4, " 10.0000"},   // the float lies above it
                      FCase{0.5F, 8, 4, "   .5000"},
                      FCase{-0.5F, 8, 4, "  -.5000"},
                      FCase{0.0F, 8, 4, "   .0000"},
                      FCase{0.00004F, 10, 4, "     .0000"},
                      FCase{-0.00004F, 10, 4, "    -.0000"},
                      FCase{0.00006F, 10, 4, "     .0001"},
                      FCase{123.456F, 8, 2, "  123.46"},
                      FCase{12345.0F, 5, 1, "*****"},      // too narrow
                      FCase{-1.5F, 4, 1, "-1.5"},
                      FCase{99.96F, 5, 1, "100.0"}));

// Written through a layout, a real too large for its F field keeps its value
// and its columns in the exponent form of the same width; only a field too
// narrow for that, and no number, stay asterisks.
TEST(FixedField, TooLargeForTheLayoutTakesTheExponentFormOfItsWidth) {
    // The exponent form has W - 6 digits. -229.5118 needs ten columns in F9.5, so it is written
    // with three digits as -.230E+03. Widths 5 and 6 leave no digit and give asterisks, while
    // 123.45 fills its nine columns exactly and stays fixed.
    const struct {
        float v;
        int w, d;
        const char* want;
    } cases[] = {
        {-229.5118F, 9, 5, "-.230E+03"}, {1234.5F, 9, 5, " .123E+04"}, {-81.25F, 8, 5, "-.81E+02"},
        {1.0E12F, 12, 0, " .100000E+13"}, {-3.4E38F, 9, 2, "-.340E+39"}, {12345.0F, 5, 1, "*****"},
        {12345.0F, 6, 1, "******"},      {123456.0F, 7, 1, " .1E+06"}, {123.45F, 9, 5, "123.45000"},
    };
    // Each case goes through the field function and through a layout, which must agree.
    for (const auto& c : cases) {
        EXPECT_EQ(fmt_f_field(c.v, c.w, c.d), c.want) << c.v << " F" << c.w << "." << c.d;
        const std::string layout = "F" + std::to_string(c.w) + "." + std::to_string(c.d);
        EXPECT_EQ(FORMAT_LINES(layout, {c.v}).at(0), c.want) << layout;
    }
    for (float v : {NAN, INFINITY, -INFINITY}) EXPECT_EQ(FORMAT_LINES("F9.5", {v}).at(0), "*********") << v;
}

// The third argument is the least number of digits, filled with zeros. The sign takes a column
// too, so -100 does not fit in three.
TEST(IntegerField, WidthDigitsAndOverflow) {
    EXPECT_EQ(FMT_I(1000, 3), "***");
    EXPECT_EQ(FMT_I(999, 3), "999");
    EXPECT_EQ(FMT_I(-12, 5), "  -12");
    EXPECT_EQ(FMT_I(5, 2, 2), "05");
    EXPECT_EQ(FMT_I(7, 4, 3), " 007");
    EXPECT_EQ(FMT_I(-100, 3), "***");
}

TEST(ExponentField, PointFirstDigitsAndExponent) {
    EXPECT_EQ(FMT_E(0.75F, 12, 4), "   .7500E+00");
    EXPECT_EQ(FMT_E(-0.75F, 12, 4), "  -.7500E+00");
    EXPECT_EQ(FMT_E(1234.5F, 10, 4), " .1235E+04");   // 1234.5 exactly: half away
    EXPECT_EQ(FMT_E(0.0F, 9, 3), " .000E+00");
    // Four digits of 0.099996 round up to 1000, which moves the exponent from -1 to 0.
    EXPECT_EQ(FMT_E(0.099996F, 10, 4), " .1000E+00");   // rounding carries into the exponent
    EXPECT_EQ(FMT_E(1.5e-20F, 9, 3), " .150E-19");
    EXPECT_EQ(FMT_E(1.0F, 5, 3), "*****");
}

TEST(GeneralField, FixedWhenTheExponentFitsElseExponent) {
    EXPECT_EQ(FMT_G(123.4F, 10, 4), " 123.4    ");
    EXPECT_EQ(FMT_G(0.5F, 10, 4), " .5000    ");
    EXPECT_EQ(FMT_G(1.0F, 10, 4), " 1.000    ");
    // The exponent 4 equals the number of digits, so no decimals are left and the text ends in the
    // point. 12345 has exponent 5 and takes the other form.
    EXPECT_EQ(FMT_G(9999.4F, 10, 4), " 9999.    ");
    EXPECT_EQ(FMT_G(12345.0F, 10, 4), " .1235E+05");
    EXPECT_EQ(FMT_G(0.05F, 10, 4), " .5000E-01");
    EXPECT_EQ(FMT_G(-2.0e-3F, 10, 4), "-.2000E-02");
    EXPECT_EQ(FMT_G(9.99996F, 10, 4), " 10.00    ");  // rounding decides the form
}

TEST(FreeFormatWrite, ColumnsOfNumbersAndTexts) {
    auto l = FORMAT_FREE(std::vector<Item>{"This is KORVAN 1.2 (1996)"});
    ASSERT_EQ(l.size(), 1U);
    EXPECT_EQ(l[0], " This is KORVAN 1.2 (1996)");
    l = FORMAT_FREE(std::vector<Item>{int32_t{5}, 3.5F, 0.25F});
    // An integer takes 12 columns and a real 16. Reals from 1 up to below ten million are written
    // plainly; others, such as 0.25 and zero, get an exponent.
    EXPECT_EQ(l[0], "           5        3.500000    2.500000E-01");
    l = FORMAT_FREE(std::vector<Item>{0.0F, -12345678.0F, true});
    EXPECT_EQ(l[0], "    0.000000E+00   -1.234568E+07 T");
    l = FORMAT_FREE(std::vector<Item>{"A", " ", "B", int32_t{1}});
    // Texts follow each other without a gap; the one blank at the front belongs to the line.
    EXPECT_EQ(l[0], " A B           1");
    // An empty list still gives one line, an empty one.
    EXPECT_EQ(FORMAT_FREE(std::vector<Item>{})[0], "");
}

TEST(FreeFormatWrite, LinesEndBefore80Columns) {
    std::vector<Item> items(7, Item(1.5F));
    auto l = FORMAT_FREE(items);
    ASSERT_EQ(l.size(), 2U);
    // Four reals make 64 columns; the other three go to the second line.
    EXPECT_EQ(l[0].size(), 1U + 15 + 3 * 16);  // a fifth real would reach column 80
    EXPECT_EQ(l[1], "        1.500000        1.500000        1.500000");
}

TEST(ReadableField, AWidthKeepsThreeSignificantDigits) {
    // A synchrotron's U, V, W (1E-05 degrees squared) lost all but one
    // digit to F9.5 in every run's rewritten HWB line; each run then started
    // from widths up to half off.  Values the fixed form shows with 3
    // digits or more stay as they were.
    struct Case {
        float v;
        const char* want;
    };
    const Case cases[] = {
        {1.63e-5F, " .163E-04"}, {-6.37e-6F, "-.637E-05"}, {9.47e-6F, " .947E-05"}, {0.00085F, " .850E-03"},
        {0.000004F, " .400E-05"}, {0.00123F, "   .00123"}, {-0.00098F, "-.980E-03"}, {0.012F, "   .01200"},
        {-0.005F, "  -.00500"},   {0.0F, "   .00000"},   {1.5F, "  1.50000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(fmt_f_significant(c.v, 9, 5), c.want);
        float back = 0.0F;
        ASSERT_TRUE(read_real_field(fmt_f_significant(c.v, 9, 5), 0, back));
        EXPECT_NEAR(back, c.v, std::abs(c.v) * 5e-3F);
    }
}

// A value other than zero must not look like zero: 0.000004 in F9.5 turns to the exponent form,
// while 0.0000051 rounds up to .00001 and stays fixed.
TEST(ReadableField, FixedUnlessItWouldBeAsterisksOrAFalseZero) {
    struct Case {
        float v;
        int w, d;
        const char* want;
    };
    const Case cases[] = {
        {0.000004F, 9, 5, " .400E-05"},        // would be .00000
        {-0.000004F, 9, 5, "-.400E-05"},       // would be -.00000
        {0.0000051F, 9, 5, "   .00001"},       // rounds up to a digit
        {0.0F, 9, 5, "   .00000"},             // zero stays zero
        {0.004F, 9, 2, " .400E-02"},
        {0.006F, 9, 2, "      .01"},
        {12.34F, 9, 2, "    12.34"},
        {1234567.0F, 9, 2, " .123E+07"},       // too large
        {-1234567.0F, 10, 2, "-.1235E+07"},    // the exponent form of the width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(fmt_f_readable(c.v, c.w, c.d), c.want);
        float back = 0.0F;
        ASSERT_TRUE(read_real_field(fmt_f_readable(c.v, c.w, c.d), 0, back));
        // The text must read back as zero exactly when the value is zero.
        EXPECT_EQ(back == 0.0F, c.v == 0.0F);
    }
}
