// Symbol analysis: splitting, look-up, decoding of the packed operators.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "crystal/symint.h"
#include "sym_testutil.h"
#include "testutil.h"
#include "textio/stop.h"
#include "textio/units.h"

using namespace korvan;
using namespace korvan_test;
using symtest::op_texts;

namespace {

// Follows a symbol through its analysis: SYMMK splits it into fields, ENTCOD unpacks an operator
// code into small integers, MATRIX turns those into a rotation, and SYMINT does the whole look-up.
// Each step is tested by itself and then through SYMINT. Result collects what SYMINT returns; its
// -1 defaults make ops() empty if NSYM is never set. Operators appear here in table order and
// without the inverted half, so a centrosymmetric group shows ICENT 2 and half its operators.
struct Result {
    Text<1> CZENT;
    int32_t NL = -1, ICENT = -1, NSYM = -1;
    Array<int32_t, 3, 3, 48> ISM;
    Array<float, 3, 48> TRAN;
    std::vector<std::string> ops() { return op_texts(ISM.view(), TRAN.view(), NSYM); }
};

Result analyse(const std::string& symbol) {
    Result r;
    // An unknown symbol leaves here as a StopRun exception, which fails a test that did not expect
    // it.
    SYMINT(symbol, r.CZENT, r.NL, r.ICENT, r.ISM.view(), r.TRAN.view(), r.NSYM);
    return r;
}

// Runs the analysis expecting a stop; returns the screen lines.
std::vector<std::string> analyse_stops(const std::string& symbol) {
    Result r;
    // The lambda fills r by reference, but after a stop only the outcome counts.
    Outcome o = capture([&] { SYMINT(symbol, r.CZENT, r.NL, r.ICENT, r.ISM.view(), r.TRAN.view(), r.NSYM); });
    if (o.stopped) {
        EXPECT_EQ(o.message, "Stop - Program terminated.");
    }
    // A non-fatal check, so the lines are still returned and callers should check their number
    // before indexing them.
    EXPECT_TRUE(o.stopped) << symbol;
    return o.lines;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// ops is compared as an ordered list, so the order of the table row is part of the expectation.
// With ice 2 it holds only the listed half.
struct Telling {
    const char* symbol;
    const char* czent;
    int32_t laue, ice;
    std::vector<std::string> ops;
};

}  // namespace

// The rows whose codes are spelled out field by field decode exactly so.
TEST(SymInt, TellingRowsDecode) {
    // Screw translations can be checked by hand. In P,61,, the sixfold x-y,x,z carries z+1/6, and
    // applying it twice gives -y,x-y,z with 2/6 = 1/3, as listed.
    const std::vector<Telling> cases = {
        {"P,1,21/C,1", "P", 12, 2, {"x,y,z", "-x,y+1/2,-z+1/2"}},
        {"P,2/N,2/N,2/N", "P", 3, 1,
         {"x,y,z", "-x,-y,z", "-x,y,-z", "x,-y,-z", "-x+1/2,-y+1/2,-z+1/2", "x+1/2,y+1/2,-z+1/2",
          "x+1/2,-y+1/2,z+1/2", "-x+1/2,y+1/2,z+1/2"}},
        {"P,2/N,2/N,2/N,2", "P", 3, 2, {"x,y,z", "-x+1/2,-y+1/2,z", "-x+1/2,y,-z+1/2", "x,-y+1/2,-z+1/2"}},
        {"P,61,,", "P", 8, 1,
         {"x,y,z", "-y,x-y,z+1/3", "-x+y,-x,z+2/3", "-x,-y,z+1/2", "y,-x+y,z+5/6", "x-y,x,z+1/6"}},
        {"R,3,,,R", "P", 13, 1, {"x,y,z", "z,x,y", "y,z,x"}},
        {"P,4,21,2", "P", 5, 1,
         {"x,y,z", "-x,-y,z", "-y+1/2,x+1/2,z", "y+1/2,-x+1/2,z", "-x+1/2,y+1/2,-z", "x+1/2,-y+1/2,-z",
          "y,x,-z", "-y,-x,-z"}},
        {"R,3B,2/M,,R", "P", 14, 2, {"x,y,z", "z,x,y", "y,z,x", "-y,-x,-z", "-x,-z,-y", "-z,-y,-x"}},
        {"R,3B,2/M,,H", "R", 7, 2,
         {"x,y,z", "-y,x-y,z", "-x+y,-x,z", "y,x,-z", "x-y,-y,-z", "-x,-x+y,-z"}},
        {"P,1,2/M,1", "P", 12, 2, {"x,y,z", "-x,y,-z"}},
        {"P,1,1,2/M", "P", 2, 2, {"x,y,z", "-x,-y,z"}},
    };
    for (const auto& c : cases) {
        Result r = analyse(c.symbol);
        EXPECT_EQ(r.CZENT.sv(), c.czent) << c.symbol;
        EXPECT_EQ(r.NL, c.laue) << c.symbol;
        EXPECT_EQ(r.ICENT, c.ice) << c.symbol;
        EXPECT_EQ(r.ops(), c.ops) << c.symbol;
    }
}

// The fields of the first code of P 1 21/c 1: Laue class, ICE and rotation.
TEST(SymInt, EntcodFields) {
    // The leading 0 makes this an octal literal, one digit per small field. From the left, 14 is
    // Laue class 12 and 2 is ICE. The digits 4,5,6,7 less 4 give LL = 0,1,2,3, and the zeros mean
    // no translation.
    int32_t ICODE = 014245670000, LAUE = 0, ICE = 0, NNENN = -1;
    std::array<int32_t, 4> LL{};
    Array<int32_t, 3> NITR;
    ENTCOD(1, ICODE, LAUE, ICE, NNENN, LL, NITR.view());
    EXPECT_EQ(LAUE, 12);
    EXPECT_EQ(ICE, 2);
    EXPECT_EQ(LL, (std::array<int32_t, 4>{0, 1, 2, 3}));
    EXPECT_EQ(NNENN, 0);

    // A later code leaves the Laue class and ICE alone.
    ICODE = 062473001;
    // Values no code could deliver, so any write to them by the second call would show.
    LAUE = 99;
    ICE = 98;
    ENTCOD(2, ICODE, LAUE, ICE, NNENN, LL, NITR.view());
    EXPECT_EQ(LAUE, 99);
    EXPECT_EQ(ICE, 98);
    // Octal digits 6,2,4,7 less 4 give 2,-2,0,3. The next digit, 3, is the denominator NNENN and
    // the last three, 0,0,1, are the numerators. Together this is -y,x-y,z+1/3.
    EXPECT_EQ(LL, (std::array<int32_t, 4>{2, -2, 0, 3}));
    EXPECT_EQ(NNENN, 3);
    EXPECT_EQ(NITR(1), 0);
    EXPECT_EQ(NITR(2), 0);
    EXPECT_EQ(NITR(3), 1);
}

TEST(SymInt, MatrixRowPatterns) {
    struct C {
        std::array<int32_t, 4> kk;
        int32_t m[3][3];
    };
    // KK(1) to KK(3) give for each row the column of its single entry, with the sign of that
    // entry: -2 in row 1 is -y. The leading KK(0) names the row that has two entries instead, x-y
    // when positive and -x+y when negative, and that row's own KK is ignored. With KK(0) = 0 no
    // row is special, and a zero KK leaves its row empty.
    const C cases[] = {
        {{0, 1, 2, 3}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {{0, -2, 3, -1}, {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}}},
        {{1, 3, 1, 3}, {{1, -1, 0}, {1, 0, 0}, {0, 0, 1}}},     // x-y,x,z: KK(1) unused
        {{-1, 0, -1, 3}, {{-1, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},  // -x+y,-x,z
        {{2, -2, 2, 3}, {{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}},   // -y,x-y,z: KK(2) unused
        {{-2, 1, 0, -3}, {{1, 0, 0}, {-1, 1, 0}, {0, 0, -1}}},  // x,-x+y,-z
        {{0, 0, 0, 0}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const auto& c : cases) {
        Array<int32_t, 3, 3> IMAT;
        MATRIX(c.kk, IMAT.view());
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) EXPECT_EQ(IMAT(i, j), c.m[i - 1][j - 1]) << c.kk[0] << c.kk[1];
    }
}

TEST(SymMk, SplitsFields) {
    struct C {
        const char* s;
        const char *cz, *c1, *c2, *c3, *cur;
    };
    // The centring and the mark keep one character, the positions four. Without commas the whole
    // symbol falls into the centring field, so P21/C yields just P.
    const C cases[] = {
        {"P,1,21/C,1", "P", "1", "21/C", "1", ""},
        {"P ,1 , 21/C , 1", "P", "1", "21/C", "1", ""},
        {"R,3B,2/M,,R", "R", "3B", "2/M", "", "R"},
        {"P,2/N,2/N,2/N,2", "P", "2/N", "2/N", "2/N", "2"},
        {"P,21/C", "P", "21/C", "", "", ""},
        {"P21/C", "P", "", "", "", ""},
        {"P,1,21/CXYZ,1Q", "P", "1", "21/C", "1Q", ""},     // fields cut to 4 characters
        {"R,3,,,HXY,Z", "R", "3", "", "", "H"},              // after the fifth comma: ignored
        {",,,,", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        // Declared anew for each case, because SYMMK can leave a position as it was and a value
        // from the case before would show through.
        Text<1> CZENT, CUR;
        Text<4> C1C, C2C, C3C;
        SYMMK(c.s, CZENT, C1C, C2C, C3C, CUR);
        EXPECT_EQ(CZENT, c.cz) << c.s;
        EXPECT_EQ(C1C, c.c1) << c.s;
        EXPECT_EQ(C2C, c.c2) << c.s;
        EXPECT_EQ(C3C, c.c3) << c.s;
        EXPECT_EQ(CUR, c.cur) << c.s;
    }
}

// An empty second field, and an empty third field with four commas, leave
// the position as it was on entry.
TEST(SymMk, EmptyFieldsKeepEntryValues) {
    Text<1> CZENT, CUR = "X";
    Text<4> C1C = "AAAA", C2C = "BBBB", C3C = "CCCC";
    // Four commas with the second and third positions empty: both keep their entry values, so a
    // caller that wants blanks has to clear them beforehand.
    SYMMK("P,4,,,2", CZENT, C1C, C2C, C3C, CUR);
    EXPECT_EQ(C1C, "4");
    EXPECT_EQ(C2C, "BBBB");
    EXPECT_EQ(C3C, "CCCC");
    EXPECT_EQ(CUR, "2");
    C3C = "CCCC";
    SYMMK("P,4,,", CZENT, C1C, C2C, C3C, CUR);  // exactly three commas: the third is set
    EXPECT_EQ(C3C, "");
    // The mark held "2" from the call before; a symbol without a fourth comma clears it.
    EXPECT_EQ(CUR, "");
}

TEST(SymMk, TooManyCommasStop) {
    Text<1> CZENT, CUR;
    Text<4> C1C, C2C, C3C;
    std::string twenty(20, ','), more(21, ',');
    // Runs outside the capture and must not throw. The limit lies between 20 and 21 commas,
    // although only the first five fields are used.
    SYMMK("P" + twenty, CZENT, C1C, C2C, C3C, CUR);  // twenty are allowed
    EXPECT_EQ(CZENT, "P");
    ScreenCapture cap;
    EXPECT_THROW(SYMMK("P" + more, CZENT, C1C, C2C, C3C, CUR), StopRun);
    EXPECT_EQ(cap.text(), "  Too many commas in space group symbol\nStop - Program terminated.\n");
}

// Blanks anywhere are dropped before the split.
TEST(SymInt, BlanksAreDropped) {
    Result a = analyse("P ,1 , 21/C , 1");
    EXPECT_EQ(a.NL, 12);
    EXPECT_EQ(a.ICENT, 2);
    EXPECT_EQ(a.ops(), (std::vector<std::string>{"x,y,z", "-x,y+1/2,-z+1/2"}));
    EXPECT_EQ(analyse("  F , 2/M, 3B ,").NSYM, 12);
}

TEST(SymInt, UnknownSymbolsStopWithTheirTableTag) {
    struct C {
        const char* s;
        const char* tag;
        const char* echo[5];  // centring, three positions, mark as echoed
    };
    // The tag names the table that was searched, which depends on the fields. Comparison is by
    // case, so the lower-case forms of known symbols are unknown too.
    const C cases[] = {
        {"P,21/C", "ORT", {"P", "21/C", "", "", ""}},
        {"P21/C", "ORT", {"P", "", "", "", ""}},
        {"P", "ORT", {"P", "", "", "", ""}},
        {"p,1,21/c,1", "MON", {"p", "1", "21/c", "1", ""}},
        {"p,2/m,2/m,2/m", "ORT", {"p", "2/m", "2/m", "2/m", ""}},
        {"R,3B,2/M,,", "RHO", {"R", "3B", "2/M", "", ""}},
        {"P,3,,,H", "RHO", {"P", "3", "", "", "H"}},
        {"P,1B,1,", "MON", {"P", "1B", "1", "", ""}},
        {"Q,1,,", "TRI", {"Q", "1", "", "", ""}},
        {"I,4,2,M", "TET", {"I", "4", "2", "M", ""}},
        {"R,6,,", "HEX", {"R", "6", "", "", ""}},
        {"P,4,3,1", "KUB", {"P", "4", "3", "1", ""}},
        {"P,2,2,2,2", "ORT", {"P", "2", "2", "2", "2"}},
    };
    // Needs at most four characters: with more, 4 - s.size() wraps round to a huge unsigned count.
    auto pad4 = [](std::string s) { return s + std::string(4 - s.size(), ' '); };
    for (const auto& c : cases) {
        auto lines = analyse_stops(c.s);
        // SYMINT alone prints five lines. The blank line and the echo of the whole symbol come
        // from SYMINP.
        ASSERT_EQ(lines.size(), 5U) << c.s;
        EXPECT_EQ(lines[0], std::string("  This space group is unknown (") + c.tag + ")") << c.s;
        std::string echo = std::string(" ") + (*c.echo[0] ? c.echo[0] : " ") + " " + pad4(c.echo[1]) + " " +
                           pad4(c.echo[2]) + " " + pad4(c.echo[3]) + " " + c.echo[4];
        // Both sides are trimmed, because an empty mark or empty last positions leave blanks at
        // the end of the line.
        EXPECT_EQ(rtrim(lines[1]), rtrim(echo)) << c.s;
        EXPECT_EQ(lines[2], "  Space-group symbols are described in docs/input.md, section \"Space-group symbols\".");
        // Then up to four known symbols of the table searched (the
        // triclinic one has two).
        const std::string head = "  Known symbols nearest to it:";
        ASSERT_EQ(lines[3].rfind(head, 0), 0U) << lines[3];
        std::istringstream named(lines[3].substr(head.size()));
        std::string symbol;
        int n = 0;
        while (named >> symbol) {
            ++n;
            // Looking the suggestion up again proves that it is known; otherwise StopRun would end
            // the test.
            Result r = analyse(symbol);
            EXPECT_GE(r.NSYM, 1) << symbol;
        }
        EXPECT_EQ(n, std::string(c.tag) == "TRI" ? 2 : 4) << lines[3];
        EXPECT_EQ(lines[4], "Stop - Program terminated.");
    }
}

TEST(SymInt, OriginChoices) {
    Result a = analyse("P,2/N,2/N,2/N");
    EXPECT_EQ(a.NSYM, 8);
    EXPECT_EQ(a.ICENT, 1);
    Result b = analyse("P,2/N,2/N,2/N,2");
    // Four listed with ICE 2 and eight with ICE 1 describe equally large groups. The unmarked
    // symbol means the same as the mark 1.
    EXPECT_EQ(b.NSYM, 4);
    EXPECT_EQ(b.ICENT, 2);
    Result c = analyse("P,2/N,2/N,2/N,1");
    EXPECT_EQ(c.NSYM, 8);
    EXPECT_EQ(c.ICENT, 1);
    EXPECT_EQ(c.ops(), a.ops());
    // Monoclinic and hexagonal keys have no mark: any mark is ignored.
    EXPECT_EQ(analyse("P,1,21/C,1,2").ops(), analyse("P,1,21/C,1").ops());
    // Cubic origin choice 2.
    Result d = analyse("F,41/D,3B,2/M,2");
    EXPECT_EQ(d.NSYM, 24);
    EXPECT_EQ(d.ICENT, 2);
    EXPECT_EQ(d.CZENT, "F");
}

TEST(SymInt, CubicByItsSecondPosition) {
    // A first position of 2 or 2/M also begins orthorhombic symbols such as P,2,2,2. The 3 or 3B
    // in second place is what leads to the cubic table.
    Result a = analyse("P,2,3,");
    EXPECT_EQ(a.NSYM, 12);
    EXPECT_EQ(a.NL, 10);
    EXPECT_EQ(a.ICENT, 1);
    Result b = analyse("F,2/M,3B,");
    EXPECT_EQ(b.CZENT, "F");
    EXPECT_EQ(b.NSYM, 12);
    EXPECT_EQ(b.ICENT, 2);
}

TEST(SymInt, RLatticeNeedsItsMark) {
    Result h = analyse("R,3,,,H");
    EXPECT_EQ(h.CZENT, "R");
    EXPECT_EQ(h.NL, 6);
    Result r = analyse("R,3,,,R");
    // With the mark R the group is described on rhombohedral axes, whose cell is primitive, so the
    // centring returned is P and the class changes from 6 to 13.
    EXPECT_EQ(r.CZENT, "P");
    EXPECT_EQ(r.NL, 13);
    analyse_stops("R,3,,");
    // A P lattice of the trigonal table must have no mark.
    analyse_stops("P,3,,,R");
}

// Operators without translation leave their column as the caller set it;
// the others are written.
TEST(SymInt, TranslationColumnsWrittenOnlyWhenPresent) {
    Result r;
    // A caller must clear TRAN before the call: the identity's column and those beyond NSYM keep
    // the 7.
    r.TRAN.fill(7.0F);
    SYMINT("P,1,21/C,1", r.CZENT, r.NL, r.ICENT, r.ISM.view(), r.TRAN.view(), r.NSYM);
    ASSERT_EQ(r.NSYM, 2);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(r.TRAN(i, 1), 7.0F);
    // A column that is written is written whole, including its zero component.
    EXPECT_EQ(r.TRAN(1, 2), 0.0F);
    EXPECT_EQ(r.TRAN(2, 2), 0.5F);
    EXPECT_EQ(r.TRAN(3, 2), 0.5F);
    EXPECT_EQ(r.TRAN(1, 3), 7.0F);
}
