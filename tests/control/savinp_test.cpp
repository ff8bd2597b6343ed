// The save file and the updated INPUT file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/getinp.h"
#include "control/rewritten.h"
#include "control/savinp.h"
#include "inp_fixture.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

using namespace korvan;
using namespace korvan_test;

namespace {

// The run-wide values that the updated INPUT file carries.
struct Values {
    // One flag for each phase; 1 means modulated, and then the phase has a WAV line to rewrite.
    Array<int32_t, 3> IMO;
    Array<float, 2> RLAMDA, RATIO;
    // Direct cell, six values for each phase, written to the MET line.
    Array<float, 6, 3> GITTER;
    // Elements 1 to 3 go to the end of the THE line and 4 to 9 to the BAC line. Element 10 repeats
    // the first wavelength, but WVL is written from RLAMDA.
    Array<float, NGLOBAL> GLB;
    Array<Text<5>, NGLOBAL> CGLB;
    // Of each phase, rows 1 to 3 go to PRO, 8 to 10 to HWB and 11 to 13 to WAV, the last only when
    // IMO is 1.
    Array<float, NPAR, 3> PAR;
    // With IBAC 0 the BAC line holds refined numbers and is replaced; with 1 it names a file and
    // is copied. NPHASE limits the phases that are looked for and may be 0, for short test files
    // without any PHS line.
    int32_t IBAC = 0, NPHASE = 1;
    float THMIN = 0, THMAX = 0;
};

// Where the keyword lines of the file are, found with the keyword reader
// in the order of the INPUT file (a line not found keeps FIRST = 0).
InputLines lines_of(const fs::path& inp, const Values& v) {
    InputLines L;
    // If the file cannot be opened, every span is returned as not found.
    if (!OPEN_READ(2, inp.string())) return L;
    Array<float, 18> WERTE;
    Array<Text<132>, 18> CHAR;
    int32_t NUM = 0, NN = 0;
    // GETINP leaves in NN the number of the last physical line read and in n how many physical
    // lines the logical line took. The continued MET line of TWO_PHASES ends at NN = 15 with n =
    // 2, so its span is 14 to 15. NN is shared by all the calls and goes on counting, so the
    // searches must follow the order of the file.
    auto find = [&](std::string_view key, LineSpan& span, std::string_view end = "eee") {
        int32_t IST = 1, n = 0;
        GETINP(2, key, end, WERTE, CHAR, 18, NUM, NN, IST, &n);
        // With 11 or 13 the keyword was not reached, and the span keeps its FIRST = 0.
        if (IST != 11 && IST != 13) span = LineSpan{NN - n + 1, NN};
    };
    if (v.IBAC == 0) find("BAC", L.BAC);
    find("WVL", L.WVL);
    find("THE", L.THE);
    // The search for SHF ends at the first PHS line. With the default end key it would run through
    // the whole file when there is no SHF line, and the MET lines after it would no longer be
    // found.
    find("SHF", L.SHF, "PHS");  // after THE in these files, when there
    for (int32_t IP = 1; IP <= v.NPHASE; ++IP) {
        find("MET", L.MET(IP));
        // An unmodulated phase may still hold a WAV line. It gets no span, so the rewrite copies
        // it like other text.
        if (v.IMO(IP) == 1) find("WAV", L.WAV(IP));
        find("PRO", L.PRO(IP));
        find("HWB", L.HWB(IP));
    }
    // The unit must be free again, because SAVINP is given unit 2 for the same file.
    CLOSE(2);
    return L;
}

// The order matters: SAVINP copies the INPUT file and returns the name of the copy, then PARNEU
// reads that copy and writes the new INPUT file. The spans in L were counted in the INPUT file but
// hold for the copy too, as it has the same lines in the same order. A stop in either step is
// caught and shows up in the outcome.
Outcome save_and_rewrite(const fs::path& inp, const Values& v, const InputLines& L) {
    return capture([&] {
        Text<80> INPFILE(inp.string());
        SaveName SAVEFILE;
        SAVINP(2, 3, INPFILE, SAVEFILE);
        PARNEU(2, 3, SAVEFILE.sv(), INPFILE.sv(), v.IMO, v.IBAC, v.NPHASE, v.RLAMDA, v.RATIO, v.THMIN, v.THMAX,
               v.GITTER, v.GLB, v.PAR, 3, L, v.CGLB);
    });
}

// Finds the spans in the file as it stands before the call, so a second run on a rewritten file
// counts its lines anew.
Outcome save_and_rewrite(const fs::path& inp, const Values& v) { return save_and_rewrite(inp, v, lines_of(inp, v)); }

// Files in the directory other than the given ones (left-over temporaries).
std::vector<std::string> others(const fs::path& dir, const std::vector<std::string>& known) {
    // The directory is listed in no fixed order, so compare the result with an empty list rather
    // than with several names.
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        bool k = false;
        for (const auto& x : known) k = k || x == n;
        if (!k) v.push_back(n);
    }
    return v;
}

