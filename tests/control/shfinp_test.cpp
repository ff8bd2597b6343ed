// The line of the specimen displacement and the transparency: read on its
// own from the global section, checked, and rewritten in its place with the
// refined values and the codes as they stood.
#include <gtest/gtest.h>

#include <string>

#include "control/savinp.h"
#include "control/shfinp.h"
#include "inp_fixture.h"
#include "refine/slots.h"

using namespace korvan_test;

namespace {

const std::string HEAD =
    "TIT> t\nCOD> 3 6 0 0 0 0 0 1 0\nFIT> 10 0.1 1 1 1 1 1 1 1 1\nDAT> x.dat\n";
const std::string GLB = "GLB> 0 0 0 0 0 0 0 0 0 0\n";
const std::string PHS = "PHS> Si P 11 0 0 100\n";
const std::string TAIL = GLB + PHS;

struct Read {
    korvan::Array<float, korvan::NGLOBAL> GLB;
    korvan::Array<korvan::Text<5>, korvan::NGLOBAL> CGLB;
    korvan::LineSpan SPAN;
    Outcome o;
};

Read read_shf(const std::string& text) {
    Read r;
    r.GLB(korvan::GLB_DISP) = r.GLB(korvan::GLB_TRANSP) = -7.0F;
    r.CGLB(korvan::GLB_DISP) = r.CGLB(korvan::GLB_TRANSP) = "x";
    const korvan::Text<80> name(file_with("shf.inp", text));
    r.o = capture([&] { korvan::shf_input(2, name, r.GLB, r.CGLB, r.SPAN); });
    return r;
}

}  // namespace

TEST(ShiftLine, ReadFromTheGlobalSection) {
    struct Case {
        const char* what;
        std::string file;
        float D, T;
        const char *codeD, *codeT;
        int32_t first, last;
    };
    const Case cases[] = {
        {"absent", HEAD + TAIL, 0, 0, "0", "0", 0, 0},
        {"after GLB", HEAD + GLB + "SHF> 0.05 -0.02 1 0\n" + PHS, 0.05F, -0.02F, "1", "0", 6, 6},
        {"first of all", "SHF> 1e-2,0.003,0,1\n" + HEAD + TAIL, 0.01F, 0.003F, "0", "1", 1, 1},
        {"continued", HEAD + "SHF> 0.04 \\\n 0.01 1 1\n" + TAIL, 0.04F, 0.01F, "1", "1", 5, 6},
        {"after the phase line", HEAD + TAIL + "SHF> 0.05 0 1 0\n", 0, 0, "0", "0", 0, 0},
        {"lower case is another word", HEAD + "shf> 0.05 0 1 0\n" + TAIL, 0, 0, "0", "0", 0, 0},
    };
    for (const Case& c : cases) {
        const Read r = read_shf(c.file);
        ASSERT_FALSE(r.o.stopped) << c.what << "\n" << r.o.screen;
        EXPECT_EQ(r.GLB(korvan::GLB_DISP), c.D) << c.what;
        EXPECT_EQ(r.GLB(korvan::GLB_TRANSP), c.T) << c.what;
        EXPECT_EQ(r.CGLB(korvan::GLB_DISP).str(), c.codeD) << c.what;
        EXPECT_EQ(r.CGLB(korvan::GLB_TRANSP).str(), c.codeT) << c.what;
        EXPECT_EQ(r.SPAN.FIRST, c.first) << c.what;
        EXPECT_EQ(r.SPAN.LAST, c.last) << c.what;
        // The echo only when the line is there.
        EXPECT_EQ(r.o.screen.find("Specimen displacement D = ") != std::string::npos, c.first > 0) << c.what;
    }
}

