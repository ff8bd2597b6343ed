#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "control/getinp.h"
#include "testutil.h"
#include "textio/stop.h"
#include "textio/units.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

// Opens a file of the given text on unit 2, with the reader's arrays.
struct Keyfile {
    Array<float, 18> WERTE;
    Array<Text<132>, 18> CHAR;
    int32_t NUM = -1, NN = 0, IST = 1, NLINES = -1;

    fs::path p = korvan_test::scratch_dir("getinp") / "keys.inp";

    explicit Keyfile(const std::string& text) {
        korvan_test::write_file(p, text);
        EXPECT_TRUE(OPEN_READ(2, p.string()));
    }
    ~Keyfile() {
        CLOSE(2);
        fs::remove(p);
    }

    void get(const char* code, const char* ecod = "eee", int32_t mode = 1, int32_t max = 18) {
        IST = mode;
        GETINP(2, code, ecod, WERTE, CHAR, max, NUM, NN, IST, &NLINES);
    }
};

}  // namespace

TEST(Getinp, KeywordsAreExactAndAtColumnOne) {
    Keyfile f(" TIT> blank first\ntit> lower\nTITLE> found\n");
    f.get("TIT", "eee", 0);
    EXPECT_EQ(f.IST, 0);
    EXPECT_EQ(f.NUM, 1);
    EXPECT_EQ(f.CHAR(1).trimmed(), "found");
    EXPECT_EQ(f.NN, 3);
}

TEST(Getinp, TextModeKeepsBlanksAndCommas) {
    Keyfile f("DAT>   my data.dat, x\nDAT> ,, \n");
    f.get("DAT", "eee", 0);
    EXPECT_EQ(f.CHAR(1).trimmed(), "my data.dat, x");
    f.get("DAT", "eee", 0);
    EXPECT_EQ(f.NUM, 0);
    EXPECT_TRUE(f.CHAR(1).blank());
}

TEST(Getinp, ValueModeSplitsOnBlanksAndCommas) {
    Keyfile f("COD> 1,2,,3 4\nTHE> 10 80 0 0 0 word\n");
    f.get("COD");
    ASSERT_EQ(f.NUM, 4);
    for (int k = 1; k <= 4; ++k) EXPECT_FLOAT_EQ(f.WERTE(k), static_cast<float>(k));
    f.get("THE");
    EXPECT_EQ(f.NUM, 6);
    EXPECT_EQ(f.CHAR(6).trimmed(), "word");
    EXPECT_FLOAT_EQ(f.WERTE(6), 0.0F);  // not a number: zero, the text stays
    EXPECT_FLOAT_EQ(f.WERTE(7), 0.0F);
}

TEST(Getinp, ContinuationLines) {
    Keyfile f("MET> 1.0 2.0 3.0 \\\n 90 90 120\nXYZ>\\ignored\n\\ also dropped\nXYZ> a\\b\n");
    f.get("MET");
    ASSERT_EQ(f.NUM, 6);
    EXPECT_FLOAT_EQ(f.WERTE(6), 120.0F);
    EXPECT_EQ(f.NN, 2);
    // A backslash after a letter is an ordinary character; one at column 1 drops its line.
    f.get("XYZ", "eee", 0);
    EXPECT_EQ(f.CHAR(1).trimmed(), "\\ignored");
    f.get("XYZ", "eee", 0);
    EXPECT_EQ(f.CHAR(1).trimmed(), "a\\b");
}

TEST(Getinp, LineStartingWithBackslashContinuesIntoTheNext) {
    Keyfile f("\\ first\nPRO> 5\n");
    f.get("PRO");
    EXPECT_EQ(f.NUM, 1);
    EXPECT_FLOAT_EQ(f.WERTE(1), 5.0F);
    EXPECT_EQ(f.NN, 2);
}

TEST(Getinp, EndOfFileAndEndKeyword) {
    Keyfile f("EXC> 10 20\nrem\nBAC> back.dat\n");
    f.get("EXC", "BAC");
    EXPECT_EQ(f.IST, 1);
    EXPECT_FLOAT_EQ(f.WERTE(2), 20.0F);
    f.get("EXC", "BAC");
    EXPECT_EQ(f.IST, 13);
    EXPECT_EQ(f.NN, 2);  // the pushed-back line is not counted twice
    f.get("BAC", "eee", 0);
    EXPECT_EQ(f.CHAR(1).trimmed(), "back.dat");
    EXPECT_EQ(f.NN, 3);
    f.get("BAC");
    EXPECT_EQ(f.IST, 11);
}

TEST(Getinp, PushedBackContinuedLineComesBackWhole) {
    Keyfile f("BAC> one \\\n two\n");
    f.get("EXC", "BAC");
    EXPECT_EQ(f.IST, 13);
    f.get("BAC", "eee", 0);
    EXPECT_EQ(f.CHAR(1).trimmed(), "one  two");
    EXPECT_EQ(f.NN, 2);
}