const std::string TWO_PHASES =
    "TIT> two phases\n"
    "COD> 3 1 0 0 0 0 0 1 0\n"
    "FIT> 5 0.1 1 1 1 1 1 1 1 1\n"
    "DAT> d.dat\n"
    "EXC> 5 6\n"
    "BAC> 1 2 3 4 5 6\n"
    "WVL> 1.5406 1.5444 0.5\n"
    "THE> 10 100 0 0 0\n"
    "COR> 3 0 0 0\n"
    "! a comment between COR and GLB\n"
    "GLB> 1 0 0 1 1 1 0 0 0 0\n"
    "PHS> A P 1 0 0 100   \n"
    "INT> a.int\n"
    "MET> 5 6 7 \\\n"
    "  80 95 110\n"
    "WAV> 0.1 0.2 0.3 (not looked for: the phase is not modulated)\n"
    "PRO> 0 0 0\n"
    "HWB> 0 0 0\n"
    "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "\n"
    "PHS> B P 2 1 2 50\n"
    "INT> b.int\n"
    "MET> 4 5 6 90 90 100\n"
    "WAV> 0 0 0.5\n"
    "PRO> 0 0 0\n"
    "HWB> 0 0 0\n"
    "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "last line\n";

Values two_phase_values() {
    Values v;
    v.NPHASE = 2;
    v.IBAC = 0;
    v.IMO(1) = 0;
    v.IMO(2) = 1;
    v.RLAMDA(1) = 1.54062F;
    v.RLAMDA(2) = 1.5444F;
    v.RATIO(1) = 1.0F;
    v.RATIO(2) = 0.5F;
    v.THMIN = 10.02F;
    v.THMAX = 99.98F;
    // Elements 5 and 6, 0.004 and -0.004, would vanish with two decimals, and 100.126 has to be
    // rounded to 100.13. Element 10 equals the first wavelength, as the reader sets it.
    const float glb[10] = {0.0125F, 0.00012F, 0, 100.126F, 0.004F, -0.004F, 1, 2, -3.5F, 1.54062F};
    for (int i = 1; i <= 10; ++i) v.GLB(i) = glb[i - 1];
    const float g1[6] = {5.00123F, 6.0F, 7.0F, 80.5F, 95.0F, 110.0F};
    const float g2[6] = {4.0F, 5.0F, 6.0F, 90.0F, 90.0F, 100.25F};
    for (int k = 1; k <= 6; ++k) {
        v.GITTER(k, 1) = g1[k - 1];
        v.GITTER(k, 2) = g2[k - 1];
    }
    // Phase 1 has a full set of profile and halfwidth values. Phase 2 sets just the first
    // halfwidth value and the wave vector, so its other fields show how zeros are written.
    v.PAR(1, 1) = 0.5F;
    v.PAR(2, 1) = -0.25F;
    v.PAR(3, 1) = 0.125F;
    v.PAR(8, 1) = 0.01F;
    v.PAR(9, 1) = -0.005F;
    v.PAR(10, 1) = 0.006F;
    v.PAR(11, 1) = 9.0F;  // not written: phase 1 is not modulated
    v.PAR(11, 2) = 0.0F;
    v.PAR(12, 2) = 0.01F;
    v.PAR(13, 2) = 0.49F;
    v.PAR(8, 2) = 0.02F;
    return v;
}

}  // namespace

