// The unit table.  Unit 2 reads files one after the other, unit 3 writes
// files, unit 4 is the CYCLE file, unit 6 is the screen.  All reading and
// writing of lines goes through here, so tests can capture the screen.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace korvan {

constexpr int32_t SCREEN = 6;

// Status of a read: 0 read, -1 end of file, > 0 an error.
constexpr int IOS_OK = 0;
constexpr int IOS_END = -1;
constexpr int IOS_ERR = 1;

bool FILE_EXISTS(std::string_view name);
// Whether NAME leads (links followed) to a regular file.
bool IS_REGULAR(std::string_view name);

// Signals: a write past the file size limit fails as a write instead of
// ending the process, and a run ended by an interrupt, termination, hangup
// or quit first removes the files it was writing.  Done by the first
// OPEN_REPLACE too; the run sets it up at its start.
void CATCH_SIGNALS();

// Opens an existing regular file for reading; false when it cannot be
// opened or is no regular file (a device, a pipe, a directory).  A file
// that this run has written and not yet put in place (see BEGIN_STAGING)
// is read as written.
bool OPEN_READ(int32_t unit, std::string_view name);
// Opens a file for writing, created or replaced; false when it cannot be opened.
bool OPEN_WRITE(int32_t unit, std::string_view name);
// Opens a file for writing so that it replaces the old file only when it is
// closed: until then the lines go to a temporary file beside it, and a run
// that stops in between leaves the old file as it was.  An existing file
// keeps its permissions; a symbolic link is followed, so the file it names
// is replaced and the link stays.  A file the user may not write, or a name
// that is not a plain file, is not opened (see may_replace).  The new file
// is on the disk before it takes the old one's place; a run ended by a
// signal (interrupt, termination, the file size limit) removes it.
bool OPEN_REPLACE(int32_t unit, std::string_view name);
// Closes the unit; a file opened by OPEN_REPLACE takes its place now.
// False when the finished file could not be put in place.
bool CLOSE(int32_t unit);
// Closes the unit; a file opened by OPEN_REPLACE is abandoned and the old
// file stays as it was.
void ABANDON(int32_t unit);
// Closes every unit; files opened by OPEN_REPLACE are abandoned.
void CLOSE_ALL_ABANDON();

// The files of a run change together or not at all.  After BEGIN_STAGING a
// file opened by OPEN_REPLACE and closed waits, complete, checked (all it
// was written holds) and on the disk, in its temporary file beside the old
// one; COMMIT_STAGED then puts every one in place, in the order they were
// closed, with renames that follow one another directly (an interrupt or
// termination waits until they are done), and makes the new names durable
// (the folders' fsync).  CLOSE_ALL_ABANDON, or a signal that ends the run,
// removes them, and every old file stays as it was.
void BEGIN_STAGING();
// Whether files are being staged (begun, neither committed nor abandoned).
bool STAGING();
// Whether, while staging, a file has been begun (one is being written or
// waits for the final step).
bool STAGING_BEGUN();
// Puts the staged files in place; returns the files that took their place.
// OK is false when one of them could not: none took its place when a file
// was not there any more before the first rename; after a rename that
// failed, those before it go back, and the ones returned are those that
// could not.  Staging ends.
//
// Until the new files are in place and their names on the disk, each old
// file keeps a second name (old_name) and a file that was not there an
// empty mark (none_name), also on the disk: a run killed, or a machine
// stopped, among the renames leaves them, and the next run on the same
// INPUT file puts the old files back (textio/filecare.h).
std::vector<std::string> COMMIT_STAGED(bool& ok);

// Makes the names in the folders of PATHS durable (each folder's fsync).
void sync_folders_of(const std::vector<std::string>& paths);

// The file that OPEN_REPLACE replaces for NAME: the file a symbolic link
// leads to, else NAME.
std::string replace_target(std::string_view name);
// The temporary file beside TARGET in which the run of process PID writes it.
std::string temp_name(std::string_view target, long pid);
// The second name of the old TARGET, and the mark of a TARGET that was not
// there, while the run of process PID puts its files in place.
std::string old_name(std::string_view target, long pid);
std::string none_name(std::string_view target, long pid);

bool IS_OPEN(int32_t unit);
// Name of the file open on the unit.
std::string UNIT_NAME(int32_t unit);

// Reads the next line (without its line end); false at the end of the file.
bool READ_LINE(int32_t unit, std::string& line);
// The number of lines read so far on the unit (the line number of the last
// line read; lines read again after BACKSPACE count once).
int32_t lines_read(int32_t unit);
// Moves back by one line: the next read gets the line just read again.
// Repeated, it moves back over the lines read before.
void BACKSPACE(int32_t unit);
// Writes one line.
void WRITE_LINE(int32_t unit, std::string_view text);
// The number of lines written so far on the unit since it was opened.
int32_t lines_written(int32_t unit);

// Sends the screen to a string while it lives (tests).
class ScreenCapture {
public:
    ScreenCapture();
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;
    std::string text() const;

private:
    std::ostream* saved_;
    void* buf_;
};

}  // namespace korvan
