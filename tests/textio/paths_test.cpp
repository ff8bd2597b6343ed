// Where names lead, and which files may be replaced.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testutil.h"
#include "textio/paths.h"
#include "textio/units.h"

using namespace korvan;
namespace fs = std::filesystem;

namespace {

// Each test passes its own name, as the folder is emptied whenever it is asked for again.
fs::path scratch(const char* name) { return korvan_test::scratch_dir(std::string("paths_") + name); }

}  // namespace

TEST(Paths, NamesThatLeadToOneFile) {
    fs::path d = scratch("same");
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // links are made.
    std::ofstream(d / "a.dat") << "a\n";
    fs::create_directory(d / "sub");
    // A relative link target is looked up from the folder of the link, not from the working
    // folder.
    fs::create_symlink("a.dat", d / "link.dat");
    fs::create_symlink("later.dat", d / "dangling.dat");      // its file is not there yet
    fs::create_hard_link(d / "a.dat", d / "sub" / "hard.dat");
    const std::string a = (d / "a.dat").string();
    EXPECT_TRUE(same_file(a, (d / "sub" / ".." / "a.dat").string()));
    EXPECT_TRUE(same_file(a, (d / "link.dat").string()));
    EXPECT_TRUE(same_file(a, (d / "sub" / "hard.dat").string()));
    EXPECT_TRUE(same_file((d / "dangling.dat").string(), (d / "later.dat").string()));
    // Neither name exists, so only the paths, with "sub/.." taken out, can show that they agree.
    EXPECT_TRUE(same_file((d / "new.dat").string(), (d / "sub" / ".." / "new.dat").string()));
    EXPECT_FALSE(same_file(a, (d / "b.dat").string()));
    // The same last name in two folders is two files.
    EXPECT_FALSE(same_file((d / "new.dat").string(), (d / "sub" / "new.dat").string()));
    EXPECT_EQ(real_path((d / "sub" / ".." / "link.dat").string()), fs::canonical(d / "a.dat").string());
}

TEST(Paths, ReadOnlyFilesAndOtherThingsAreNotReplaced) {
    fs::path d = scratch("readonly");
    std::ofstream(d / "ro.dat") << "old\n";
    fs::permissions(d / "ro.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(may_replace((d / "ro.dat").string()));
    EXPECT_FALSE(OPEN_REPLACE(3, (d / "ro.dat").string()));
    // The refused open must leave the old contents as they were.
    EXPECT_EQ(korvan_test::read_file(d / "ro.dat"), "old\n");

    fs::create_directory(d / "folder.dat");
    EXPECT_FALSE(OPEN_REPLACE(3, (d / "folder.dat").string())) << "a directory is not replaced by a file";
    EXPECT_TRUE(fs::is_directory(d / "folder.dat"));
    EXPECT_FALSE(may_replace("/dev/null")) << "nor is a device";
    EXPECT_FALSE(may_replace((d / "nowhere" / "x.dat").string()));

    EXPECT_TRUE(may_replace((d / "new.dat").string()));
    // Only the folder's write permission goes; the same new name was accepted just before.
    fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(may_replace((d / "new.dat").string())) << "a folder that may not be written";
    // Write permission is needed again to remove what the folder holds.
    fs::permissions(d, fs::perms::owner_all);

    int files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(d)) ++files;
    // The two entries are ro.dat and folder.dat, so the refused opens added nothing.
    EXPECT_EQ(files, 2) << "no temporary file is left";
    fs::remove_all(d);
}

TEST(Paths, LinkToAFileNotThereYetStaysALink) {
    fs::path d = scratch("dangling");
    fs::create_directory(d / "store");
    // The target lies in a folder that exists, but the file itself does not yet.
    fs::create_symlink(fs::path("store") / "si.int", d / "si.int");
    // The writes below need an open unit, so a failure here ends the test.
    ASSERT_TRUE(OPEN_REPLACE(3, (d / "si.int").string()));
    WRITE_LINE(3, "new");
    EXPECT_TRUE(CLOSE(3));
    // Putting a new file over the given name would turn the link into a plain file; the text has
    // to arrive at the link's target.
    EXPECT_TRUE(fs::is_symlink(d / "si.int"));
    EXPECT_EQ(korvan_test::read_file(d / "store" / "si.int"), "new\n");
    fs::remove_all(d);
}