// An extension is looked for after the last slash, so the dot in "runs.d/quartz" is left alone,
// and only the last one is replaced: "q.x.inp" gives "q.x.bak". Trailing blanks do not belong to
// the name. A name that already ends in .bak gets a second one, or the save file would be the
// INPUT file itself. An 80 character name without an extension grows to 84.
TEST(Savename, NamesOfTheSaveFile) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"quartz.inp", "quartz.bak"},
        {"quartz", "quartz.bak"},
        {"a b.inp", "a b.bak"},
        {"runs/quartz.inp", "runs/quartz.bak"},
        {"runs.d/quartz", "runs.d/quartz.bak"},
        {"./runs.d/q.x.inp", "./runs.d/q.x.bak"},
        {"q.inp   ", "q.bak"},
        {"old.bak", "old.bak.bak"},
        {std::string(80, 'x'), std::string(80, 'x') + ".bak"},
        {std::string(78, 'x') + ".i", std::string(78, 'x') + ".bak"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(save_name(in).trimmed(), want) << in;
}

TEST(Savinp, CopiesEveryLineWhole) {
    fs::path d = scratch_dir("ctl_savinp");
    const std::string longline = "! " + std::string(200, 'c') + " end";
    // Covers trailing blanks, an empty line, a line of 206 characters and a last line without a
    // newline.
    write_file(d / "q.inp", "TIT> x   \n\n" + longline + "\nlast");
    ScreenCapture cap;
    Text<80> INPFILE((d / "q.inp").string());
    SaveName SAVEFILE;
    SAVINP(2, 3, INPFILE, SAVEFILE);
    EXPECT_EQ(SAVEFILE.trimmed(), (d / "q.bak").string());
    // The copy is equal line by line, not byte by byte: trailing blanks go, an empty line becomes
    // a single blank and the last line gets its newline. The number of lines is the same, which
    // the line spans used by PARNEU rely on.
    EXPECT_EQ(read_file(d / "q.bak"), "TIT> x\n \n" + longline + "\nlast\n");
    // Saving must leave the INPUT file as it was, down to its trailing blanks.
    EXPECT_EQ(read_file(d / "q.inp"), "TIT> x   \n\n" + longline + "\nlast");
    EXPECT_EQ(cap.text(), "");
    fs::remove_all(d);
}

TEST(Savinp, MissingInputFileStops) {
    fs::path d = scratch_dir("ctl_savinp_missing");
    ScreenCapture cap;
    Text<80> INPFILE((d / "none.inp").string());
    SaveName SAVEFILE;
    EXPECT_THROW(SAVINP(2, 3, INPFILE, SAVEFILE), StopRun);
    EXPECT_EQ(cap.text(), " Cannot open input file\n");
    // The stop comes before the save file is created, so no empty copy is left behind.
    EXPECT_FALSE(fs::exists(d / "none.bak"));
    // The stop is caught by the test and the process goes on, so units still in use are given up
    // before the directory is removed.
    CLOSE_ALL_ABANDON();
    fs::remove_all(d);
}

