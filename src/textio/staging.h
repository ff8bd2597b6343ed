// The final step of a run: its files change together or not at all.  After
// BEGIN_STAGING a file opened by OPEN_REPLACE and closed waits, complete,
// checked (all it was written holds) and on the disk, in its temporary file
// beside the old one; COMMIT_STAGED then puts every one in place, in the
// order they were closed, with renames that follow one another directly
// (an interrupt or termination waits until they are done), and makes the
// new names durable (the folders' fsync).  CLOSE_ALL_ABANDON, or a signal
// that ends the run, removes them, and every old file stays as it was.
//
// Until the new files are in place and their names on the disk, each old
// file keeps a second name and a file that was not there an empty mark,
// also on the disk: a run killed, or a machine stopped, among the renames
// leaves them, and the next run on the same INPUT file puts the old files
// back (textio/filecare.h).  The names of these files beside a target are
// made and recognised here only (trace_name, traces_of).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvan {

void BEGIN_STAGING();
// Whether files are being staged (begun, neither committed nor abandoned).
bool STAGING();
// Whether, while staging, a file has been begun (one is being written or
// waits for the final step).
bool STAGING_BEGUN();

// What the final step did.
struct StagedCommit {
    // Every staged file took its place.
    bool all_placed = true;
    // The files that now hold their new contents: all of them when
    // all_placed; otherwise those that could not go back after a rename
    // that failed (none when a staged file was not there any more before
    // the first rename, or when every one went back).
    std::vector<std::string> changed;
};
// Puts the staged files in place (see above); staging ends.
StagedCommit COMMIT_STAGED();

// Makes the names in the folders of PATHS durable (each folder's fsync).
void sync_folders_of(const std::vector<std::string>& paths);

// The file that OPEN_REPLACE replaces for NAME: the file a symbolic link
// leads to, else NAME.
std::string replace_target(std::string_view name);

// The files a run of process PID keeps beside a TARGET while it works:
// TEMP the new contents being written (TARGET.tmpPID), OLD the second name
// of the old file during the final step (TARGET.oldPID), NONE the mark of a
// TARGET that was not there (TARGET.newPID).
enum class Trace { TEMP, OLD, NONE };
std::string trace_name(std::string_view target, Trace kind, long pid);
std::string temp_name(std::string_view target, long pid);
std::string old_name(std::string_view target, long pid);
std::string none_name(std::string_view target, long pid);

// The files of kind KIND beside BASE in directory DIR, with the process
// numbers in their names (names of that form only: up to 9 digits).
struct TraceFile {
    std::string name;  // in DIR
    long pid;
};
std::vector<TraceFile> traces_of(const std::string& dir, const std::string& base, Trace kind);

// For the unit table (textio/units.cpp): a file closed complete while
// staging waits here (its temporary file TEMP, its target, and its slot
// among the unfinished files and its locked descriptor, which the final
// step releases); the temporary file that holds the new contents of NAME,
// or ""; and every staged file removed, staging ended.
void stage_file(std::string temp, std::string target, int slot, int held);
std::string staged_temp(const std::string& name);
void drop_staged();

}  // namespace korvan
