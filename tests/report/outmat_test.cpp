// The CYCLE file: the cycle table in 80 and 132 columns against files
// written out by hand, short last blocks, early and full-length
// refinements, a run without cycles, and numbers that do not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "report/outmat.h"
#include "testutil.h"
#include "textio/stop.h"
#include "textio/units.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

const std::string FIX = std::string(KORVAN_TEST_DIR) + "/fixtures/cycle/";

// A cycle table as the close-out records it: for parameter p (from 1) in
// cycle c the value p + c/10, the shift -c/100 and the deviation p/1000;
// agreement row j (1 to 5, twice) holds 10 j + c.
struct Table {
    std::unique_ptr<Array<float, 5000, 500>> OUT = std::make_unique<Array<float, 5000, 500>>();
    Array<Text<7>, 5000> PARAM;
    int32_t IOUT = 0;

    Table(const std::vector<std::string>& names, int32_t cycles) {
        for (size_t p = 0; p < names.size(); ++p) {
            PARAM(++IOUT) = names[p];
            PARAM(++IOUT) = "Delt   ";
            PARAM(++IOUT) = "Stdd   ";
            for (int32_t c = 1; c <= cycles; ++c) {
                (*OUT)(IOUT - 2, c) = static_cast<float>(p + 1) + static_cast<float>(c) / 10.0F;
                (*OUT)(IOUT - 1, c) = -static_cast<float>(c) / 100.0F;
                (*OUT)(IOUT, c) = static_cast<float>(p + 1) / 1000.0F;
            }
        }
        const char* agr[5] = {"Rp", "Rwp", "Rexp", "Gof", "Nsig"};
        for (int k = 0; k < 2; ++k) {
            for (int j = 1; j <= 5; ++j) {
                PARAM(++IOUT) = agr[j - 1];
                for (int32_t c = 1; c <= cycles; ++c) (*OUT)(IOUT, c) = static_cast<float>(10 * j + c);
            }
        }
    }

    // Writes the CYCLE file and returns its text.
    std::string write(const fs::path& file, int32_t ICYCLE, int32_t ISP, int32_t MCYCLE) {
        const Text<70> TITEL("Test title");
        EXPECT_TRUE(OPEN_REPLACE(4, file.string()));
        OUTMAT(4, ICYCLE, 1, ISP, MCYCLE, 5000, 500, 1, V1<const Text<70>>(&TITEL, {1}, 1), PARAM, *OUT, IOUT);
        EXPECT_TRUE(CLOSE(4));
        return korvan_test::read_file(file);
    }
};

