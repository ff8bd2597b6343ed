// The built-in space-group tables against gemmi's operator sets of every
// setting (fixtures/gemmi_settings.txt, written by gemmi_oracle.py), and
// against the standard lists of rotations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/daten/symtab.h"
#include "crystal/syminp.h"
#include "crystal/symint.h"
#include "testutil.h"
#include "textio/stop.h"

using namespace korvan;
using namespace korvan_test;

namespace {

// Checks the packed space-group tables against operator sets computed independently by gemmi and
// stored in a fixture. Each key line of the fixture opens a Setting, and the centring and operator
// lines after it fill that same Setting. SYMINT decodes the same symbol, its operators are
// converted to GOp with translations in whole 24ths, and the two sets are matched modulo the
// centring. Further tests read the table rows directly, without SYMINT, and compare the stored
// fixture with a fresh run of its generator.
struct GOp {
    int rot[9];
    int t[3];  // 24ths, 0..23
};

struct Setting {
    std::string tag, comma, name;
    int laue = 0, ice = 0, nlisted = 0;
    // Must contain the zero vector even for a primitive lattice: the matching loop runs over this
    // list, and an empty one would match nothing.
    std::vector<std::array<int, 3>> cens;
    std::vector<GOp> ops;
};

std::string fixture_path() { return fixture("gemmi_settings.txt"); }

std::vector<Setting> read_fixture() {
    std::vector<Setting> all;
    std::ifstream in(fixture_path());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (kind == "key") {
            Setting s;
            int nops = 0, ncen = 0;
            // nops and ncen are read only to reach the name. The lists grow by the lines that
            // follow, not by these counts.
            ls >> s.tag >> s.comma >> s.laue >> s.ice >> s.nlisted >> nops >> ncen >> s.name;
            all.push_back(s);
        } else if (kind == "c") {
            std::array<int, 3> c{};
            ls >> c[0] >> c[1] >> c[2];
            // back() needs an earlier key line; a fixture starting with a "c" or "o" line would be
            // undefined behaviour.
            all.back().cens.push_back(c);
        } else if (kind == "o") {
            GOp o{};
            for (int& v : o.rot) ls >> v;
            for (int& v : o.t) ls >> v;
            all.back().ops.push_back(o);
        }
    }
    // An unreadable file yields an empty list, which is why the callers insist on 306 settings
    // before looping.
    return all;
}

// The remainder of a negative number is negative in C++, hence the second step: -12 gives -12 + 24
// = 12, and 24 gives 0.
int mod24(int v) { return ((v % 24) + 24) % 24; }

const SymTable* table_of(const std::string& tag) {
    for (const SymTable* t : {&TRI_TABLE, &MON_TABLE, &ORT_TABLE, &TET_TABLE, &RHO_TABLE, &HEX_TABLE, &KUB_TABLE})
        if (tag == t->TAG) return t;
    return nullptr;
}

