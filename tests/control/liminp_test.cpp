// The capacity line of the INPUT file: found anywhere in the global section,
// not read (with a warning) after the first phase line, given once, and
// every value checked against the classic and the largest capacity before
// anything else is read.
#include <gtest/gtest.h>

#include "control/liminp.h"
#include "testutil.h"

using namespace korvan_test;

namespace {

const std::string HEAD = "TIT> t\nCOD> 3 6 0 0 0 0 0 1 0\nFIT> 10 0.1 1 1 1 1 1 1 1 1\nDAT> x.dat\n";
const std::string GLB = "GLB> 0 0 0 0 0 0 0 0 0 0\n";
const std::string PHS = "PHS> Si P 11 0 0 100\n";
// Built from GLB and PHS, so it has to stay below them: strings at namespace scope in one source
// file are initialised in the order they are defined.
const std::string TAIL = GLB + PHS;

// The table rows fill this by position, so a new or moved field means changing every row. A
// non-empty line must end in a newline, or the GLB line that follows would run on from it.
struct Case {
    const char* what;
    std::string line;       // the LIM line (or other lines) between HEAD and TAIL
    const char* refusal;    // the message's second line; nullptr: read
    // The capacities expected after a successful read. Rows with a refusal put 0 here, and these
    // numbers are not compared for them.
    int32_t points, reflections, parameters, phases;
};

}  // namespace

