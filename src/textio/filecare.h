// Care for the files of a run beyond one file at a time: one run at a time
// on an INPUT file, and no temporary file of a killed run left behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvan {

// An advisory lock (flock) on the INPUT file, held while the object lives.
// Stops the run, before anything is read, when NAME is not a regular file
// (a pipe, a device, a directory), when it cannot be opened, and when
// another run holds the lock (the message names that run's process when the
// system tells it).  The lock is on the file the name leads to; a file put
// in its place meanwhile (the end of a run before) is locked in its turn.
class InputLock {
public:
    explicit InputLock(std::string_view name);
    ~InputLock();
    InputLock(const InputLock&) = delete;
    InputLock& operator=(const InputLock&) = delete;

private:
    int fd_ = -1;
};

// The process that holds a lock on the open file FD, or 0 when the system
// does not tell (from /proc/locks).
long lock_holder(int fd);

// Puts back the files of an earlier run on the INPUT file INPFILE that was
// killed (or whose machine stopped) while it put its files in place: where
// an output of OUTPUTS has the traces of such a run of a process that is
// not running (see COMMIT_STAGED), and that run's updated INPUT file is
// still waiting beside the INPUT file (it is put in place last), each old
// file goes back and each file that was not there goes; when the updated
// INPUT file was in place, the run had ended but for its traces, which go.
// Returns the processes whose files were put back.
std::vector<long> restore_interrupted(std::string_view INPFILE, const std::vector<std::string>& OUTPUTS);

// Removes the temporary files beside the output NAME that an earlier run
// left when it was killed: only names of the form the runs write them in
// (NAME.tmpPID), only regular files, and only when process PID is not
// running and no process holds the file's lock.  Returns how many.
int remove_leftovers(std::string_view name);

}  // namespace korvan
