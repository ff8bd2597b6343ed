// Operator sets of a phase: completion by the inversion, standard order and
// the summary on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/syminp.h"
#include "sym_testutil.h"
#include "testutil.h"
#include "textio/stop.h"
#include "textio/units.h"

using namespace korvan;
using namespace korvan_test;
using symtest::op_texts;

namespace {

// Runs SYMINP on a space-group symbol and checks what it leaves behind: the operators completed by
// the inversion and put in standard order, the class and centring it sets, and the summary it
// prints. A Phase holds the arguments that SYMINP changes, starting from values a successful
// look-up has to replace, and run() also stores the captured screen in it. The operators come back
// as x,y,z texts or as positions in the standard list. Both read NSYM and so make sense only after
// a run. Symbols that stop are passed to SYMINP directly, under a capture that outlives the
// exception.
struct Phase {
    Text<1> INTAUS = "I";
    int32_t LAUE = 5, ICENT = -1, NSYM = -1;
    Array<int32_t, 3, 3, 48> ISM;
    Array<float, 3, 48> TRAN;
    std::vector<std::string> screen;
    std::vector<std::string> ops() { return op_texts(ISM.view(), TRAN.view(), NSYM); }
};

// The screen lines without their trailing blanks.
std::vector<std::string> split_lines(const std::string& t) {
    std::vector<std::string> lines = lines_of(t);
    for (auto& l : lines) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
    }
    return lines;
}

// IMO = 1 asks for completion by the inversion, 0 keeps the listed half. If SYMINP stops, the
// exception leaves before p.screen is assigned and the captured text is lost with cap.
void run(Phase& p, const std::string& symbol, int32_t IMO = 1) {
    Text<60> SPGRP(symbol);
    Text<80> SYMFILE;
    ScreenCapture cap;
    SYMINP(2, SYMFILE, IMO, 0, SPGRP, p.INTAUS, p.LAUE, p.ICENT, p.ISM.view(), p.TRAN.view(), p.NSYM);
    p.screen = split_lines(cap.text());
}

Phase run(const std::string& symbol) {
    Phase p;
    run(p, symbol);
    return p;
}

// Positions of the operators in the standard list.
std::vector<int32_t> positions(Phase& p) {
    std::vector<int32_t> v;
    // from(1, 1, n).as(3, 3) views the rotation of operator n in place. The list searched depends
    // on p.LAUE, so SYMINP must have set the class first. Strictly rising positions then mean
    // sorted and free of duplicates.
    for (int32_t n = 1; n <= p.NSYM; ++n) v.push_back(sym_pos(p.LAUE, p.ISM.from(1, 1, n).as(3, 3)));
    return v;
}

}  // namespace

TEST(SymInp, MonoclinicCompletedAndSorted) {
    Phase p;
    p.TRAN.fill(9.0F);  // left-overs of the caller do not survive
    run(p, "P,1,21/C,1");
    // The table lists two operators with ICE 2. Completion makes 2 * 2 = 4, and ICENT drops to 1
    // because the inverted ones now stand in the list themselves.
    EXPECT_EQ(p.NSYM, 4);
    EXPECT_EQ(p.ICENT, 1);
    EXPECT_EQ(p.INTAUS, "P");
    EXPECT_EQ(p.LAUE, 12);
    // Inverted translations are negated but not brought back into 0..1: y+1/2 becomes -y-1/2, so
    // the last operator reads x,-y-1/2,z-1/2.
    EXPECT_EQ(p.ops(), (std::vector<std::string>{"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y-1/2,z-1/2"}));
    EXPECT_EQ(p.TRAN(1, 1), 0.0F);
    // Column 5 lies beyond NSYM = 4, so this shows that unused columns are cleared too.
    EXPECT_EQ(p.TRAN(1, 5), 0.0F);
    // Operator 3 is the inverted identity. Negating 0.0F gives -0.0F, which compares equal to
    // 0.0F, so only the sign bit can show it.
    EXPECT_FALSE(std::signbit(p.TRAN(1, 3)));  // no negative zero from the inversion
    const std::vector<std::string> screen = {
        "",
        "  Space group: P,1,21/C,1",
        "  Number of symmetry cards =    4",
        "  This space group is centrosymmetric",
        "  Int. Ausl. : P        Laue-group : 2/m (B)",
    };
    // The centrosymmetric line goes by the ICE of the table row, not by ICENT, which is already 1
    // here.
    EXPECT_EQ(p.screen, screen);
}