// The reference case for the rewrite: refined lines are replaced in place, everything else is
// copied from the save file and so loses its trailing blanks.
TEST(Parneu, ReplacesTheRefinedLinesAndKeepsTheRest) {
    fs::path d = scratch_dir("ctl_parneu");
    write_file(d / "two.inp", TWO_PHASES);
    Outcome o = save_and_rewrite(d / "two.inp", two_phase_values());
    EXPECT_FALSE(o.stopped) << o.screen;
    EXPECT_EQ(o.screen, "");
    // The two physical lines of the first MET become one, so the new file has one line fewer. THE
    // joins the two limits with GLB elements 1 to 3: 0.0125 has a fixed field, 0.00012 becomes
    // .1200E-03 and zero .0000 with four blanks after it. Those blanks stay, since this line is
    // written and not copied.
    const std::string want =
        "TIT> two phases\n"
        "COD> 3 1 0 0 0 0 0 1 0\n"
        "FIT> 5 0.1 1 1 1 1 1 1 1 1\n"
        "DAT> d.dat\n"
        "EXC> 5 6\n"
        // 0.004 and -0.004 would be .00 and -.00 in F9.2: exponent form of
        // the same width
        "BAC>    100.13  .400E-02 -.400E-02      1.00      2.00     -3.50\n"
        "WVL>   1.540620   1.544400    .50000\n"
        "THE>  10.02000  99.98000    .01250   .1200E-03   .0000    \n"
        "COR> 3 0 0 0\n"
        "! a comment between COR and GLB\n"
        "GLB> 1 0 0 1 1 1 0 0 0 0\n"
        "PHS> A P 1 0 0 100\n"
        "INT> a.int\n"
        "MET>    5.00123   6.00000   7.00000  80.50000  95.00000 110.00000\n"
        "WAV> 0.1 0.2 0.3 (not looked for: the phase is not modulated)\n"
        "PRO>     .50000   -.25000    .12500\n"
        "HWB>     .01000   -.00500    .00600\n"
        "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        " \n"
        "PHS> B P 2 1 2 50\n"
        "INT> b.int\n"
        "MET>    4.00000   5.00000   6.00000  90.00000  90.00000 100.25000\n"
        "WAV>     .00000    .01000    .49000\n"
        "PRO>     .00000    .00000    .00000\n"
        "HWB>     .02000    .00000    .00000\n"
        "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
        "last line\n";
    EXPECT_EQ(read_file(d / "two.inp"), want);
    // The save file holds the previous version.
    std::string saved = TWO_PHASES;
    // The search text is 7 characters with its newline: "100", three blanks and the line end. The
    // next edit turns the empty line between the phases into one blank, again as the copy does.
    saved.replace(saved.find("100   \n"), 7, "100\n");
    saved.replace(saved.find("\n\nPHS> B"), 2, "\n \n");
    EXPECT_EQ(read_file(d / "two.bak"), saved);
    // Any temporary file used while writing must be gone when the rewrite has succeeded.
    EXPECT_EQ(others(d, {"two.inp", "two.bak"}), std::vector<std::string>{});

    // A second run saves the first run's result.
    Outcome o2 = save_and_rewrite(d / "two.inp", two_phase_values());
    EXPECT_FALSE(o2.stopped);
    std::string resaved = want;  // copied lines lose their trailing blanks
    // THE is the one line of the first result that ends in blanks, so it is the only difference
    // between that result and its saved copy.
    resaved.replace(resaved.find(".0000    \n"), 10, ".0000\n");
    EXPECT_EQ(read_file(d / "two.bak"), resaved);
    // The same values written again give the same file, so repeated runs do not change the layout.
    EXPECT_EQ(read_file(d / "two.inp"), want);
    fs::remove_all(d);
}

