#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testutil.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

using namespace korvan;
using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const char* name) { return scratch_dir(std::string("units_") + name); }

}  // namespace

TEST(Units, FreeReadRunsOverLinesAndDropsTheRest) {
    fs::path d = scratch("free");
    std::ofstream(d / "f") << "1 2\n\n3 4 5\n6\n";
    ASSERT_TRUE(OPEN_READ(2, (d / "f").string()));
    float a, b, c;
    EXPECT_EQ(READ_FREE(2, {a, b, c}), IOS_OK);
    EXPECT_FLOAT_EQ(c, 3.0F);
    EXPECT_EQ(READ_FREE(2, {a}), IOS_OK);  // the 4 and 5 were dropped with their line
    EXPECT_FLOAT_EQ(a, 6.0F);
    EXPECT_EQ(READ_FREE(2, {a}), IOS_END);
    CLOSE(2);
}

TEST(Units, BackspaceReadsTheLineAgain) {
    fs::path d = scratch("back");
    std::ofstream(d / "f") << "one\r\ntwo\nthree\n";
    ASSERT_TRUE(OPEN_READ(2, (d / "f").string()));
    std::string l;
    READ_LINE(2, l);
    EXPECT_EQ(l, "one");  // the carriage return of a DOS line end is dropped
    READ_LINE(2, l);
    READ_LINE(2, l);
    BACKSPACE(2);
    BACKSPACE(2);
    READ_LINE(2, l);
    EXPECT_EQ(l, "two");
    CLOSE(2);
    EXPECT_FALSE(OPEN_READ(2, (d / "missing").string()));
    EXPECT_FALSE(OPEN_READ(2, d.string()));  // a directory is no file
}

TEST(Units, ReplacedFileChangesOnlyWhenClosed) {
    fs::path d = scratch("replace");
    std::ofstream(d / "int.dat") << "old\n";
    ASSERT_TRUE(OPEN_REPLACE(3, (d / "int.dat").string()));
    WRITE_LINE(3, "new");
    EXPECT_EQ(read_file(d / "int.dat"), "old\n");
    EXPECT_TRUE(CLOSE(3));
    EXPECT_EQ(read_file(d / "int.dat"), "new\n");

    ASSERT_TRUE(OPEN_REPLACE(3, (d / "int.dat").string()));
    WRITE_LINE(3, "half");
    CLOSE_ALL_ABANDON();  // the run stopped: the old file stays, no temporary is left
    EXPECT_EQ(read_file(d / "int.dat"), "new\n");
    int files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(d)) ++files;
    EXPECT_EQ(files, 1);
}

TEST(Units, ReplacedFileKeepsItsLinkAndPermissions) {
    fs::path d = scratch("replace_link");
    fs::create_directory(d / "shared");
    std::ofstream(d / "shared" / "run.inp") << "old\n";
    fs::permissions(d / "shared" / "run.inp", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                  fs::perms::group_write);
    fs::create_symlink(fs::path("shared") / "run.inp", d / "run.inp");

    ASSERT_TRUE(OPEN_REPLACE(3, (d / "run.inp").string()));
    WRITE_LINE(3, "new");
    EXPECT_TRUE(CLOSE(3));
    EXPECT_TRUE(fs::is_symlink(d / "run.inp"));
    EXPECT_EQ(read_file(d / "shared" / "run.inp"), "new\n");
    EXPECT_EQ(fs::status(d / "shared" / "run.inp").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
    // No temporary is left in either folder.
    int files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(d)) ++files;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(d / "shared")) ++files;
    EXPECT_EQ(files, 3);  // the link, the folder and the file
}

TEST(Stops, PlainAndWithMessage) {
    ScreenCapture cap;
    try {
        STOP();
        FAIL();
    } catch (const StopRun& s) {
        EXPECT_EQ(s.status, 1);
    }
    try {
        STOP("Error reading intensity file.");
        FAIL();
    } catch (const StopRun& s) {
        EXPECT_EQ(s.status, 1);
        EXPECT_EQ(s.message, "Error reading intensity file.");
    }
    EXPECT_EQ(cap.text(), "Stop - Program terminated.\nError reading intensity file.\n");
}

TEST(Stops, RuntimeErrorNamesUnitAndFileAndFails) {
    fs::path d = scratch("rt");
    std::ofstream(d / "x") << "a\n";
    ASSERT_TRUE(OPEN_READ(2, (d / "x").string()));
    ScreenCapture cap;
    try {
        RUNTIME_ERROR("read", 2, "not a number");
        FAIL();
    } catch (const StopRun& s) {
        EXPECT_NE(s.status, 0);
    }
    EXPECT_NE(cap.text().find("unit 2"), std::string::npos);
    EXPECT_NE(cap.text().find((d / "x").string()), std::string::npos);
    CLOSE(2);
}