// Each row becomes a whole INPUT file, HEAD + line + TAIL, which goes through lim_input; the row
// then expects either a stop with an exact message or a silent read with exact capacities.
TEST(CapacityLine, ReadOrRefused) {
    using korvan::limits::IDZ, korvan::limits::IRS, korvan::limits::MSZ, korvan::limits::LPHASE;
    // Two rows fix how large numbers are told apart: 99999999999 does not fit 32 bits but must
    // still be quoted as a number above the limit, while the 22-digit value, past 64 bits too, is
    // reported as not a whole number. The limits themselves are accepted: 10000 1000 500 3 at the
    // low end and 1000000 20000 20000 9 at the high end.
    const Case cases[] = {
        {"absent", "", nullptr, IDZ, IRS, MSZ, LPHASE},
        {"three values", "LIM> 200000 20000 20000\n", nullptr, 200000, 20000, 20000, LPHASE},
        {"four values", "LIM> 100000 5000 5000 9\n", nullptr, 100000, 5000, 5000, 9},
        {"the classic values", "LIM> 10000 1000 500 3\n", nullptr, IDZ, IRS, MSZ, LPHASE},
        {"the largest values", "LIM> 1000000 20000 20000 9\n", nullptr, 1000000, 20000, 20000, 9},
        {"commas and a continuation", "LIM> 30000, 2000, \\\n 1500\n", nullptr, 30000, 2000, 1500, LPHASE},
        {"an empty value", "LIM> 10000,,1000,500\n",
         "Line \"LIM> ...\" holds an empty value between two commas: 10000,,1000,500", 0, 0, 0, 0},
        {"an empty value among blanks", "LIM> 20000, , 2000, 1000\n",
         "Line \"LIM> ...\" holds an empty value between two commas: 20000, , 2000, 1000", 0, 0, 0, 0},
        {"no value", "LIM>\n",
         "Line \"LIM> ...\" wants three or four whole numbers: points, reflections, parameters and, if more than 3, "
         "phases",
         0, 0, 0, 0},
        {"two values", "LIM> 20000 2000\n",
         "Line \"LIM> ...\" wants three or four whole numbers: points, reflections, parameters and, if more than 3, "
         "phases",
         0, 0, 0, 0},
        {"five values", "LIM> 20000 2000 1000 4 1\n",
         "Line \"LIM> ...\" wants three or four whole numbers: points, reflections, parameters and, if more than 3, "
         "phases",
         0, 0, 0, 0},
        {"zero", "LIM> 0 2000 1000\n", "LIM> points: 0 is below 10000, the capacity every run has", 0, 0, 0, 0},
        {"negative", "LIM> 20000 -2000 1000\n", "LIM> reflections: -2000 is below 1000, the capacity every run has", 0, 0, 0, 0},
        {"below classic", "LIM> 20000 2000 499\n", "LIM> parameters: 499 is below 500, the capacity every run has",
         0, 0, 0, 0},
        {"phases below classic", "LIM> 20000 2000 1000 2\n",
         "LIM> phases: 2 is below 3, the capacity every run has", 0, 0, 0, 0},
        {"too many points", "LIM> 1000001 2000 1000\n",
         "LIM> points: 1000001 is above 1000000, the largest capacity supported", 0, 0, 0, 0},
        {"too many reflections", "LIM> 20000 20001 1000\n",
         "LIM> reflections: 20001 is above 20000, the largest capacity supported", 0, 0, 0, 0},
        {"too many parameters", "LIM> 20000 2000 99999999999\n",
         "LIM> parameters: 99999999999 is above 20000, the largest capacity supported", 0, 0, 0, 0},
        {"too many phases", "LIM> 20000 2000 1000 10\n", "LIM> phases: 10 is above 9, the largest capacity supported",
         0, 0, 0, 0},
        {"plus sign", "LIM> +20000 2000 1000\n", "LIM> points: \"+20000\" is not a whole number", 0, 0, 0, 0},
        {"word", "LIM> many 2000 1000\n", "LIM> points: \"many\" is not a whole number", 0, 0, 0, 0},
        {"fraction", "LIM> 20000.5 2000 1000\n", "LIM> points: \"20000.5\" is not a whole number", 0, 0, 0, 0},
        {"exponent", "LIM> 2e4 2000 1000\n", "LIM> points: \"2e4\" is not a whole number", 0, 0, 0, 0},
        {"far too long a number", "LIM> 20000 2000 1000000000000000000000\n",
         "LIM> parameters: \"1000000000000000000000\" is not a whole number", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string file = HEAD + c.line + TAIL;
        const std::string path = file_with("lim.inp", file);
        // A new object for each row, so that values read for one row cannot pass for the defaults
        // the next one expects.
        korvan::Capacities cap;
        korvan::Text<80> name(path);
        Outcome o = capture([&] { korvan::lim_input(2, name, cap); });
        if (c.refusal != nullptr) {
            // A failed ASSERT leaves the whole test, so the rows after it do not run; the EXPECT
            // checks let the loop go on. The row's name in the output tells which one failed.
            ASSERT_TRUE(o.stopped) << c.what;
            EXPECT_EQ(o.status, 1) << c.what;
            // The whole screen is compared, the empty first line included. The line number is
            // padded to three places, hence the blanks before the 5, and the two leading blanks of
            // the message are added here, not in the table.
            const std::vector<std::string> want = {"", "  Error in INPUT file at line   5:", std::string("  ") + c.refusal,
                                                   "Stop - Program terminated."};
            EXPECT_EQ(o.lines, want) << c.what;
            continue;
        }
        ASSERT_FALSE(o.stopped) << c.what << "\n" << o.screen;
        // An accepted line, or none at all, prints nothing.
        EXPECT_EQ(o.screen, "") << c.what;
        EXPECT_EQ(cap.IDZ, c.points) << c.what;
        EXPECT_EQ(cap.IRS, c.reflections) << c.what;
        EXPECT_EQ(cap.MSZ, c.parameters) << c.what;
        EXPECT_EQ(cap.LPHASE, c.phases) << c.what;
        // The flag follows the presence of the line, not its values: the row with the classic
        // values expects it set although all four capacities equal the defaults.
        EXPECT_EQ(cap.raised, !c.line.empty()) << c.what;
        // The cycle table: the rows of a cycle of every parameter.
        EXPECT_EQ(cap.MAPA, cap.raised ? 3 * c.parameters + 10 : korvan::limits::MAPA) << c.what;
    }
}

// A LIM line after the first PHS line is not read and the run says so; a
// second one in the global section is refused, naming both lines.
TEST(CapacityLine, OutOfPlaceOrTwice) {
    using korvan::limits::IDZ;
    const std::string warning_at_7 = "  WARNING: the line \"LIM> ...\" at line   7 stands after the first PHS line: it is"
                                     " not read.";
    const std::string belongs = "  A LIM line belongs to the global section, before the first PHS line.";
    {
        korvan::Capacities cap;
        korvan::Text<80> name(file_with("lim.inp", HEAD + TAIL + "LIM> 20000 2000 1000\n"));
        Outcome o = capture([&] { korvan::lim_input(2, name, cap); });
        ASSERT_FALSE(o.stopped) << o.screen;
        EXPECT_EQ(o.lines, (std::vector<std::string>{"", warning_at_7, belongs}));
        // The late line asked for 20000 points; the default capacity and the unset flag show that
        // none of it was taken over.
        EXPECT_EQ(cap.IDZ, IDZ);
        EXPECT_FALSE(cap.raised);
    }
    {
        // The one in the global section is read, the later one named.
        korvan::Capacities cap;
        korvan::Text<80> name(file_with("lim.inp", HEAD + "LIM> 20000 2000 1000\n" + GLB + PHS + "LIM> 30000 2000 1000\n"));
        Outcome o = capture([&] { korvan::lim_input(2, name, cap); });
        ASSERT_FALSE(o.stopped) << o.screen;
        EXPECT_EQ(o.lines, (std::vector<std::string>{"", "  WARNING: the line \"LIM> ...\" at line   8 stands after the"
                                                     " first PHS line: it is not read.", belongs}));
        EXPECT_EQ(cap.IDZ, 20000);
    }
    {
        korvan::Capacities cap;
        korvan::Text<80> name(file_with("lim.inp", HEAD + "LIM> 20000 2000 1000\n" + GLB + "LIM> 30000 2000 1000\n" + PHS));
        Outcome o = capture([&] { korvan::lim_input(2, name, cap); });
        ASSERT_TRUE(o.stopped);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.lines, (std::vector<std::string>{"", "  Error in INPUT file at line   7:",
                                                     "  A second line \"LIM> ...\": the capacities are given once (the"
                                                     " first line is line 5)",
                                                     "Stop - Program terminated."}));
    }
}

// With default capacities the phase count is left out; once LPHASE is 4 it is written as a fourth
// value. The points come from the argument, the other numbers from the capacities passed in.
TEST(CapacityLine, TheLineThatHoldsThePoints) {
    korvan::Capacities cap;
    EXPECT_EQ(korvan::lim_line(123456, cap), "LIM> 123456 1000 500");
    cap.IRS = 3000;
    cap.MSZ = 3100;
    cap.LPHASE = 4;
    EXPECT_EQ(korvan::lim_line(20000, cap), "LIM> 20000 3000 3100 4");
}
