// Whole runs: no file the run writes may be one it reads or another it
// writes, and a file the user may not write stays as it is.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testutil.h"

using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

// Seven points from 27.0 to 30.0 in steps of 0.5, the highest near the 111 reflection of the cell
// used below. The 200 reflection, near 33 degrees, lies outside, which keeps the intensity files
// short.
const std::string DATA = "Tiny pattern\nDAT 1 27.0 0.5 30.0 295.0 0 0\n"
                         "27.0 100 10 100\n27.5 100 10 100\n28.0 120 10 100\n28.5 500 20 100\n"
                         "29.0 110 10 100\n29.5 100 10 100\n30.0 100 10 100\n";

// All phases share one cell and differ only in name and intensity file, so a clash between two of
// them can come from the file name alone.
std::string phase(const std::string& name, const std::string& intfile) {
    return "PHS> " + name + " F 11 0 0 1000\n"
           "INT> " + intfile + "\n"
           "MET> 5.4309 5.4309 5.4309 90 90 90\n"
           "PRO> 0 0 0\n"
           "HWB> 0.01 -0.005 0.006\n"
           "PAR> 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
}

// The file names an INPUT file refers to. The defaults clash with nothing, so a case changes one
// member to set up one clash. An empty BAC or SCL means that no such file is used.
struct Files {
    std::string dat = "p.dat";
    std::string bac;  // a background file instead of the polynomial
    std::string scl;  // a scale file
    std::vector<std::string> intfiles = {"si.int"};
};

std::string input(const Files& f) {
    std::string t = "TIT> Files\n";
    // The sixth and seventh numbers announce the background and scale file. They must agree with
    // the BAC and SCL lines written below, so both are taken from the same empty() tests.
    t += "COD> 3 1 0 0 0 " + std::string(f.bac.empty() ? "0" : "1") + " " + (f.scl.empty() ? "0" : "1") + " 1 0\n";
    t += "FIT> 10 0.1 1 1 1 1 1 1 1 1\n";
    t += "DAT> " + f.dat + "\n";
    t += f.bac.empty() ? "BAC> 100 0 0 0 0 0\n" : "BAC> " + f.bac + "\n";
    if (!f.scl.empty()) t += "SCL> " + f.scl + "\n";
    t += "WVL> 1.5406 1.5444 0.5\nTHE> 0 0 0 0 0\nCOR> 3 0 0 0\nGLB> 0 0 0 0 0 0 0 0 0 0\n";
    for (size_t i = 0; i < f.intfiles.size(); ++i) t += phase("Si" + std::to_string(i + 1), f.intfiles[i]);
    return t;
}

// Every file of a directory with its contents.
std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> m;
    // A symbolic link is recorded by its target, not by the text behind it. A run that replaced a
    // link by a plain file with the same text would therefore still show up as a change.
    for (const auto& e : fs::directory_iterator(dir))
        m[e.path().filename().string()] = fs::is_symlink(e.symlink_status()) ? "-> " + fs::read_symlink(e).string()
                                                                            : read_file(e.path());
    return m;
}

std::string last_line(const std::string& out) {
    auto l = lines_of(out);
    // Output without lines gives an empty string, since back() must not be called on an empty
    // vector.
    return l.empty() ? std::string() : l.back();
}

}  // namespace