TEST(Parneu, EveryRewrittenLineIsReadBackWholeOnOneLine) {
    // Each line of the table: its layout takes all its values on one line,
    // and the next run's reader finds as many values there, each the value
    // given as its field keeps it (half a unit of its last decimal).
    // (The SHF line, which a file may lack, after the GLB line.)
    fs::path d = scratch_dir("ctl_parneu_table");
    std::string text = TWO_PHASES;
    // Put before the first PHS line, where lines_of stops looking for it; further down it would
    // not be found.
    text.insert(text.find("PHS>"), "SHF> 0 0 1 0\n");
    write_file(d / "t.inp", text);
    Values v = two_phase_values();
    v.GLB(GLB_DISP) = 0.0123456F;
    v.GLB(GLB_TRANSP) = -0.0456789F;
    v.CGLB(GLB_DISP) = "1";
    v.CGLB(GLB_TRANSP) = "0";
    // Taken before the rewrite and used again below to ask which rows of the table apply. The line
    // numbers in it no longer fit the new file, so the check searches by keyword instead.
    const InputLines LINES = lines_of(d / "t.inp", v);
    // If the SHF line were not found, its row could drop out of the check without any failure.
    ASSERT_GT(LINES.SHF.FIRST, 0);
    ASSERT_FALSE(save_and_rewrite(d / "t.inp", v, LINES).stopped);
    const RewrittenValues values{v.RLAMDA, v.RATIO, v.THMIN, v.THMAX, v.GITTER, v.GLB, v.PAR, v.CGLB};
    ASSERT_TRUE(OPEN_READ(2, (d / "t.inp").string()));
    Array<float, 18> WERTE;
    Array<Text<132>, 18> CHAR;
    int32_t NUM = 0, NN = 0;
    // Reads the next line with the row's keyword and compares its values. The reader only moves
    // forward, so the rows must be checked in the order of the lines in the file. An ASSERT in
    // here leaves this function, not the test.
    const auto check = [&](const RewrittenLine& L, int32_t IP) {
        int32_t IST = 1, lines = 0;
        GETINP(2, L.KEY, "eee", WERTE, CHAR, 18, NUM, NN, IST, &lines);
        ASSERT_EQ(IST, 1) << L.KEY << " " << IP;
        EXPECT_EQ(lines, 1) << L.KEY << " " << IP;
        ASSERT_EQ(NUM, L.N) << L.KEY << " " << IP;
        for (int32_t K = 0; K < L.N; ++K) {
            // A width above zero means a field with D decimals, where half a unit of the last one
            // is allowed: D = 5 gives 0.000005. Other values are compared relative to their size,
            // within half a thousandth.
            const float want = values.of(L.VALUES[K], IP);
            const float tol = L.VALUES[K].W > 0 ? 0.5F * std::pow(10.0F, static_cast<float>(-L.VALUES[K].D))
                                                : 0.5e-3F * std::fabs(want);
            EXPECT_NEAR(WERTE(K + 1), want, tol) << L.KEY << " " << IP << " value " << K + 1;
        }
    };
    // Rows for the global section go first with phase number 0, then the phase rows once for each
    // phase, the way the file is laid out. Rows that do not apply, such as WAV for phase 1, are
    // skipped because their lines were only copied.
    for (const RewrittenLine& L : REWRITTEN)
        if (L.GLOBAL != nullptr && rewritten_now(L, v.IBAC, v.IMO, 0, LINES)) check(L, 0);
    for (int32_t IP = 1; IP <= v.NPHASE; ++IP)
        for (const RewrittenLine& L : REWRITTEN)
            if (L.PHASE != nullptr && rewritten_now(L, v.IBAC, v.IMO, IP, LINES)) check(L, IP);
    CLOSE(2);
    fs::remove_all(d);
}

TEST(Parneu, KeywordLineAfterALineHoldingOnlyABackslash) {
    // The reader joins a line that holds only a backslash with the keyword
    // line after it; the rewrite finds that logical line too and replaces
    // its physical lines by the new one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"HWB> 0 0 0\nPAR", "\\\n"},
        {"MET> 4 5 6", "\\\n\\\n"},
        {"WVL> ", "\\\n"},
    };
    // The result for the file without backslash lines is what each case must give as well: the
    // added lines belong to the keyword line and disappear with it.
    Outcome plain;
    std::string want;
    {
        fs::path d = scratch_dir("ctl_parneu_bs0");
        write_file(d / "two.inp", TWO_PHASES);
        plain = save_and_rewrite(d / "two.inp", two_phase_values());
        ASSERT_FALSE(plain.stopped) << plain.screen;
        want = read_file(d / "two.inp");
    }
    for (const auto& [before, insert] : cases) {
        SCOPED_TRACE(before);
        fs::path d = scratch_dir("ctl_parneu_bs");
        std::string file = TWO_PHASES;
        file.insert(file.find(before), insert);
        write_file(d / "two.inp", file);
        Outcome o = save_and_rewrite(d / "two.inp", two_phase_values());
        EXPECT_FALSE(o.stopped) << o.screen;
        EXPECT_EQ(read_file(d / "two.inp"), want);
    }
}