// The key a comma form selects.
std::string key_of(const std::string& comma, int width) {
    std::vector<std::string> f;
    std::string cur;
    for (char c : comma) {
        if (c == ',') {
            f.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last field has no comma behind it and is added here, even when empty, as in "P,61,,".
    f.push_back(cur);
    // Brings every form to five fields, so that f[4] exists when no mark was given.
    f.resize(5);
    std::string key = f[0];
    // Each position is padded to four characters, so P,1,21/C,1 becomes "P1   21/C1   ", 13
    // characters. A width of 14 adds the mark, or a blank without one. Fields longer than four
    // would wrap the unsigned count.
    for (int i = 1; i <= 3; ++i) key += f[i] + std::string(4 - f[i].size(), ' ');
    if (width == 14) key += f[4].empty() ? " " : f[4];
    return key;
}

}  // namespace

TEST(SymTables, FixtureCoversEveryKeyInTableOrder) {
    auto all = read_fixture();
    ASSERT_EQ(all.size(), 306U) << "fixture " << fixture_path();
    std::map<std::string, int> seen;
    for (const auto& s : all) {
        const SymTable* t = table_of(s.tag);
        ASSERT_NE(t, nullptr) << s.tag;
        // Counts the rows for each table separately: the fixture may mix tables, but within one
        // table its keys must come in row order.
        int k = seen[s.tag]++;
        ASSERT_LT(k, t->NENT) << s.tag;
        EXPECT_EQ(std::string(t->ROWS[k].KEY), key_of(s.comma, t->WIDTH)) << s.comma;
    }
    // These counts add up to the 306 keys of the fixture.
    const std::map<std::string, int> counts = {{"TRI", 2},  {"MON", 58}, {"ORT", 64}, {"TET", 81},
                                               {"RHO", 32}, {"HEX", 27}, {"KUB", 42}};
    for (const auto& [tag, n] : counts) {
        EXPECT_EQ(seen[tag], n) << tag;
        EXPECT_EQ(table_of(tag)->NENT, n) << tag;
    }
}

// Every key: the Laue class, ICE and operator count as listed; the listed
// operators, completed with the inversion when ICE = 2, are gemmi's set of
// that setting modulo the centring translations.
TEST(SymTables, EveryKeyMatchesGemmi) {
    auto all = read_fixture();
    ASSERT_EQ(all.size(), 306U);
    for (const auto& s : all) {
        SCOPED_TRACE(s.comma + " (" + s.name + ")");
        Text<1> CZENT;
        int32_t NL = 0, ICENT = 0, NSYM = 0;
        Array<int32_t, 3, 3, 48> ISM;
        // A fresh array for each key matters, since SYMINT leaves the column of an operator
        // without translation unwritten.
        Array<float, 3, 48> TRAN;
        try {
            SYMINT(s.comma, CZENT, NL, ICENT, ISM.view(), TRAN.view(), NSYM);
        } catch (const StopRun&) {
            ADD_FAILURE() << "not found";
            // Goes on to the next key, so one run reports all the symbols that are not found.
            continue;
        }
        EXPECT_EQ(NL, s.laue);
        EXPECT_EQ(ICENT, s.ice);
        ASSERT_EQ(NSYM, s.nlisted);
        // R symbols with the mark R are on primitive rhombohedral axes, and SYMINT reports P for
        // them.
        const bool rhomb = s.comma.back() == 'R' && s.comma[0] == 'R';
        EXPECT_EQ(CZENT.at(1), rhomb ? 'P' : s.comma[0]);

        // Identity first; translations in 24ths, each below one.
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) EXPECT_EQ(ISM(i, j, 1), i == j ? 1 : 0);
        std::vector<GOp> mine;
        for (int32_t n = 1; n <= NSYM; ++n) {
            GOp o{};
            for (int i = 1; i <= 3; ++i) {
                for (int j = 1; j <= 3; ++j) o.rot[(i - 1) * 3 + (j - 1)] = ISM(i, j, n);
                float t24 = TRAN(i, n) * 24.0F;
                // Fractions such as 1/3 are not exact in a float; times 24 they must lie close to
                // a whole number, here 8, before rounding is allowed.
                EXPECT_NEAR(t24, std::round(t24), 1e-4F);
                EXPECT_GE(TRAN(i, n), 0.0F);
                EXPECT_LT(TRAN(i, n), 1.0F);
                o.t[i - 1] = static_cast<int>(std::lround(t24));
            }
            mine.push_back(o);
        }
        if (ICENT == 2) {
            // The bound is NSYM, not mine.size(), because the vector grows inside the loop. The
            // operator is copied before the push, which may move the storage.
            for (int32_t n = 0; n < NSYM; ++n) {
                GOp o = mine[static_cast<size_t>(n)];
                for (int& v : o.rot) v = -v;
                for (int& v : o.t) v = -v;
                mine.push_back(o);
            }
        }
        ASSERT_EQ(mine.size(), s.ops.size());
        // Counts how often each gemmi operator is hit. With equal sizes and every count at exactly
        // 1, the two sets correspond one to one.
        std::vector<int> used(s.ops.size(), 0);
        for (const auto& o : mine) {
            int found = -1;
            for (size_t g = 0; g < s.ops.size() && found < 0; ++g) {
                if (!std::equal(o.rot, o.rot + 9, s.ops[g].rot)) continue;
                for (const auto& c : s.cens) {
                    bool same = true;
                    // The difference of the translations must be a centring vector modulo 24. An
                    // inverted half of -12 against a listed 12 differs by -24 and so matches the
                    // zero vector.
                    for (int i = 0; i < 3; ++i) same = same && mod24(o.t[i] - s.ops[g].t[i] - c[static_cast<size_t>(i)]) == 0;
                    if (same) found = static_cast<int>(g);
                }
            }
            EXPECT_GE(found, 0) << "an operator gemmi does not have";
            if (found >= 0) ++used[static_cast<size_t>(found)];
        }
        for (int u : used) EXPECT_EQ(u, 1);
    }
}