TEST(Getinp, MissingSeparatorStops) {
    Keyfile f("x\nCOD 1 2 3\n");
    ScreenCapture cap;
    try {
        f.get("COD");
        FAIL();
    } catch (const StopRun& s) {
        EXPECT_EQ(s.message, "ERROR: \">\" is missing");
    }
    EXPECT_EQ(f.NN, 2);
}

TEST(Getinp, UntaggedReadsAnyLineAndLongLinesAreCut) {
    std::string longline(140, 'a');
    Keyfile f(longline + "\n");
    f.get("   ", "eee", 0);
    EXPECT_EQ(f.NUM, 1);
    EXPECT_EQ(f.CHAR(1).trimmed().size(), 132U);
}

TEST(Getinp, LogicalLineHoldsFiveHundredCharacters) {
    std::string text;
    for (int k = 0; k < 5; ++k) text += std::string(120, '1') + " \\\n";
    text += "2\n";
    Keyfile f("ZZZ> " + text);
    f.get("ZZZ");
    // 126 + 3 x 121 characters come from the first four lines; the fifth adds
    // 11 before the cut at 500, and the line with the 2 is not reached.
    EXPECT_EQ(f.NUM, 5);
    EXPECT_EQ(f.CHAR(5).trimmed().size(), 11U);
    EXPECT_EQ(f.NN, 5);
}

TEST(Getinp, LineFullBeforeItsBackslashStillTakesItsContinuationLine) {
    // 131 + 130 + 130 + 109 characters: the logical line is full just before
    // the fourth line's backslash.  The line that continues it is read and
    // counted, and adds nothing.
    std::string text = "ZZZ> " + std::string(125, 'a') + " \\\n";
    text += std::string(129, 'b') + " \\\n";
    text += std::string(129, 'c') + " \\\n";
    text += std::string(108, 'd') + " \\\n";
    text += "ZZZ> 99\nZZZ> 7\n";
    Keyfile f(text);
    f.get("ZZZ", "eee", 0);
    EXPECT_EQ(f.NN, 5);
    f.get("ZZZ");
    EXPECT_EQ(f.NN, 6);
    ASSERT_EQ(f.NUM, 1);
    EXPECT_FLOAT_EQ(f.WERTE(1), 7.0F);
}

TEST(Getinp, TellsThePhysicalLinesOfTheLogicalLineFound) {
    // The line found ends at NN and spans NLINES physical lines: skipped
    // lines before it are not among them.
    const std::string fill = std::string(131, ' ') + "\\\n";
    Keyfile f("! skipped\nMET> 1 2 \\\n 3 4 \\\n\\ x\n 5 6\n! BAC comment\nBAC> 1\n"
              "WVL> 1 " + std::string(124, ' ') + "\\\n" + fill + fill + std::string(107, ' ') + "\\\nPHS> swallowed\n"
              "THE> 1\n");
    struct Want {
        const char* key;
        int32_t last, lines, num;
    };
    for (const Want& w : {Want{"MET", 5, 4, 6}, Want{"BAC", 7, 1, 1}, Want{"WVL", 12, 5, 1}, Want{"THE", 13, 1, 1}}) {
        SCOPED_TRACE(w.key);
        f.get(w.key);
        EXPECT_EQ(f.IST, 1);
        EXPECT_EQ(f.NN, w.last);
        EXPECT_EQ(f.NLINES, w.lines);
        EXPECT_EQ(f.NUM, w.num);
    }
}

TEST(Writline, DropsTrailingBlanks) {
    ScreenCapture cap;
    WRITLINE(SCREEN, std::string(132, ' '), 132);
    std::string l = "  Data file: abcde" + std::string(114, ' ');
    WRITLINE(SCREEN, l, 132);
    EXPECT_EQ(cap.text(), " \n  Data file: abcde\n");
}

TEST(Getinp, BackslashInColumnOneInsideAContinuedLineContinuesIt) {
    // Inside a continued line a line that begins with a backslash adds
    // nothing and carries the logical line on to the next one: the values
    // after it still belong to the MET line, and a keyword line after it
    // is swallowed into the continued line.
    Keyfile f("MET> 5.1 6.2 \\\n\\ 99 99 dropped\n7.3 90 91 92\nPRO> 1 \\\n\\\nHWB> 5\nHWB> 6\n");
    f.get("MET");
    ASSERT_EQ(f.NUM, 6);
    const float want[6] = {5.1F, 6.2F, 7.3F, 90.0F, 91.0F, 92.0F};
    for (int k = 1; k <= 6; ++k) EXPECT_FLOAT_EQ(f.WERTE(k), want[k - 1]) << k;
    EXPECT_EQ(f.NN, 3);
    f.get("PRO");
    ASSERT_EQ(f.NUM, 3);
    EXPECT_EQ(f.CHAR(2).trimmed(), "HWB>");
    EXPECT_FLOAT_EQ(f.WERTE(3), 5.0F);
    EXPECT_EQ(f.NN, 6);
    f.get("HWB");
    ASSERT_EQ(f.NUM, 1);
    EXPECT_FLOAT_EQ(f.WERTE(1), 6.0F);
    EXPECT_EQ(f.NN, 7);
}