TEST(Parneu, BackgroundFileLineIsCopied) {
    fs::path d = scratch_dir("ctl_parneu_bac");
    const std::string file =
        "TIT> t\nBAC> my.bac\nWVL> 1 2 3\nTHE> 1 2 3 4 5\nPHS> A P 1 0 0 1\nMET> 1 1 1 90 90 90\n"
        "PRO> 1 1 1\nHWB> 1 1 1\n";
    write_file(d / "b.inp", file);
    // All values keep their defaults, while the file holds other numbers. The zeros expected below
    // show that the new lines come from the values passed in, not from the old text.
    Values v;
    v.IBAC = 1;
    v.NPHASE = 1;
    Outcome o = save_and_rewrite(d / "b.inp", v);
    EXPECT_FALSE(o.stopped) << o.screen;
    EXPECT_EQ(read_file(d / "b.inp"),
              "TIT> t\nBAC> my.bac\n"
              "WVL>    .000000    .000000    .00000\n"
              "THE>    .00000    .00000    .00000   .0000       .0000    \n"
              "PHS> A P 1 0 0 1\n"
              "MET>     .00000    .00000    .00000    .00000    .00000    .00000\n"
              "PRO>     .00000    .00000    .00000\n"
              "HWB>     .00000    .00000    .00000\n");
    fs::remove_all(d);
}

TEST(Parneu, MissingKeywordLineLeavesTheInputFileAsItWas) {
    // The INPUT file was changed during the run: its HWB line of phase 2 is gone.
    fs::path d = scratch_dir("ctl_parneu_missing");
    // Eleven characters are the HWB line with its newline, and the search from the end finds the
    // one of phase 2. lines_of then reaches the end of the file without it and leaves that span at
    // FIRST = 0.
    std::string file = TWO_PHASES;
    const size_t at = file.rfind("HWB> 0 0 0\n");
    file.erase(at, 11);
    write_file(d / "two.inp", file);
    Outcome o = save_and_rewrite(d / "two.inp", two_phase_values());
    EXPECT_TRUE(o.stopped);
    // The stop must come before the INPUT file is replaced. The save file below exists already,
    // because SAVINP ran first.
    EXPECT_EQ(read_file(d / "two.inp"), file);
    std::string saved = file;
    saved.replace(saved.find("100   \n"), 7, "100\n");
    saved.replace(saved.find("\n\nPHS> B"), 2, "\n \n");
    EXPECT_EQ(read_file(d / "two.bak"), saved);
    // Both names are printed so that the user can tell which file is the copy and which one was
    // left unchanged.
    EXPECT_EQ(o.screen,
              "\n  Error in save file: Line \"HWB> ...\" is missing\n"
              "  The INPUT file was not changed.\n"
              "  Save file: " + (d / "two.bak").string() + "\n"
              "  INPUT file: " + (d / "two.inp").string() + "\n"
              "Stop - Program terminated.\n");
    EXPECT_EQ(others(d, {"two.inp", "two.bak"}), std::vector<std::string>{});
    fs::remove_all(d);
}

TEST(Parneu, InputFileNamedLikeItsSaveFile) {
    fs::path d = scratch_dir("ctl_parneu_bak");
    const std::string file = "WVL> 1 1 1\nTHE> 1 2 0 0 0\n";
    write_file(d / "run.bak", file);
    Values v;
    // With a background file and no phases only WVL and THE are needed, which is why two lines are
    // enough for this file.
    v.IBAC = 1;
    v.NPHASE = 0;
    Outcome o = save_and_rewrite(d / "run.bak", v);
    EXPECT_FALSE(o.stopped) << o.screen;
    // The old content goes to a file with a second .bak. If both names were the same, the rewrite
    // would read the file that it is writing.
    EXPECT_EQ(read_file(d / "run.bak.bak"), file);
    EXPECT_NE(read_file(d / "run.bak"), file);
    fs::remove_all(d);
}

TEST(Parneu, LongNameGetsItsWholeSaveName) {
    // 80 characters of name: the save file needs 84.
    fs::path d = scratch_dir("ctl_parneu_long");
    // Ends in a separator, and the fill brings the whole path to 80 characters. The scratch
    // directory path must be shorter than that, since the count is unsigned.
    std::string name = (d / "").string();
    name += std::string(80 - name.size(), 'y');
    ASSERT_EQ(name.size(), 80U);
    const std::string file = "WVL> 1 1 1\nTHE> 1 2 0 0 0\n";
    write_file(name, file);
    // A file with the name cut to 80 characters must not be touched.
    write_file(name.substr(0, 76) + ".bak", "other file\n");
    Values v;
    v.IBAC = 1;
    v.NPHASE = 0;
    Outcome o = save_and_rewrite(name, v);
    EXPECT_FALSE(o.stopped) << o.screen;
    EXPECT_EQ(read_file(name + ".bak"), file);
    EXPECT_EQ(read_file(name.substr(0, 76) + ".bak"), "other file\n");
    fs::remove_all(d);
}

