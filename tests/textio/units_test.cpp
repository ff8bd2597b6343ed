#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testutil.h"
#include "textio/filecare.h"
#include "textio/layout.h"
#include "textio/stop.h"
#include "textio/units.h"

using namespace korvan;
using namespace korvan_test;
namespace fs = std::filesystem;

namespace {

// The folder has to start out empty, because several tests compare its complete listing or count
// its entries. Each test therefore passes a name of its own.
fs::path scratch(const char* name) { return scratch_dir(std::string("units_") + name); }

}  // namespace

// The first read takes 1 and 2, passes the blank line and takes 3 from the third line. The next
// read starts on a fresh line, so it yields 6, and a further one finds the end of the file.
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
    // Three lines have been read, so the unit stands after "three". One step back puts it before
    // "three", the second before "two".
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
    // The one entry is int.dat itself; a temporary left behind would make the count 2.
    int files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(d)) ++files;
    EXPECT_EQ(files, 1);
}

TEST(Units, ReplacedFileKeepsItsLinkAndPermissions) {
    fs::path d = scratch("replace_link");
    fs::create_directory(d / "shared");
    std::ofstream(d / "shared" / "run.inp") << "old\n";
    // Group write is the telling bit: under the common umask 022 a newly created file would lack
    // it, so it survives only if the old file's mode is carried over.
    fs::permissions(d / "shared" / "run.inp", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                  fs::perms::group_write);
    // The link's target is relative and resolves against the folder of the link, not the current
    // one. Replacing has to follow it and leave the link itself in place.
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
        // Reached only if STOP returns instead of throwing; FAIL then ends the test.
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

namespace {

// The names in a folder.
std::vector<std::string> names_in(const fs::path& d) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(d)) v.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to compare with a fixed
    // list.
    std::sort(v.begin(), v.end());
    return v;
}

// Writes LINE as the new contents of NAME through OPEN_REPLACE on unit 3.
bool replace_with(const fs::path& name, const std::string& line) {
    // While staging is on, true means that the file is complete and waiting, not that NAME has
    // changed.
    if (!OPEN_REPLACE(3, name.string())) return false;
    WRITE_LINE(3, line);
    return CLOSE(3);
}

}  // namespace

TEST(Staging, FilesWaitCompleteAndTakeTheirPlacesTogether) {
    fs::path d = scratch("stage");
    std::ofstream(d / "a") << "old a\n";
    std::ofstream(d / "b") << "old b\n";
    BEGIN_STAGING();
    EXPECT_TRUE(STAGING());
    EXPECT_FALSE(STAGING_BEGUN());  // nothing written yet
    ASSERT_TRUE(OPEN_REPLACE(3, (d / "a").string()));
    EXPECT_TRUE(STAGING_BEGUN());
    ABANDON(3);
    ASSERT_TRUE(replace_with(d / "a", "new a"));
    ASSERT_TRUE(replace_with(d / "b", "new b"));
    ASSERT_TRUE(replace_with(d / "c", "new c"));  // a file that was not there
    // Closed, but not in place yet: the old files are as they were ...
    EXPECT_EQ(read_file(d / "a"), "old a\n");
    EXPECT_FALSE(fs::exists(d / "c"));
    // ... and the run reads what it wrote.
    ASSERT_TRUE(OPEN_READ(2, (d / "b").string()));
    std::string l;
    EXPECT_TRUE(READ_LINE(2, l));
    EXPECT_EQ(l, "new b");
    CLOSE(2);
    const StagedCommit done = COMMIT_STAGED();
    EXPECT_TRUE(done.all_placed);
    EXPECT_EQ(done.changed.size(), 3U);
    EXPECT_FALSE(STAGING());
    EXPECT_EQ(read_file(d / "a"), "new a\n");
    EXPECT_EQ(read_file(d / "b"), "new b\n");
    EXPECT_EQ(read_file(d / "c"), "new c\n");
    EXPECT_EQ(names_in(d), (std::vector<std::string>{"a", "b", "c"}));
    // Staging is over: the next file takes its place when closed.
    ASSERT_TRUE(replace_with(d / "a", "newer a"));
    EXPECT_EQ(read_file(d / "a"), "newer a\n");
}

TEST(Staging, AbandonedOrUnfinishedStagingChangesNothing) {
    fs::path d = scratch("stage_abandon");
    std::ofstream(d / "a") << "old a\n";
    std::ofstream(d / "b") << "old b\n";
    // Abandoned after two files were staged and one was being written.
    BEGIN_STAGING();
    ASSERT_TRUE(replace_with(d / "a", "new a"));
    ASSERT_TRUE(replace_with(d / "c", "new c"));
    ASSERT_TRUE(OPEN_REPLACE(3, (d / "b").string()));
    WRITE_LINE(3, "half of b");
    CLOSE_ALL_ABANDON();
    EXPECT_FALSE(STAGING());
    EXPECT_EQ(read_file(d / "a"), "old a\n");
    EXPECT_EQ(read_file(d / "b"), "old b\n");
    EXPECT_EQ(names_in(d), (std::vector<std::string>{"a", "b"}));

    // A staged file that is gone before the final step: none takes its place.
    BEGIN_STAGING();
    ASSERT_TRUE(replace_with(d / "a", "new a"));
    ASSERT_TRUE(replace_with(d / "b", "new b"));
    for (const std::string& n : names_in(d))
        if (n.rfind("b.tmp", 0) == 0) fs::remove(d / n);
    const StagedCommit none = COMMIT_STAGED();
    EXPECT_TRUE(none.changed.empty());
    EXPECT_FALSE(none.all_placed);
    EXPECT_EQ(read_file(d / "a"), "old a\n");
    EXPECT_EQ(names_in(d), (std::vector<std::string>{"a", "b"}));
}

