// Care for the files of a run beyond one file at a time: one run at a time
// on an INPUT file, and no temporary file of a killed run left behind.
#pragma once

#include <string>
#include <string_view>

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

// Removes the temporary files beside the output NAME that an earlier run
// left when it was killed: only names of the form the runs write them in
// (NAME.tmpPID), only regular files, and only when process PID is not
// running and no process holds the file's lock.  Returns how many.
int remove_leftovers(std::string_view name);

}  // namespace korvan