TEST(Parneu, LongLinesAreCopiedWhole) {
    fs::path d = scratch_dir("ctl_parneu_longline");
    // 174 characters, more than the 132 that a text value from GETINP can hold, so a copy made
    // through such a field would lose the end. One copy stands before the keyword lines and one
    // after them.
    const std::string comment = "! " + std::string(150, 'c') + " end of a long comment";
    const std::string file = comment + "\nWVL> 1 1 1\nTHE> 1 2 0 0 0\n" + comment + "\n";
    write_file(d / "l.inp", file);
    Values v;
    v.IBAC = 1;
    v.NPHASE = 0;
    Outcome o = save_and_rewrite(d / "l.inp", v);
    EXPECT_FALSE(o.stopped) << o.screen;
    EXPECT_EQ(read_file(d / "l.bak"), file);
    EXPECT_EQ(read_file(d / "l.inp"), comment +
                                    "\nWVL>    .000000    .000000    .00000\n"
                                    "THE>    .00000    .00000    .00000   .0000       .0000    \n" +
                                    comment + "\n");
    fs::remove_all(d);
}

TEST(Parneu, MissingSaveFileStops) {
    fs::path d = scratch_dir("ctl_parneu_nosave");
    write_file(d / "x.inp", "WVL> 1 1 1\n");
    Values v;
    ScreenCapture cap;
    // Called without SAVINP, so the save file does not exist. Opening it fails first, and the
    // empty spans and zero counts are never looked at.
    EXPECT_THROW(PARNEU(2, 3, (d / "x.bak").string(), (d / "x.inp").string(), v.IMO, 1, 0, v.RLAMDA, v.RATIO, 0, 0,
                        v.GITTER, v.GLB, v.PAR, 3, InputLines{}),
                 StopRun);
    CLOSE_ALL_ABANDON();
    EXPECT_EQ(cap.text(), " Cannot open INPUT file\n");
    // The INPUT file may be replaced only once the save file has been read.
    EXPECT_EQ(read_file(d / "x.inp"), "WVL> 1 1 1\n");
    fs::remove_all(d);
}

