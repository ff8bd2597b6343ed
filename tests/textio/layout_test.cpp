/*
 * Runs layout strings such as "2X, A, I4" against short lists of values and compares the result
 * text for text. In the writing tests the items go in order into the value fields, and the lines
 * come back as a list, so line counts are checked along with blanks and columns. The reading tests
 * go the other way: they hand over variables to fill, then check both the returned status and what
 * the variables hold. Starting values there matter, since they tell a stored zero from a variable
 * left alone.
 */
#include <gtest/gtest.h>

#include "textio/layout.h"
#include "textio/units.h"

using namespace korvan;

// The slash opens the group, so its first pass ends a line that is still empty: 8 passes give 1 +
// 8 = 9 lines. 10000 fills all of I5, which is why no blank follows the "c".
TEST(Layout, RepeatedGroupWithSixteenItems) {
    auto l = FORMAT_LINES("8(/, 2X, A, I5)", {"Maximum number of phases                : ", int32_t{3},
                                              "b", int32_t{1000}, "c", int32_t{10000}, "d", int32_t{100},
                                              "e", int32_t{30}, "f", int32_t{500}, "g", int32_t{6}, "h",
                                              int32_t{5000}});
    ASSERT_EQ(l.size(), 9U);
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[1], "  Maximum number of phases                :     3");
    EXPECT_EQ(l[3], "  c10000");
    EXPECT_EQ(l[8], "  h 5000");
}

// Literals after the last item are still written, up to the next field that needs a value. Here '
// end' comes out, the second I3 finds no item, and ' more' is never reached.
TEST(Layout, StopsAtTheFirstValueFieldWithoutAnItem) {
    auto l = FORMAT_LINES("I3, ' end', I3, ' more'", {int32_t{1}});
    ASSERT_EQ(l.size(), 1U);
    EXPECT_EQ(l[0], "  1 end");
}

// When items remain at the end of the layout, a new line starts and the last group is used again
// with its repeat count. After x, 1 and 2, the values 3 and 4 fill 2(I3), then 5 starts a third
// line; the leading A is not used again.
TEST(Layout, ReversionToTheLastTopLevelGroup) {
    auto l = FORMAT_LINES("A, 2(I3)", {"x", int32_t{1}, int32_t{2}, int32_t{3}, int32_t{4}, int32_t{5}});
    ASSERT_EQ(l.size(), 3U);
    EXPECT_EQ(l[0], "x  1  2");
    EXPECT_EQ(l[1], "  3  4");
    EXPECT_EQ(l[2], "  5");
}

// With no group to return to, the whole layout starts again, so the 2X indents the second line
// too.
TEST(Layout, ReversionToTheStartWithoutAGroup) {
    auto l = FORMAT_LINES("2X, 3I4", {int32_t{1}, int32_t{2}, int32_t{3}, int32_t{4}});
    ASSERT_EQ(l.size(), 2U);
    EXPECT_EQ(l[0], "     1   2   3");
    EXPECT_EQ(l[1], "     4");
}

TEST(Layout, TrailingSlashGivesAnEmptyLine) {
    auto l = FORMAT_LINES("2X, A, I4, /", {"Number of reflections = ", int32_t{12}});
    ASSERT_EQ(l.size(), 2U);
    EXPECT_EQ(l[0], "  Number of reflections =   12");
    EXPECT_EQ(l[1], "");
    // Lines are the slashes met plus one: one at the start, one in each of two passes and one at
    // the end make 5.
    l = FORMAT_LINES("/, 2(/, 2X, A), /", {"Coding of variables:", "===================="});
    ASSERT_EQ(l.size(), 5U);
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "  Coding of variables:");
    EXPECT_EQ(l[4], "");
}