// Straight from the tables: every row is well formed, and every rotation and
// its negative are in the standard list of the row's axis system.
TEST(SymTables, RowsWellFormedAndRotationsInStandardLists) {
    int total = 0;
    for (const SymTable* t : {&TRI_TABLE, &MON_TABLE, &ORT_TABLE, &TET_TABLE, &RHO_TABLE, &HEX_TABLE, &KUB_TABLE}) {
        std::map<std::string, int> keys;
        for (int32_t k = 0; k < t->NENT; ++k) {
            const SymRow& row = t->ROWS[k];
            SCOPED_TRACE(std::string(t->TAG) + " '" + row.KEY + "'");
            EXPECT_EQ(static_cast<int>(std::string(row.KEY).size()), t->WIDTH);
            EXPECT_EQ(++keys[row.KEY], 1) << "key twice";
            int32_t ISC = 0, LAUE = 0, ICE = 0, NNENN = 0;
            bool ended = false;
            for (int32_t m = 0; m < 48; ++m) {
                int32_t code = row.CODE[m];
                // Places from IMAXS on are never operators of this table and must be zero.
                if (m >= t->IMAXS) {
                    EXPECT_EQ(code, 0);
                    continue;
                }
                if (code == 0) {
                    // A zero ends the row; a code after it is reported as a gap.
                    ended = true;
                    continue;
                }
                EXPECT_FALSE(ended) << "gap in the codes";
                ++ISC;
                std::array<int32_t, 4> LL{};
                Array<int32_t, 3> NITR;
                // Only the first code sets LAUE and ICE. They are declared outside this loop so
                // that later operators are checked against the list of the same class.
                ENTCOD(ISC, code, LAUE, ICE, NNENN, LL, NITR.view());
                if (ISC == 1) {
                    EXPECT_GE(LAUE, 1);
                    EXPECT_LE(LAUE, 15);
                    EXPECT_TRUE(ICE == 1 || ICE == 2);
                }
                EXPECT_TRUE(NNENN == 0 || NNENN == 2 || NNENN == 3 || NNENN == 4 || NNENN == 6) << NNENN;
                // Numerators stay below their denominator, keeping translations under one. With
                // NNENN = 0 there is no translation and they may not exceed zero.
                for (int i = 1; i <= 3; ++i) EXPECT_LT(NITR(i), NNENN == 0 ? 1 : NNENN);
                Array<int32_t, 3, 3> R, MR;
                MATRIX(LL, R.view());
                for (int i = 1; i <= 3; ++i)
                    for (int j = 1; j <= 3; ++j) MR(i, j) = -R(i, j);
                EXPECT_NE(sym_pos(LAUE, R.view()), 0) << "operator " << ISC;
                // SYMINP adds the inverted operators and then sorts, and the sort stops at a
                // rotation it cannot find, so the negatives must be listed too.
                EXPECT_NE(sym_pos(LAUE, MR.view()), 0) << "negative of operator " << ISC;
            }
            EXPECT_GE(ISC, 1);
            ++total;
        }
    }
    EXPECT_EQ(total, 306);
}

// The fixture is what gemmi says now (needs Debian's python3 with gemmi).
TEST(SymTables, FixtureIsGemmisOutput) {
    // A non-zero status covers both a missing interpreter and a missing module; the test is then
    // skipped, not failed.
    if (std::system("/usr/bin/python3 -c 'import gemmi' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "/usr/bin/python3 with gemmi is not installed";
    const fs::path out = scratch_dir("gemmi_settings") / "gemmi_settings.txt";
    std::string cmd = "/usr/bin/python3 " + std::string(KORVAN_TEST_DIR) + "/gemmi_oracle.py > " + out.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string sa = read_file(fixture_path()), sb = read_file(out);
    // Compared as a plain truth value, so a difference prints this hint and not two whole files.
    EXPECT_TRUE(sa == sb) << "regenerate the fixture with gemmi_oracle.py";
}