// This setting has its inversion centre away from the origin, so the table lists all eight
// operators with ICE 1 and nothing is added. The summary therefore says non-centrosymmetric
// although -x+1/2,-y+1/2,-z+1/2 is in the set.
TEST(SymInp, OffOriginCentreStaysAsListed) {
    Phase p = run("P,2/N,2/N,2/N");
    EXPECT_EQ(p.NSYM, 8);
    EXPECT_EQ(p.ICENT, 1);
    EXPECT_EQ(p.ops(), (std::vector<std::string>{"x,y,z", "x,-y,-z", "-x,y,-z", "-x,-y,z", "-x+1/2,-y+1/2,-z+1/2",
                                                  "-x+1/2,y+1/2,z+1/2", "x+1/2,-y+1/2,z+1/2",
                                                  "x+1/2,y+1/2,-z+1/2"}));
    ASSERT_EQ(p.screen.size(), 5U);
    EXPECT_EQ(p.screen[3], "  This space group is non-centrosymmetric");
    EXPECT_EQ(p.screen[4], "  Int. Ausl. : P        Laue-group : m m m");

    // The mark 2 selects the other origin: four listed operators with ICE 2, completed to the same
    // count of eight.
    Phase q = run("P,2/N,2/N,2/N,2");
    EXPECT_EQ(q.NSYM, 8);
    EXPECT_EQ(q.screen[3], "  This space group is centrosymmetric");
}

TEST(SymInp, SortedTranslationsTravelWithTheirRotations) {
    Phase p = run("P,4,21,2");
    // The table has -x,-y,z second and -y+1/2,x+1/2,z third; sorting moves the former to sixth
    // place. Were only the matrices moved, the halves would end up on the wrong rotations.
    EXPECT_EQ(p.ops(), (std::vector<std::string>{"x,y,z", "-y+1/2,x+1/2,z", "y+1/2,-x+1/2,z", "x+1/2,-y+1/2,-z",
                                                  "-x+1/2,y+1/2,-z", "-x,-y,z", "y,x,-z", "-y,-x,-z"}));
    EXPECT_EQ(p.screen[4], "  Int. Ausl. : P        Laue-group : 4/m m m");
}

TEST(SymInp, SymbolOverridesCentringAndLaueClass) {
    Phase p = run("R,3,,,R");
    // The phase starts with INTAUS "I" and LAUE 5, and the symbol replaces both. With the mark R
    // the centring becomes P, with the mark H below it stays R.
    EXPECT_EQ(p.INTAUS, "P");
    EXPECT_EQ(p.LAUE, 13);
    EXPECT_EQ(p.NSYM, 3);
    EXPECT_EQ(p.ops(), (std::vector<std::string>{"x,y,z", "z,x,y", "y,z,x"}));
    EXPECT_EQ(p.screen[3], "  This space group is non-centrosymmetric");
    EXPECT_EQ(p.screen[4], "  Int. Ausl. : P        Laue-group : 3b (R)");

    Phase f = run("F,2/M,3B,");
    EXPECT_EQ(f.INTAUS, "F");
    EXPECT_EQ(f.LAUE, 10);
    // Twelve listed operators with ICE 2 give 24.
    EXPECT_EQ(f.NSYM, 24);
    EXPECT_EQ(f.screen[2], "  Number of symmetry cards =   24");
    EXPECT_EQ(f.screen[4], "  Int. Ausl. : F        Laue-group : m 3");
    auto pos = positions(f);
    for (size_t i = 1; i < pos.size(); ++i) EXPECT_LT(pos[i - 1], pos[i]);

    Phase h = run("R,3B,2/M,,H");
    EXPECT_EQ(h.INTAUS, "R");
    EXPECT_EQ(h.LAUE, 7);
    EXPECT_EQ(h.NSYM, 12);
    EXPECT_EQ(h.screen[4], "  Int. Ausl. : R        Laue-group : 3b m 1");
}