TEST(Layout, TextFields) {
    EXPECT_EQ(FORMAT_LINES("A", {Text<6>("ab")})[0], "ab    ");        // declared length
    EXPECT_EQ(FORMAT_LINES("A4", {"ab"})[0], "  ab");                  // right-aligned
    EXPECT_EQ(FORMAT_LINES("A2", {"abcd"})[0], "ab");                  // first characters
    EXPECT_EQ(FORMAT_LINES("'it''s', 1X, \"q\"", {})[0], "it's q");    // literals
    EXPECT_EQ(FORMAT_LINES("2X, A, I2, 2A", {"Phase ", int32_t{1}, ": ", "Quar"})[0], "  Phase  1: Quar");
}

TEST(Layout, RepeatedNumberFields) {
    EXPECT_EQ(FORMAT_LINES("3F8.4", {1.0F, 2.0F, 3.0F})[0], "  1.0000  2.0000  3.0000");
    EXPECT_EQ(FORMAT_LINES("A, 3(F9.5, 1X)", {"THE> ", 10.0F, 80.0F, 0.0F})[0],
              "THE>  10.00000  80.00000    .00000");  // a blank move at the end writes nothing
}

TEST(Layout, WriteTextIntoAField) {
    // Columns count from 1 and include both ends: 1 to 2 and 8 to 9 are replaced, and the rest of
    // the text stays.
    Text<9> d("00-000-00");
    WRITE_TEXT(d, 1, 2, "I2.2", {int32_t{7}});
    WRITE_TEXT(d, 8, 9, "I2.2", {int32_t{97}});
    EXPECT_EQ(d.sv(), "07-000-97");
}

TEST(LayoutRead, FixedColumns) {
    // Starting at -1 shows that the blank third field stores 0 instead of leaving its variable
    // alone.
    float a = -1, b = -1, c = -1;
    int32_t i = -1, j = -1;
    EXPECT_EQ(READ_FIELDS("  123  1.5     ", "3F5.2", {a, b, c}), IOS_OK);
    EXPECT_FLOAT_EQ(a, 1.23F);  // implied decimals
    EXPECT_FLOAT_EQ(b, 1.5F);   // a point overrides them
    EXPECT_FLOAT_EQ(c, 0.0F);   // all blank
    EXPECT_EQ(READ_FIELDS(" 1 2 -7", "I4, I3", {i, j}), IOS_OK);  // blanks inside are ignored
    EXPECT_EQ(i, 12);
    EXPECT_EQ(j, -7);
    EXPECT_EQ(READ_FIELDS("1.5E3", "F15.0", {a}), IOS_OK);
    EXPECT_FLOAT_EQ(a, 1500.0F);
    EXPECT_EQ(READ_FIELDS("12", "F15.0", {a}), IOS_OK);
    EXPECT_FLOAT_EQ(a, 12.0F);
    EXPECT_EQ(READ_FIELDS("abc", "F15.0", {a}), IOS_ERR);
    EXPECT_EQ(READ_FIELDS("  1x", "I4", {i}), IOS_ERR);
}

TEST(LayoutRead, TextAndSkips) {
    Text<4> t;
    float x = 0;
    EXPECT_EQ(READ_FIELDS("xxABCD 2.5", "2X, A4, F4.1", {t, x}), IOS_OK);
    EXPECT_EQ(t.sv(), "ABCD");
    EXPECT_FLOAT_EQ(x, 2.5F);
    std::vector<std::string> lines{"  1", "  2"};
    int32_t i = 0, j = 0;
    // The slash moves reading to the next element of the list of lines.
    EXPECT_EQ(READ_FIELDS(lines, "I3, /, I3", {i, j}), IOS_OK);
    EXPECT_EQ(j, 2);
}

