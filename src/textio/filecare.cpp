/*
 * Keeps two runs off one INPUT file and clears up after runs that died. InputLock opens the file,
 * takes a flock on it and then checks that the name still leads to the locked file, while
 * lock_holder looks up the process to name in the message. restore_interrupted and
 * remove_leftovers work from the process ids in the names of trace files, and leave alone those of
 * this process or of one still running. The state between runs is in the file names on the disk
 * alone, so the order of checks, renames and unlinks matters.
 */
#include "textio/filecare.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "textio/paths.h"
#include "textio/staging.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

// Signal 0 delivers nothing and only tests whether the process exists; EPERM means it exists but
// belongs to another user. Ids of 0 or below are refused first, because kill takes them as process
// groups.
bool running(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

long lock_holder(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return 0;
    char want[64];
    // The key has the form of the sixth field of /proc/locks, device numbers in hex and the inode
    // in decimal, such as fe:00:10955810, so the two can be compared as text.
    std::snprintf(want, sizeof want, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // 1: FLOCK  ADVISORY  WRITE 31726 fe:00:10955810 0 EOF
        std::istringstream in(line);
        std::string num, kind, mode, rw, pid, where;
        if (!(in >> num >> kind)) continue;
        if (kind == "->") {  // a waiter: "1: -> FLOCK ..."
            continue;
        }
        if (!(in >> mode >> rw >> pid >> where)) continue;
        if (kind != "FLOCK" || where != want) continue;
        const long p = std::strtol(pid.c_str(), nullptr, 10);
        // This process is passed over, so that a caller is never told that it waits for itself.
        if (p > 0 && p != static_cast<long>(::getpid())) return p;
    }
    return 0;
}

InputLock::InputLock(std::string_view name_in) {
    const std::string name(name_in);
    // A file put in the place of the one locked (by a run that ended just
    // then) is locked in its turn.
    constexpr int ATTEMPTS = 20;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        // Not blocking on a pipe that no one writes.
        const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (!IS_REGULAR(name) && FILE_EXISTS(name)) STOP(" The INPUT file is not a regular file: " + name);
            STOP(" Error: Cannot open INPUT file");
        }
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            STOP(" The INPUT file is not a regular file: " + name);
        }
        struct stat now{};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // errno is kept at once, since lock_holder and close may change it before it is
            // tested.
            const int err = errno;
            const long holder = err == EWOULDBLOCK ? lock_holder(fd) : 0;
            ::close(fd);
            if (err != EWOULDBLOCK) break;  // no locks here (some network file systems): run without
            // A run that is ending (its lock gone from the list, or its new
            // INPUT file in place) is waited for a moment.
            const bool replaced =
                ::stat(name.c_str(), &now) == 0 && (now.st_dev != st.st_dev || now.st_ino != st.st_ino);
            // Up to 19 pauses of 20 ms, about 0.4 s in all; on the last attempt the run stops
            // instead.
            if ((holder == 0 || replaced) && attempt + 1 < ATTEMPTS) {
                ::usleep(20000);
                continue;
            }
            std::string m = " Another run is working on this INPUT file";
            if (holder > 0) m += " (process " + std::to_string(holder) + ")";
            STOP(m + ": " + name);
        }
        // Between open and flock the name may have been given to another file. The lock would then
        // be on a file that no one else opens by this name, so the device and inode must match
        // before it is kept.
        if (::stat(name.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
}

InputLock::~InputLock() {
    // Closing the descriptor gives up the flock; fd_ is still -1 when the run goes on without a
    // lock.
    if (fd_ >= 0) ::close(fd_);
}

namespace {

bool exists(const std::string& path) {
    struct stat st{};
    // lstat does not follow links, so a link that leads nowhere still counts as there.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::vector<long> restore_interrupted(std::string_view INPFILE, const std::vector<std::string>& OUTPUTS) {
    std::vector<std::string> targets;
    for (const std::string& o : OUTPUTS)
        if (!o.empty()) targets.push_back(replace_target(o));
    // The runs that left traces and are gone.
    std::vector<long> runs;
    // The ids are gathered over all the targets first, since a run may have left traces beside
    // only some of them.
    for (const std::string& t : targets) {
        std::string dir, base;
        split_path(t, dir, base);
        for (const Trace kind : {Trace::OLD, Trace::NONE})
            for (const TraceFile& f : traces_of(dir, base, kind)) {
                const long pid = f.pid;
                bool seen = pid == static_cast<long>(::getpid()) || running(pid);
                for (long r : runs) seen = seen || r == pid;
                if (!seen) runs.push_back(pid);
            }
    }
    std::vector<long> restored;
    const std::string inp = replace_target(INPFILE);
    for (long pid : runs) {
        // Settled before the loop below, which unlinks the temporary names of the targets and
        // would take this sign away if the INPUT file were one of them.
        const bool unfinished = exists(temp_name(inp, pid));
        for (const std::string& t : targets) {
            const std::string old = old_name(t, pid), none = none_name(t, pid);
            // rename replaces the new file in one step. When both names are links to the same file
            // it does nothing and reports success, so the old name needs the unlink below.
            if (unfinished && exists(old)) std::rename(old.c_str(), t.c_str());
            if (unfinished && exists(none)) ::unlink(t.c_str());
            ::unlink(old.c_str());  // still there when it was the same file
            ::unlink(none.c_str());
            ::unlink(temp_name(t, pid).c_str());
        }
        if (unfinished) restored.push_back(pid);
    }
    if (!runs.empty()) sync_folders_of(targets);  // the names put back on the disk
    return restored;
}

int remove_leftovers(std::string_view name) {
    const std::string target = replace_target(name);
    std::string dir, base;
    split_path(target, dir, base);
    if (base.empty()) return 0;
    int removed = 0;
    for (const TraceFile& f : traces_of(dir, base, Trace::TEMP)) {
        const long pid = f.pid;
        if (pid == static_cast<long>(::getpid()) || running(pid)) continue;
        const std::string path = dir + "/" + f.name;
        // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from hanging
        // on a pipe.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st{};
        // The order counts: the file is unlinked only once it is known to be regular and its lock
        // is held, and the lock lasts until the close.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

}  // namespace korvan
