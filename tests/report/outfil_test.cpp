// Output file names formed from the name of the INPUT file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "report/outfil.h"

using namespace korvan;

namespace {

// NAME starts with old text and len with -1, so that characters left over from before, or a length
// that was not set, make a check fail.
std::string outfil(const std::string& file, const char* ext, int32_t nr, int32_t& len) {
    Text<80> NAME("garbage garbage garbage");
    len = -1;
    OUTFIL(NAME, Text<80>(file), Text<3>(ext), len, nr);
    EXPECT_EQ(NAME.len_trim(), len) << "blank after the name";
    return std::string(NAME.trimmed());
}

}  // namespace

TEST(Outfil, NamesInTheCurrentDirectory) {
    struct Case {
        std::string file;
        const char* ext;
        int32_t nr;
        std::string name;
    };
    // A number of 0 adds no digits; 7 and 1234 follow the base name directly, without padding.
    // Blanks inside the name are dropped, and a closing bracket ends the directory just as a slash
    // does.
    const Case cases[] = {
        {"a b.inp", "cyc", 0, "ab.cyc"},
        {"runs/quartz.inp", "cyc", 0, "quartz.cyc"},
        {"runs/quartz.inp", "plt", 0, "quartz.plt"},
        {"runs/quartz.inp", "hkl", 0, "quartz.hkl"},
        {"run1.inp", "cyc", 0, "run1.cyc"},
        {"data/run1.inp", "hkl", 0, "run1.hkl"},
        {"run1", "cyc", 0, "run1.cyc"},
        {"../run1", "cyc", 0, "run1.cyc"},            // the dot of the directory is not an extension
        {"./my.dir/run1", "cyc", 0, "run1.cyc"},
        {"DISK:[USER.KOR]SI.INP", "cyc", 0, "SI.cyc"},
        {"x/run.1.inp", "cyc", 0, "run.1.cyc"},       // only the last extension goes
        {"/abs/path/ a b c .inp", "plt", 0, "abc.plt"},
        {"run1.inp", "cyc", 7, "run17.cyc"},
        {"run1.inp", "cyc", 1234, "run11234.cyc"},
        {"dir/.inp", "cyc", 0, ".inp.cyc"},           // no base name: the whole last part
    };
    for (const Case& c : cases) {
        int32_t len = 0;
        EXPECT_EQ(outfil(c.file, c.ext, c.nr, len), c.name) << c.file;
        EXPECT_EQ(len, static_cast<int32_t>(c.name.size()));
    }
}

TEST(Outfil, LongNamesKeepTheirExtension) {
    int32_t len = 0;
    // 79 characters and the four of ".cyc" would make 83, so the base is cut to 76 to fit the 80
    // of the name.
    std::string base(79, 'x');
    std::string name = outfil(base, "cyc", 0, len);
    EXPECT_EQ(len, 80);
    EXPECT_EQ(name, std::string(76, 'x') + ".cyc");
    // The input fills all 80 characters, but the 70 of the directory and the slash go first, so
    // the nine that remain need no cut.
    name = outfil(std::string(70, 'y') + "/" + std::string(9, 'z'), "hkl", 0, len);
    EXPECT_EQ(name, std::string(9, 'z') + ".hkl");
    // The number is kept whole as well: 80 less four for the extension and two for the digits
    // leaves 74 of the base.
    name = outfil(std::string(80, 'q'), "plt", 99, len);
    EXPECT_EQ(name, std::string(74, 'q') + "99.plt");
}
