// The unit table.  Unit 2 reads files one after the other, unit 3 writes
// files, unit 4 is the CYCLE file, unit 6 is the screen.  All reading and
// writing of lines goes through here, so tests can capture the screen.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "textio/staging.h"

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

// Whether a file opened by OPEN_REPLACE is being written (open, not yet
// closed or abandoned).
bool replacement_open();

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