TEST(Units, OnlyRegularFilesAreRead) {
    fs::path d = scratch("regular");
    std::ofstream(d / "f") << "x\n";
    fs::create_symlink(d / "f", d / "link");
    // Opening a pipe for reading normally waits until a writer appears. No writer ever comes here,
    // so an OPEN_READ that waited would hang the test.
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    fs::create_directory(d / "dir");
    EXPECT_TRUE(OPEN_READ(2, (d / "link").string()));
    CLOSE(2);
    EXPECT_TRUE(IS_REGULAR((d / "link").string()));
    for (const char* n : {"fifo", "dir", "none"}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(IS_REGULAR((d / n).string()));
        EXPECT_FALSE(OPEN_READ(2, (d / n).string()));  // the pipe without blocking
    }
    // A device that delivers zero bytes without end, so a line read from it would never finish.
    EXPECT_FALSE(OPEN_READ(2, "/dev/zero"));
}

TEST(Leftovers, OnlyTheTemporaryFilesOfRunsThatAreGone) {
    fs::path d = scratch("leftovers");
    const std::string out = (d / "r.cyc").string();
    const pid_t gone = ended_process();
    const std::string mine = temp_name(out, static_cast<long>(::getpid()));
    const std::string dead = temp_name(out, static_cast<long>(gone));
    const std::string other = temp_name((d / "r.plt").string(), static_cast<long>(gone));
    // Of these six only the one for r.cyc with the ended process's number may go: the others
    // belong to this live process or to r.plt, or carry no process number after the output name.
    for (const std::string& f : {mine, dead, other, out + ".tmp", out + ".tmpx1", out + ".old"})
        std::ofstream(f) << "x\n";
    // A file of a run that is gone but whose lock a process holds.
    const std::string held = temp_name(out, 999999999L);
    std::ofstream(held) << "x\n";
    const int fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file, not to the process, so a second open of the same file
    // conflicts with it even from within this test. Closing the descriptor releases it.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(remove_leftovers(out), 1);
    EXPECT_FALSE(fs::exists(dead));
    for (const std::string& f : {mine, other, held, out + ".tmp", out + ".tmpx1", out + ".old"})
        EXPECT_TRUE(fs::exists(f)) << f;
    ::close(fd);
    EXPECT_EQ(remove_leftovers(out), 1);  // now no one holds it
    EXPECT_FALSE(fs::exists(held));
}

TEST(Staging, RenameThatFailsPutsTheFilesBeforeItBack) {
    fs::path d = scratch("stage_rollback");
    std::ofstream(d / "a") << "old a\n";
    std::ofstream(d / "b") << "old b\n";
    BEGIN_STAGING();
    ASSERT_TRUE(replace_with(d / "a", "new a"));
    ASSERT_TRUE(replace_with(d / "n", "new n"));  // not there before
    ASSERT_TRUE(replace_with(d / "b", "new b"));
    // b cannot be replaced any more: a folder took its name.
    fs::remove(d / "b");
    fs::create_directory(d / "b");
    const StagedCommit back = COMMIT_STAGED();
    EXPECT_EQ(back.changed, std::vector<std::string>{});
    EXPECT_FALSE(back.all_placed);
    EXPECT_EQ(read_file(d / "a"), "old a\n");
    EXPECT_EQ(names_in(d), (std::vector<std::string>{"a", "b"}));
}

// The staged files take their places in the order they were staged (the
// run stages its INPUT file last, so that a run stopped among the renames
// leaves the INPUT file of the files before it): a rename that fails at the
// first file leaves every file as it was, and the renames come in order.
TEST(Staging, FilesTakeTheirPlacesInTheOrderTheyWereStaged) {
    fs::path d = scratch("stage_order");
    std::ofstream(d / "a") << "old a\n";
    std::ofstream(d / "b") << "old b\n";
    {
        korvan_test::RenameWatch watch(d);
        ASSERT_TRUE(watch.ok());
        BEGIN_STAGING();
        ASSERT_TRUE(replace_with(d / "b", "new b"));
        ASSERT_TRUE(replace_with(d / "n", "new n"));  // not there before
        ASSERT_TRUE(replace_with(d / "a", "new a"));
        const StagedCommit done = COMMIT_STAGED();
        EXPECT_EQ(done.changed.size(), 3U);
        EXPECT_TRUE(done.all_placed);
        EXPECT_EQ(watch.renamed_to(), (std::vector<std::string>{"b", "n", "a"}));
    }
    // The first staged file cannot take its place: a folder took its name.
    BEGIN_STAGING();
    ASSERT_TRUE(replace_with(d / "m", "new m"));
    ASSERT_TRUE(replace_with(d / "a", "newer a"));
    ASSERT_TRUE(replace_with(d / "b", "newer b"));
    fs::create_directory(d / "m");
    std::ofstream(d / "m" / "inside") << "x\n";
    const StagedCommit back = COMMIT_STAGED();
    EXPECT_EQ(back.changed, std::vector<std::string>{});
    EXPECT_FALSE(back.all_placed);
    EXPECT_EQ(read_file(d / "a"), "new a\n");
    EXPECT_EQ(read_file(d / "b"), "new b\n");
    EXPECT_EQ(read_file(d / "n"), "new n\n");
    EXPECT_EQ(names_in(d), (std::vector<std::string>{"a", "b", "m", "n"}));
}