// Without the completion request the listed half stays alone.
TEST(SymInp, NoCompletionUnlessAsked) {
    Phase p;
    run(p, "P,1,21/C,1", 0);
    EXPECT_EQ(p.NSYM, 2);
    // ICENT stays 2, which tells the caller that the inverted operators are still implied and not
    // listed.
    EXPECT_EQ(p.ICENT, 2);
    EXPECT_EQ(p.screen[3], "  This space group is centrosymmetric");
}

TEST(SymInp, UnknownSymbolStops) {
    Phase p;
    ScreenCapture cap;
    Text<60> SPGRP = "P,21/C";
    // Called directly and not through run(), whose own capture would be destroyed by the exception
    // together with the lines checked below.
    EXPECT_THROW(SYMINP(2, "", 1, 0, SPGRP, p.INTAUS, p.LAUE, p.ICENT, p.ISM.view(), p.TRAN.view(), p.NSYM),
                 StopRun);
    auto lines = split_lines(cap.text());
    // Seven lines: a blank one, the symbol, the message, the echoed fields, the pointer to the
    // description, the nearest symbols and the stop line.
    ASSERT_EQ(lines.size(), 7U);
    EXPECT_EQ(lines[1], "  Space group: P,21/C");
    EXPECT_EQ(lines[2], "  This space group is unknown (ORT)");
    EXPECT_EQ(lines[6], "Stop - Program terminated.");
}

// An unknown symbol is followed by the known symbols of the phase's Laue
// class nearest to it, the likeliest first.
TEST(SymInp, UnknownSymbolNamesTheNearestOfItsClass) {
    struct Case {
        const char* symbol;
        int32_t laue;
        const char* first;  // what the user most likely meant
        const char* named;  // a further symbol that must be named
    };
    const Case cases[] = {
        {"R,3B", 6, "R,3B,,,H", "R,3,,,H"},           // the setting mark left out
        {"R-3", 13, "R,3B,,,R", "R,3,,,R"},           // no commas, the bar before its digit
        {"r,-3,,,h", 6, "R,3B,,,H", "P,3B,,"},        // lower case
        {"P21/c", 12, "P,1,21/C,1", "P,1,21/N,1"},
        {"R,3B,2/M,,", 14, "R,3B,2/M,,R", "R,3B,2/C,,R"},
        {"P,4/N,M,M", 5, "P,4,M,M", "P,4,B,M"},         // commas: field by field
        // Short symbols, without commas.
        {"Fm-3m", 11, "F,4/M,3B,2/M", "F,4/M,3B,2/C"},
        {"Fd-3m", 11, "F,41/D,3B,2/M", "F,41/D,3B,2/M,2"},  // both origin choices
        {"I41/amd", 5, "I,41/A,2/M,2/D", "I,41/A,2/M,2/D,2"},
        {"Pnma", 3, "P,21/N,21/M,21/A", "P,21/M,2/M,2/A"},
        {"P63/mmc", 9, "P,63/M,2/M,2/C", "P,63,M,C"},
        {"P-3m1", 7, "P,3B,2/M,1", "P,3,M,1"},
        {"R-3c", 7, "R,3B,2/C,,H", "R,3,C,,H"},
    };
    const std::string pointer = "  Space-group symbols are described in docs/input.md, section \"Space-group symbols\".";
    for (const Case& c : cases) {
        Phase p;
        // The class set by the caller steers the suggestions. Without its mark, R,3B in class 6
        // leads to the H setting, while R,3B,2/M in class 14 leads to the R setting.
        p.LAUE = c.laue;
        ScreenCapture cap;
        Text<60> SPGRP = c.symbol;
        EXPECT_THROW(SYMINP(2, "", 1, 0, SPGRP, p.INTAUS, p.LAUE, p.ICENT, p.ISM.view(), p.TRAN.view(), p.NSYM),
                     StopRun);
        auto lines = split_lines(cap.text());
        ASSERT_EQ(lines.size(), 7U) << c.symbol;
        EXPECT_EQ(lines[4], pointer);
        const std::string& l = lines[5];
        const size_t colon = l.find("nearest to it:");
        ASSERT_NE(colon, std::string::npos) << l;
        // A find() result of 0 means the line begins with this text. The " (" after the number
        // keeps class 1 from matching class 11.
        EXPECT_EQ(l.substr(0, colon).find("  Known symbols of Laue class " + std::to_string(c.laue) + " ("), 0U) << l;
        // "nearest to it:" is 14 characters long, so the stream starts just behind the colon and
        // splits the symbols at blanks.
        std::istringstream named(l.substr(colon + 14));
        std::vector<std::string> symbols;
        std::string s;
        while (named >> s) symbols.push_back(s);
        ASSERT_GE(symbols.size(), 2U) << l;
        EXPECT_LE(symbols.size(), 4U) << l;  // at most four; class 13 has two
        EXPECT_EQ(symbols[0], c.first) << c.symbol;
        EXPECT_NE(std::find(symbols.begin(), symbols.end(), c.named), symbols.end()) << l;
        // Each one named is known and of the phase's class.
        for (const std::string& k : symbols) {
            Phase q;
            ScreenCapture quiet;
            Text<60> K(k);
            // A symbol that is not in the tables would throw StopRun here and fail the test. IMO 0
            // is enough, since only the class is looked at.
            SYMINP(2, "", 0, 0, K, q.INTAUS, q.LAUE, q.ICENT, q.ISM.view(), q.TRAN.view(), q.NSYM);
            EXPECT_EQ(q.LAUE, c.laue) << k;
        }
    }
}