// The text with its first line (date and time) checked and replaced by the
// placeholder of the expected files.
std::string undated(const std::string& text) {
    const size_t nl = text.find('\n');
    const std::string first = text.substr(0, nl);
    EXPECT_TRUE(std::regex_match(first, std::regex(" [0-3][0-9]-[A-Z][a-z]{2}-[0-9]{2}    [0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << first;
    return " <date and time>" + text.substr(nl);
}

fs::path scratch() {
    static const fs::path d = korvan_test::scratch_dir("outmat");
    return d;
}

}  // namespace

TEST(Outmat, EightyColumnsOddCountEndsWithALoneParameterAndForcedTermination) {
    Table t({"Zero   ", "  A    ", "I  12  "}, 2);
    EXPECT_EQ(undated(t.write(scratch() / "odd.cyc", 2, 0, 5)), korvan_test::read_file(FIX + "w80_odd_converged.cyc"));
}

TEST(Outmat, EightyColumnsEvenCountRunToTheLastCycle) {
    Table t({"Zero   ", "I   1  "}, 3);
    EXPECT_EQ(undated(t.write(scratch() / "even.cyc", 3, 0, 3)), korvan_test::read_file(FIX + "w80_even_all_cycles.cyc"));
}

TEST(Outmat, HundredThirtyTwoColumnsFiveParametersInABlockOfFourAndOne) {
    Table t({"Zero   ", "  A    ", "  B    ", "  C    ", "I   1  "}, 2);
    EXPECT_EQ(undated(t.write(scratch() / "w132.cyc", 2, 1, 2)), korvan_test::read_file(FIX + "w132_five_all_cycles.cyc"));
}

TEST(Outmat, HundredThirtyTwoColumnsFullBlocksHaveNoOpenEnd) {
    for (int n : {4, 8}) {
        std::vector<std::string> names;
        for (int i = 1; i <= n; ++i) names.push_back("  P" + std::to_string(i));
        Table t(names, 1);
        const std::string text = t.write(scratch() / "full.cyc", 1, 7, 1);
        int first_lines = 0;
        for (size_t at = text.find("\n  1 |"); at != std::string::npos; at = text.find("\n  1 |", at + 1)) ++first_lines;
        EXPECT_EQ(first_lines, n / 4 + 2) << text;  // the parameter blocks and the two agreement blocks
        EXPECT_EQ(text.find("|\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Forced termination"), std::string::npos);
    }
}

TEST(Outmat, NoCycleRecordedSaysSoAndHasNoNegativeCount) {
    // MCYCLE = 0: the table is empty, (IOUT - 10) / 3 would be negative.
    Table t({}, 0);
    t.IOUT = 0;
    EXPECT_EQ(undated(t.write(scratch() / "none.cyc", 0, 0, 0)), korvan_test::read_file(FIX + "no_cycle.cyc"));
}

// A number too wide for its field takes the exponent form of its width; a
// value that is no number cannot be written at all: the run stops naming
// it, its field, its line and the file, and the old file stays as it was.
TEST(Outmat, NonNumbersStopTheRunAndNumbersTooWideTakeTheExponentForm) {
    Table wide({"Zero   "}, 1);
    (*wide.OUT)(3, 1) = 12345.0F;
    const std::string text = wide.write(scratch() / "wide.cyc", 1, 0, 1);
    EXPECT_NE(text.find("\n  1 |   1.10000  -.01000 .123E+05 |\n"), std::string::npos) << text;
    // The row's line in the file.
    const size_t row = text.find("\n  1 |");
    ASSERT_NE(row, std::string::npos);
    const long line = std::count(text.begin(), text.begin() + static_cast<long>(row), '\n') + 2;

    struct Case {
        int32_t r;
        float v;
        const char* value;
        const char* field;
    };
    for (const Case& c : {Case{1, std::numeric_limits<float>::quiet_NaN(), "NaN", "F10.5"},
                          Case{2, std::numeric_limits<float>::infinity(), "Infinity", "F9.5"},
                          Case{3, -std::numeric_limits<float>::infinity(), "-Infinity", "F9.5"}}) {
        SCOPED_TRACE(c.value);
        Table t({"Zero   "}, 1);
        (*t.OUT)(c.r, 1) = c.v;
        const fs::path file = scratch() / "stars.cyc";
        std::ofstream(file) << "the old CYCLE file\n";
        ASSERT_TRUE(OPEN_REPLACE(4, file.string()));
        const Text<70> TITEL("Test title");
        std::string message;
        try {
            ScreenCapture cap;
            OUTMAT(4, 1, 1, 0, 1, 5000, 500, 1, V1<const Text<70>>(&TITEL, {1}, 1), t.PARAM, *t.OUT, t.IOUT);
        } catch (const StopRun& s) {
            message = s.message;
        }
        ABANDON(4);
        EXPECT_EQ(message, std::string(" Error: ") + c.value + " cannot be written in its field " + c.field + " in line " +
                               std::to_string(line) + " of file " + file.string());
        EXPECT_EQ(korvan_test::read_file(file), "the old CYCLE file\n");
    }
}

TEST(Outmat, ACycleNumberAboveNinetyNineTakesTheBlankBeforeIt) {
    Table t({"Zero   "}, 100);
    const std::string text = t.write(scratch() / "c100.cyc", 100, 0, 100);
    EXPECT_NE(text.find("\n 99 |"), std::string::npos);
    EXPECT_NE(text.find("\n100 |  11.00000 -1.00000   .00100 |\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n100 |   110.00000"), std::string::npos) << text;
    EXPECT_EQ(text.find('*'), std::string::npos) << text;
}