TEST(FreeRead, EmptyValuesRepeatsAndSlash) {
    float a = 9, b = 9, c = 9;
    EXPECT_EQ(READ_FREE_TEXT("1, ,3", {a, b, c}), IOS_OK);
    EXPECT_FLOAT_EQ(a, 1.0F);
    EXPECT_FLOAT_EQ(b, 9.0F);
    EXPECT_FLOAT_EQ(c, 3.0F);

    float v[5] = {0, 0, 0, 0, 0};
    // "2*5.5" gives two values and "2*" two empty ones, so v[2] and v[3] are passed over and 1d2,
    // with d as exponent letter, lands in v[4].
    EXPECT_EQ(READ_FREE_TEXT("2*5.5 2* 1d2", {v[0], v[1], v[2], v[3], v[4]}), IOS_OK);
    EXPECT_FLOAT_EQ(v[0], 5.5F);
    EXPECT_FLOAT_EQ(v[1], 5.5F);
    EXPECT_FLOAT_EQ(v[2], 0.0F);
    EXPECT_FLOAT_EQ(v[4], 100.0F);

    a = b = 7;
    // A slash ends the read with success, and b keeps its 7.
    EXPECT_EQ(READ_FREE_TEXT("4 / 5", {a, b}), IOS_OK);
    EXPECT_FLOAT_EQ(a, 4.0F);
    EXPECT_FLOAT_EQ(b, 7.0F);

    a = 1;
    b = 2;
    EXPECT_EQ(READ_FREE_TEXT(",8", {a, b}), IOS_OK);
    EXPECT_FLOAT_EQ(a, 1.0F);
    EXPECT_FLOAT_EQ(b, 8.0F);
}

TEST(FreeRead, TextsIntegersAndErrors) {
    Text<8> t;
    int32_t n = 0;
    float x = 0;
    EXPECT_EQ(READ_FREE_TEXT("'a b' 12 -1.5e-2", {t, n, x}), IOS_OK);
    EXPECT_EQ(t.sv(), "a b     ");
    EXPECT_EQ(n, 12);
    EXPECT_FLOAT_EQ(x, -0.015F);
    EXPECT_EQ(READ_FREE_TEXT("abc", {x}), IOS_ERR);
    EXPECT_EQ(READ_FREE_TEXT("1.5", {n}), IOS_ERR);
    // Input that runs out before the list is filled is an end, unlike the slash above.
    EXPECT_EQ(READ_FREE_TEXT("1", {x, n}), IOS_END);
    EXPECT_EQ(READ_FREE_TEXT("", {x}), IOS_END);
}

// A count wider than its I field takes the blanks beside it, so that the
// columns after it stay; only without blanks does the line grow.  Never
// asterisks.
TEST(Layout, CountsWiderThanTheirFieldTakeTheBlanksBesideThem) {
    struct Case {
        int32_t n;
        const char* before;  // "|", count in 2X, I4, then "|"
        const char* after;   // "|", count in I5, 8X, then "|"
    };
    // The first form has 2 + 4 = 6 columns, so only 1000000 with its 7 digits makes the line grow.
    // The second has 5 + 8 = 13 and holds every count here. A minus sign takes a column as well.
    const Case cases[] = {
        {7, "|     7|", "|    7        |"},
        {9999, "|  9999|", "| 9999        |"},
        {10000, "| 10000|", "|10000        |"},
        {99999, "| 99999|", "|99999        |"},
        {132986, "|132986|", "|132986       |"},
        {1000000, "|1000000|", "|1000000      |"},
        {-20000, "|-20000|", "|-20000       |"},
    };
    for (const Case& c : cases) {
        // The helper returns a piece of layout text made for this count, so it is joined in
        // between the two literals.
        const auto b = FORMAT_LINES("'|', " + count_before(c.n, 2, 4) + ", '|'", {c.n});
        ASSERT_EQ(b.size(), 1U);
        EXPECT_EQ(b[0], c.before) << c.n;
        const auto a = FORMAT_LINES("'|', " + count_after(c.n, 5, 8) + ", '|'", {c.n});
        ASSERT_EQ(a.size(), 1U);
        EXPECT_EQ(a[0], c.after) << c.n;
    }
    // No blanks to take: the field grows.
    EXPECT_EQ(FORMAT_LINES("'=', " + count_before(123456, 0, 4), {123456})[0], "=123456");
    EXPECT_EQ(FORMAT_LINES("'=', " + count_before(12, 0, 4), {12})[0], "=  12");
}