TEST(SymSort, RotationOutsideTheListStops) {
    Array<int32_t, 3, 3, 48> ISM;
    Array<float, 3, 48> TRAN;
    for (int n = 1; n <= 3; ++n)
        for (int i = 1; i <= 3; ++i) ISM(i, i, n) = 1;
    // Row 1, column 2 of the third operator. The first two stay identities, so the message must
    // name element 3, counted from 1.
    ISM(1, 2, 3) = 1;  // x+y,y,z is no operator of either list
    ScreenCapture cap;
    EXPECT_THROW(SYMSORT(11, ISM.view(), TRAN.view(), 3), StopRun);
    EXPECT_EQ(cap.text(), "\n  ERROR: Symmetry element  3 not identified\nStop - Program terminated.\n");
    // x-y,x,z is in the hexagonal list only.
    Array<int32_t, 3, 3> R;
    R(1, 1) = 1;
    R(1, 2) = -1;
    R(2, 1) = 1;
    R(3, 3) = 1;
    // sym_pos counts from 1 and returns 0 for a rotation that is not in the list of the class.
    // Classes 8 and 15 find x-y,x,z at place 4, classes 13 and 2 do not have it.
    EXPECT_EQ(sym_pos(8, R.view()), 4);
    EXPECT_EQ(sym_pos(15, R.view()), 4);
    EXPECT_EQ(sym_pos(13, R.view()), 0);
    EXPECT_EQ(sym_pos(2, R.view()), 0);
}

// Every key of the tables: complete, sorted, and reported as its ICE says.
TEST(SymInp, EveryKeyGivesASortedCompleteSet) {
    std::ifstream in(std::string(KORVAN_TEST_DIR) + "/fixtures/gemmi_settings.txt");
    std::string line;
    int keys = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind, tag, comma;
        int laue = 0, ice = 0, n = 0, nops = 0;
        ls >> kind;
        // Only the key lines matter here; the centring and operator lines that follow each of them
        // are skipped.
        if (kind != "key") continue;
        ls >> tag >> comma >> laue >> ice >> n >> nops;
        SCOPED_TRACE(comma);
        ++keys;
        Phase p;
        ASSERT_NO_THROW(run(p, comma));
        EXPECT_EQ(p.NSYM, nops);
        // n is the number of listed operators and nops the full count, so a row of 12 with ice 2
        // has to end at 24.
        EXPECT_EQ(p.NSYM, n * ice);
        EXPECT_EQ(p.ICENT, 1);
        EXPECT_EQ(p.LAUE, laue);
        auto pos = positions(p);
        for (size_t i = 1; i < pos.size(); ++i) EXPECT_LT(pos[i - 1], pos[i]);
        ASSERT_EQ(p.screen.size(), 5U);
        EXPECT_EQ(p.screen[3], ice == 2 ? "  This space group is centrosymmetric"
                                        : "  This space group is non-centrosymmetric");
    }
    // Guards against a fixture that is missing or cut short: a file that fails to open gives no
    // lines, and the loop would pass without checking anything.
    EXPECT_EQ(keys, 306);
}