TEST(Parneu, ValuesTooLargeForTheirFieldsStillReadBack) {
    // Asterisks in the updated INPUT file would stop the next run; a value
    // that does not fit its field is written in the exponent form of the
    // same width instead, so that every column stays where it was.
    fs::path d = scratch_dir("ctl_parneu_wide");
    write_file(d / "w.inp", TWO_PHASES);
    Values v = two_phase_values();
    // With two decimals in nine characters, -99999.99 just fits, while -123456.70 would need ten.
    // 999999.99 becomes 1000000 as a float, needs ten as well and is written as .100E+07.
    const float bac[6] = {1234567.0F, -123456.7F, 999999.99F, 12.34F, -99999.99F, 0.0F};
    for (int i = 0; i < 6; ++i) v.GLB(4 + i) = bac[i];
    // With five decimals -150.25000 takes ten characters and turns into -.150E+03, while 99.50000
    // fits. The 1000.5 below loses its last digits in the same way and becomes .100E+04.
    v.PAR(1, 1) = -150.25F;
    v.PAR(2, 1) = 99.5F;
    v.PAR(3, 1) = 0.125F;
    v.PAR(8, 1) = 1000.5F;
    Outcome o = save_and_rewrite(d / "w.inp", v);
    ASSERT_FALSE(o.stopped) << o.screen;
    const std::string text = read_file(d / "w.inp");
    EXPECT_NE(text.find("\nBAC>  .123E+07 -.123E+06  .100E+07     12.34 -99999.99       .00\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nPRO>  -.150E+03  99.50000    .12500\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nHWB>   .100E+04   -.00500    .00600\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('*'), std::string::npos) << text;

    // Read back as the next run reads them.
    struct Want {
        const char* key;
        std::vector<float> values;
    };
    const std::vector<Want> wants = {
        {"BAC", {bac[0], bac[1], bac[2], bac[3], bac[4], bac[5]}},
        {"PRO", {-150.25F, 99.5F, 0.125F}},
        {"HWB", {1000.5F, -0.005F, 0.006F}},
    };
    ASSERT_TRUE(OPEN_READ(2, (d / "w.inp").string()));
    Array<float, 18> WERTE;
    Array<Text<132>, 18> CHAR;
    int32_t NUM = 0, NN = 0;
    for (const Want& w : wants) {
        int32_t IST = 1;
        GETINP(2, w.key, "eee", WERTE, CHAR, 18, NUM, NN, IST);
        ASSERT_EQ(IST, 1) << w.key;
        ASSERT_EQ(NUM, static_cast<int32_t>(w.values.size())) << w.key;
        for (int32_t k = 1; k <= NUM; ++k) {
            const float want = w.values[static_cast<size_t>(k - 1)];
            // Half a unit of the last digit written: of the decimals of the
            // fixed form (two in F9.2, five in F9.5), or of the three
            // significant digits of the exponent form E9.3.
            const int decimals = w.key[0] == 'B' ? 2 : 5;
            // Lets the fixed format itself tell whether the value fits: it gives asterisks when it
            // does not. Zero always fits, so the logarithm below is never taken of it.
            const bool fits = FMT_F(want, 9, decimals).find('*') == std::string::npos;
            // For 1234567 the logarithm is 6.09, so the tolerance is 0.5 * 10^(6-2) = 5000. The
            // file holds .123E+07, which is 4567 away and passes.
            const float tol = fits ? 0.5F * std::pow(10.0F, static_cast<float>(-decimals))
                                   : 0.5F * std::pow(10.0F, std::floor(std::log10(std::fabs(want))) - 2.0F);
            EXPECT_NEAR(WERTE(k), want, tol) << w.key << " " << k;
        }
    }
    CLOSE(2);
    fs::remove_all(d);
}

TEST(Parneu, SmallRefinedValuesAreNotWrittenAsZero) {
    // A W of 0.000004 in F9.5 would read back as zero, and the next run
    // would stop at a zero half-width.
    fs::path d = scratch_dir("ctl_parneu_small");
    write_file(d / "s.inp", TWO_PHASES);
    Values v = two_phase_values();
    // The third halfwidth value. Five decimals would give .00000, so it is written as .400E-05;
    // row 8 below is the same case with a minus sign, and GLB element 4 the same for two decimals.
    v.PAR(10, 1) = 0.000004F;
    v.PAR(8, 1) = -0.0000031F;
    v.GLB(4) = 0.0012F;
    Outcome o = save_and_rewrite(d / "s.inp", v);
    ASSERT_FALSE(o.stopped) << o.screen;
    const std::string text = read_file(d / "s.inp");
    // The middle value, -0.005, fits its five decimals and keeps the fixed form, so the choice is
    // made for each value and not for the whole line.
    EXPECT_NE(text.find("HWB>  -.310E-05   -.00500  .400E-05\n"), std::string::npos) << text;
    EXPECT_NE(text.find("BAC>  .120E-02"), std::string::npos) << text;
    ASSERT_TRUE(OPEN_READ(2, (d / "s.inp").string()));
    Array<float, 18> WERTE;
    Array<Text<132>, 18> CHAR;
    int32_t NUM = 0, NN = 0, IST = 1;
    GETINP(2, "HWB", "eee", WERTE, CHAR, 18, NUM, NN, IST);
    ASSERT_EQ(IST, 1);
    ASSERT_EQ(NUM, 3);
    // Both numbers have at most two significant digits and the exponent form keeps three, so they
    // come back without loss and need no wider tolerance.
    EXPECT_FLOAT_EQ(WERTE(1), -0.0000031F);
    EXPECT_FLOAT_EQ(WERTE(3), 0.000004F);
    CLOSE(2);
}
