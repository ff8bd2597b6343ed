#include <gtest/gtest.h>

#include <regex>

#include "driver/korvan12.h"
#include "testutil.h"

using namespace korvan_test;

TEST(Entry, WrongArgumentCountPrintsUsage) {
    auto d = scratch_dir("usage");
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
        RunResult r = run_korvan(d, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, " This is KORVAN 1.2 (1996)\n Usage: korvan filename\n");
    }
}

TEST(Entry, MissingInputFileIsNamedAsTyped) {
    auto d = scratch_dir("missing");
    RunResult r = run_korvan(d, {"no such.inp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, " This is KORVAN 1.2 (1996)\n korvan: cannot open input file no such.inp\n");
}

TEST(Entry, OverlongNameIsRefusedNotCut) {
    auto d = scratch_dir("long");
    std::string name(81, 'x');
    // The first 80 characters name an existing file: a cut name would run it.
    write_file(d / std::string(80, 'x'), "TIT> wrong file\n");
    RunResult r = run_korvan(d, {name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, " This is KORVAN 1.2 (1996)\n korvan: input file name longer than 80 characters: " + name + "\n");
}

TEST(Entry, NameEndingInABlankIsRefusedNotCut) {
    auto d = scratch_dir("blank");
    // Without its trailing blank the name is another existing file, which a
    // run would read and rewrite.
    write_file(d / "a.inp", "TIT> other file\n");
    write_file(d / "a.inp ", "TIT> named file\n");
    RunResult r = run_korvan(d, {"a.inp "});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, " This is KORVAN 1.2 (1996)\n korvan: input file name ends in a blank: \"a.inp \"\n");
    EXPECT_EQ(read_file(d / "a.inp"), "TIT> other file\n");
    EXPECT_FALSE(std::filesystem::exists(d / "a.bak"));
    // An empty name names no file.
    r = run_korvan(d, {""});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, " This is KORVAN 1.2 (1996)\n korvan: cannot open input file \n");
}

TEST(Entry, BannerDateAndLimits) {
    auto d = scratch_dir("banner");
    write_file(d / "empty.inp", "");
    RunResult r = run_korvan(d, {"empty.inp"});
    EXPECT_EQ(r.status, 0);
    auto l = lines_of(r.out);
    ASSERT_GE(l.size(), 26U);
    EXPECT_EQ(l[0], " This is KORVAN 1.2 (1996)");
    EXPECT_EQ(l[1], "");
    for (int k = 2; k <= 14; ++k) {
        EXPECT_EQ(l[k].size(), 63U) << l[k];
        EXPECT_EQ(l[k].substr(0, 2), "  ");
        char edge = (k == 2 || k == 14) ? '+' : '|';
        EXPECT_EQ(l[k][2], edge);
        EXPECT_EQ(l[k][62], edge);
    }
    EXPECT_EQ(l[4], "  |                        K O R V A N                        |");
    EXPECT_EQ(l[6], "  |                   V e r s i o n   1 . 2                   |");
    EXPECT_EQ(l[8], "  |                  Last updated 18 Aug 1997                 |");
    EXPECT_EQ(l[15], "");
    EXPECT_TRUE(std::regex_match(
        l[16], std::regex("  [0-3][0-9]-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-[0-9]{2}    "
                          "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << l[16];
    EXPECT_EQ(l[17], "");
    EXPECT_EQ(l[18], "  Maximum number of phases                :     3");
    EXPECT_EQ(l[19], "  Maximum number of reflections           :  1000");
    EXPECT_EQ(l[20], "  Maximum number of measured data         : 10000");
    EXPECT_EQ(l[21], "  Maximum number background data          :   100");
    EXPECT_EQ(l[22], "  Maximum number of excluded regions      :    30");
    EXPECT_EQ(l[23], "  Maximum number of parameters            :   500");
    EXPECT_EQ(l[24], "  Maximum order of the satellites         :     6");
    EXPECT_EQ(l[25], "  Max. number of parameters in CYCLE file :  5000");
}

TEST(Datum, DateAndTimeTexts) {
    korvan::Text<9> d;
    korvan::Text<8> t;
    korvan::DATUM(d, t);
    EXPECT_TRUE(std::regex_match(std::string(d.sv()), std::regex("[0-3][0-9]-[A-Z][a-z]{2}-[0-9]{2}")));
    EXPECT_TRUE(std::regex_match(std::string(t.sv()), std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")));
}
