// The damped-cycle line of the INPUT file: found anywhere in the global
// section, ignored after the first phase line, and checked.
#include <gtest/gtest.h>

#include "control/dmpinp.h"
#include "testutil.h"

using namespace korvan_test;

namespace {

const std::string HEAD =
    "TIT> t\nCOD> 3 6 0 0 0 0 0 1 0\nFIT> 10 0.1 1 1 1 1 1 1 1 1\nDAT> x.dat\n";
const std::string GLB = "GLB> 0 0 0 0 0 0 0 0 0 0\n";
const std::string PHS = "PHS> Si P 11 0 0 100\n";
const std::string TAIL = GLB + PHS;

struct Case {
    const char* what;
    std::string file;
    bool stops;
    float dmp;
};

}  // namespace

TEST(DampedCycleLine, ReadFromTheGlobalSection) {
    // The values are compared with EXPECT_EQ, so 1e-2 has to come back as exactly the float 0.01F.
    // Where stops is true, dmp is not looked at. The continued case puts its value on a second
    // physical line and still counts as one value.
    const Case cases[] = {
        {"absent", HEAD + TAIL, false, 0.0F},
        {"after GLB", HEAD + GLB + "DMP> 0.001\n" + PHS, false, 0.001F},
        {"early", "DMP> 1e-2\n" + HEAD + TAIL, false, 0.01F},
        {"continued", HEAD + "DMP> \\\n 0.5\n" + TAIL, false, 0.5F},
        {"after the phase line", HEAD + TAIL + "DMP> 0.001\n", false, 0.0F},
        {"lower case is another word", HEAD + "dmp> 0.001\n" + TAIL, false, 0.0F},
        {"no value", HEAD + "DMP>\n" + TAIL, true, 0.0F},
        {"two values", HEAD + "DMP> 0.1 0.2\n" + TAIL, true, 0.0F},
        {"zero", HEAD + "DMP> 0\n" + TAIL, true, 0.0F},
        {"negative", HEAD + "DMP> -1\n" + TAIL, true, 0.0F},
        {"word", HEAD + "DMP> yes\n" + TAIL, true, 0.0F},
        {"no separator", HEAD + "DMP 0.1\n" + TAIL, true, 0.0F},
    };
    for (const Case& c : cases) {
        const std::string path = file_with("dmp.inp", c.file);
        // The start value differs from every expected one. The absent case wants 0, which shows
        // that dmp_input writes DMP even when it finds no DMP line.
        float DMP = -7.0F;
        korvan::Text<80> name(path);
        Outcome o = capture([&] { korvan::dmp_input(2, name, DMP); });
        EXPECT_EQ(o.stopped, c.stops) << c.what << "\n" << o.screen << o.message;
        if (c.stops) continue;
        EXPECT_EQ(DMP, c.dmp) << c.what;
        // The echo is tied to the value: the text must be on the screen when the value is above
        // zero and must not be there when it is zero.
        EXPECT_EQ(o.screen.find("Damped least-squares cycle") != std::string::npos, c.dmp > 0) << c.what;
    }
}

TEST(DampedCycleLine, MessageNamesTheLine) {
    const std::string path = file_with("dmpbad.inp", HEAD + "DMP> 0.1 0.2\n" + TAIL);
    float DMP = 0;
    korvan::Text<80> name(path);
    Outcome o = capture([&] { korvan::dmp_input(2, name, DMP); });
    ASSERT_TRUE(o.stopped);
    EXPECT_NE(o.screen.find("Error in INPUT file at line   5:"), std::string::npos) << o.screen;
    EXPECT_NE(o.screen.find("Line \"DMP> ...\" wants one value"), std::string::npos) << o.screen;
}