TEST(ShiftLine, BadLinesStopNamingTheLine) {
    struct Case {
        const char* what;
        std::string file;
        const char* line;  // "at line NNN:" of the message
        const char* text;  // what the message says
    };
    const Case cases[] = {
        {"no value", HEAD + "SHF>\n" + TAIL, "  5:", "Line \"SHF> ...\" wants four values"},
        {"three values", HEAD + "SHF> 0.1 0.2 1\n" + TAIL, "  5:", "Line \"SHF> ...\" wants four values"},
        {"five values", HEAD + "SHF> 0.1 0.2 1 1 1\n" + TAIL, "  5:", "Line \"SHF> ...\" wants four values"},
        {"D a word", HEAD + "SHF> half 0 1 0\n" + TAIL, "  5:", "SHF> displacement D: \"half\" is not a number"},
        {"T a word", HEAD + "SHF> 0 0.0.1 1 0\n" + TAIL, "  5:", "SHF> transparency T: \"0.0.1\" is not a number"},
        {"code 2", HEAD + "SHF> 0 0 2 0\n" + TAIL, "  5:", "SHF> code of the displacement: \"2\" is not 0 or 1"},
        {"code =1", HEAD + "SHF> 0 0 0 =1\n" + TAIL, "  5:", "SHF> code of the transparency: \"=1\" is not 0 or 1"},
        {"code 1.0", HEAD + "SHF> 0 0 1.0 0\n" + TAIL, "  5:", "SHF> code of the displacement: \"1.0\" is not 0 or 1"},
        {"a second line", HEAD + "SHF> 0 0 1 0\nWVL> 1 0 0\nSHF> 0.1 0 1 0\n" + TAIL, "  7:",
         "A second line \"SHF> ...\"; the first is line 5"},
        {"no separator", HEAD + "SHF 0 0 1 0\n" + TAIL, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const Read r = read_shf(c.file);
        ASSERT_TRUE(r.o.stopped) << c.what << "\n" << r.o.screen;
        if (!c.line) continue;
        EXPECT_NE(r.o.screen.find(std::string("Error in INPUT file at line ") + c.line), std::string::npos)
            << c.what << "\n" << r.o.screen;
        EXPECT_NE(r.o.screen.find(c.text), std::string::npos) << c.what << "\n" << r.o.screen;
    }
}

namespace {

// An INPUT file of one phase with the SHF line (when given) after the line
// that begins with AFTER.
std::string input_with(const std::string& shf, const std::string& after) {
    const std::string lines[] = {"TIT> shift line",
                                 "COD> 3 1 0 0 0 0 0 1 0",
                                 "FIT> 5 0.1 1 1 1 1 1 1 1 1",
                                 "DAT> d.dat",
                                 "BAC> 1 2 3 4 5 6",
                                 "WVL> 1.5406 1.5444 0.5",
                                 "THE> 10 100 0 0 0",
                                 "COR> 3 0 0 0",
                                 "GLB> 1 0 0 1 1 1 0 0 0 0",
                                 "PHS> A P 11 0 0 100",
                                 "INT> a.int",
                                 "MET> 5.4 5.4 5.4 90 90 90",
                                 "PRO> 0 0 0",
                                 "HWB> 0 0 0.01",
                                 "PAR> 0 0 0 0 0 0 0 0 0 1 1 1 0 0 0 0",
                                 "last line"};
    std::string t;
    for (const std::string& l : lines) {
        t += l + "\n";
        if (!shf.empty() && l.rfind(after, 0) == 0) t += shf;
    }
    return t;
}

// The INPUT file TEXT read as a run reads it, given the refined D and T,
// and rewritten; returns the new INPUT file.
std::string rewritten(const std::string& text, float D, float T) {
    auto R = fresh();
    const fs::path d = scratch_dir("shf_rewrite");
    const fs::path p = d / "s.inp";
    write_file(p, text);
    const korvan::Text<80> name(p.string());
    const Outcome o = capture([&] {
        korvan::step_input(*R, name);
        R->GLB(korvan::GLB_DISP) = D;
        R->GLB(korvan::GLB_TRANSP) = T;
        korvan::SaveName SAVE;
        korvan::SAVINP(2, 3, name, SAVE);
        korvan::PARNEU(2, 3, SAVE.sv(), name.sv(), R->IMO, R->IBAC, R->NPHASE, R->RLAMDA, R->RATIO, R->THMIN,
                       R->THMAX, R->GITTER, R->GLB, R->PAR, R->CAP.LPHASE, R->INPLINES, R->CGLB);
    });
    EXPECT_FALSE(o.stopped) << o.screen;
    std::string out = read_file(p);
    fs::remove_all(d);
    return out;
}

}  // namespace

TEST(ShiftLine, RewrittenInItsPlace) {
    // Wherever the line stands in the global section, the new file is the
    // one without it with the new line in its place: the two values in
    // F9.5, the codes as they were.
    const std::string without = rewritten(input_with("", ""), 0, 0);
    const std::string fresh_line = "SHF>    .04568   -.01235 1 0\n";
    for (const char* after : {"TIT", "DAT", "BAC", "WVL", "THE", "GLB"}) {
        std::string want = without;
        const size_t at = want.find('\n', want.find(std::string(after) + ">")) + 1;
        want.insert(at, fresh_line);
        EXPECT_EQ(rewritten(input_with("SHF> 0 0 1 0\n", after), 0.0456789F, -0.0123466F), want) << after;
    }
    // A continued line gives way to one line; a comment that begins like
    // it stays.
    std::string want = without;
    const size_t at = want.find('\n', want.find("WVL>")) + 1;
    want.insert(at, "SHF>    .00000    .10000 0 1\n");
    EXPECT_EQ(rewritten(input_with("SHF> 0.0 \\\n 0.1 0 1\n", "WVL"), 0.0F, 0.1F), want);
}