// Each case would have lost a file the user needs: the run stops before it
// writes anything, and says which two files coincide.
TEST(RunFiles, NoOutputReplacesAnInputOrAnotherOutput) {
    struct Case {
        const char* name;
        std::string inp;      // INPUT file name
        Files files;
        std::map<std::string, std::string> extra;  // further files in the folder (a value "-> x" is a link to x)
        std::string message;
    };
    Files datahkl;
    datahkl.dat = "r.hkl";
    Files databak;
    databak.dat = "r.bak";
    Files datainp;
    datainp.dat = "r.inp";
    // Used in two cases, with r.bak present and absent: the clash has to be found from the names
    // even before the file exists.
    Files intbak;
    intbak.intfiles = {"r.bak"};
    Files inthkl;
    inthkl.intfiles = {"r.hkl"};
    Files intcyc;
    intcyc.intfiles = {"r.cyc"};
    Files intinp;
    intinp.intfiles = {"r.inp"};
    Files intdat;
    intdat.intfiles = {"p.dat"};
    Files twophases;
    twophases.intfiles = {"si.int", "si.int"};
    // The names differ, but other.int is made a link to si.int. No si.int exists when the run
    // starts, so the link has to be followed although it leads to nothing yet.
    Files twophaseslink;
    twophaseslink.intfiles = {"si.int", "other.int"};
    Files bacplt;
    bacplt.bac = "r.plt";
    Files sclcyc;
    sclcyc.scl = "r.cyc";
    Files linked;
    linked.dat = "measured.dat";
    // Each message names first the file that would be written, then the one that would be lost.
    // Where the two names differ, the second name is added in brackets.
    const std::vector<Case> cases = {
        {"input named like the hkl file", "r.hkl", Files{}, {}, " The hkl file would overwrite the INPUT file: r.hkl"},
        {"input named like the plot file", "r.plt", Files{}, {}, " The plot file would overwrite the INPUT file: r.plt"},
        {"data in the hkl file", "r.inp", datahkl, {{"r.hkl", DATA}}, " The hkl file would overwrite the data file: r.hkl"},
        {"data in the save file", "r.inp", databak, {{"r.bak", DATA}}, " The save file would overwrite the data file: r.bak"},
        {"data in the INPUT file", "r.inp", datainp, {},
         " The updated INPUT file would overwrite the data file: r.inp"},
        {"old intensities in the save file", "r.inp", intbak, {{"r.bak", "heading\n"}},
         " The save file would overwrite the intensity file of phase 1: r.bak"},
        {"new intensities in the save file", "r.inp", intbak, {},
         " The save file would overwrite the intensity file of phase 1: r.bak"},
        {"intensities in the hkl file", "r.inp", inthkl, {},
         " The hkl file would overwrite the intensity file of phase 1: r.hkl"},
        {"intensities in the CYCLE file", "r.inp", intcyc, {},
         " The intensity file of phase 1 would overwrite the CYCLE file: r.cyc"},
        {"intensities in the INPUT file", "r.inp", intinp, {},
         " The intensity file of phase 1 would overwrite the INPUT file: r.inp"},
        {"intensities in the data file", "r.inp", intdat, {},
         " The intensity file of phase 1 would overwrite the data file: p.dat"},
        {"two phases with one intensity file", "r.inp", twophases, {},
         " The intensity file of phase 2 would overwrite the intensity file of phase 1: si.int"},
        {"two phases, one intensity file through a link", "r.inp", twophaseslink, {{"other.int", "-> si.int"}},
         " The intensity file of phase 2 would overwrite the intensity file of phase 1: other.int (the same file as "
         "si.int)"},
        {"background in the plot file", "r.inp", bacplt, {{"r.plt", "Background\n20 100\n"}},
         " The plot file would overwrite the background data file: r.plt"},
        {"scale pairs in the CYCLE file", "r.inp", sclcyc, {{"r.cyc", "Standard\n28.44 28.40\n"}},
         " The CYCLE file would overwrite the scale file: r.cyc"},
        {"hkl file a link to the data", "r.inp", linked, {{"measured.dat", DATA}, {"r.hkl", "-> measured.dat"}},
         " The hkl file would overwrite the data file: r.hkl (the same file as measured.dat)"},
        {"hkl file a hard link to the data", "r.inp", linked, {{"measured.dat", DATA}, {"r.hkl", "=> measured.dat"}},
         " The hkl file would overwrite the data file: r.hkl (the same file as measured.dat)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder has to be empty at the start of each case, because creating a link throws
        // when its name is already taken.
        auto d = scratch_dir("files_clash");
        write_file(d / c.inp, input(c.files));
        write_file(d / "p.dat", DATA);
        // The map is walked in the order of its keys, so measured.dat is written before r.hkl. The
        // hard link depends on that, as its target must exist when it is made.
        for (const auto& [f, text] : c.extra) {
            // The target of a symbolic link is stored as given and resolved from the link's own
            // folder, so it needs no path. A hard link is made at once from the test's working
            // directory and needs the full path.
            if (text.rfind("-> ", 0) == 0) fs::create_symlink(text.substr(3), d / f);
            else if (text.rfind("=> ", 0) == 0) fs::create_hard_link(d / text.substr(3), d / f);
            else write_file(d / f, text);
        }
        // Taken after the links are made, so the comparison covers them as well as the plain
        // files.
        const auto before = contents(d);
        RunResult r = run_korvan(d, {c.inp});
        EXPECT_EQ(last_line(r.out), c.message) << r.out;
        EXPECT_EQ(r.out.find("Diffraction data:"), std::string::npos) << "stops before reading the data";
        EXPECT_EQ(contents(d), before) << "nothing written";
    }
}

// The files a run reads and rewrites on purpose: its INPUT file, and an
// intensity file for its own phase, through a link too.
TEST(RunFiles, InputAndOwnIntensityFileAreRewritten) {
    auto d = scratch_dir("files_own");
    write_file(d / "p.dat", DATA);
    Files f;
    f.intfiles = {"link.int"};
    write_file(d / "r.inp", input(f));
    RunResult first = run_korvan(d, {"r.inp"});
    ASSERT_EQ(first.status, 0) << first.out;
    // The first run has created link.int as a plain file. Renaming it frees the name for a link to
    // the same records, which the second run then reads and rewrites through the link.
    fs::rename(d / "link.int", d / "si.int");
    fs::create_symlink("si.int", d / "link.int");
    RunResult second = run_korvan(d, {"r.inp"});
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_NE(second.out.find("  Writing on file link.int\n"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("Creating a new INPUT file."), std::string::npos) << second.out;
    // The records must be written through the link; putting a new file in its place would leave
    // si.int out of date.
    EXPECT_TRUE(fs::is_symlink(d / "link.int"));
    // The wavelengths 1.5406 and 1.5444 put the 111 reflection at about 28.44 and 28.51 degrees,
    // both between 27 and 30.
    EXPECT_EQ(lines_of(read_file(d / "si.int")).size(), 3U) << "heading and the 111 reflection of both wavelengths";
    // The test itself writes "MET> 5.4309"; the wider spacing and fifth decimal show that the
    // saved text is the INPUT file as the first run rewrote it.
    EXPECT_NE(read_file(d / "r.bak").find("MET>    5.43090"), std::string::npos) << "the first run's rewrite saved";
}

// A file the user may not write stays as it was, and the run stops with
// that file's own message before it writes anything.
TEST(RunFiles, ReadOnlyFilesStayReadOnly) {
    struct Case {
        const char* name;
        std::string file;     // made read-only (written first when it is not there)
        std::string message;
        std::string role;
    };
    const std::vector<Case> cases = {
        {"INPUT file", "r.inp", " Cannot open OUPUT file", "updated INPUT file"},
        {"intensity file", "si.int", "Error: Cannot open intensity file.", "intensity file of phase 1"},
        {"save file", "r.bak", " Cannot open save file", "save file"},
        {"hkl file", "r.hkl", " Cannot open hkl file", "hkl file"},
        {"plot file", "r.plt", " Cannot open plotfile", "plot file"},
        {"CYCLE file", "r.cyc", "Cannot open CYCLE file", "CYCLE file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = scratch_dir("files_readonly");
        write_file(d / "p.dat", DATA);
        write_file(d / "r.inp", input(Files{}));
        // The INPUT file is already there and must keep its text, or the run would have nothing
        // valid to read. The other files get a line that would reveal any overwriting.
        if (!fs::exists(d / c.file)) write_file(d / c.file, "old " + c.file + "\n");
        // Done after the writing, since the test could otherwise not fill the file itself.
        fs::permissions(d / c.file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const auto before = contents(d);
        RunResult r = run_korvan(d, {"r.inp"});
        auto l = lines_of(r.out);
        ASSERT_GE(l.size(), 2U) << r.out;
        EXPECT_EQ(l[l.size() - 2], "  The " + c.role + " may not be written: " + c.file) << r.out;
        EXPECT_EQ(l.back(), c.message) << r.out;
        EXPECT_EQ(contents(d), before) << "nothing written";
        // The mode must be unchanged too: a run may not make the file writable for itself and then
        // go on.
        EXPECT_EQ(fs::status(d / c.file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
}

// Where nothing may be created, nothing is begun.
TEST(RunFiles, FolderThatMayNotBeWrittenStopsAtTheFirstOutput) {
    auto d = scratch_dir("files_rodir");
    write_file(d / "p.dat", DATA);
    write_file(d / "r.inp", input(Files{}));
    // Files can still be listed and read, but no new name can be created in the folder. This has
    // to follow the two writes above.
    fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const auto before = contents(d);
    RunResult r = run_korvan(d, {"r.inp"});
    // Restored before the checks, because a folder without write permission could not be emptied
    // for a later run of the tests.
    fs::permissions(d, fs::perms::owner_all);
    EXPECT_EQ(last_line(r.out), "Cannot open CYCLE file") << r.out;
    EXPECT_EQ(contents(d), before);
}
