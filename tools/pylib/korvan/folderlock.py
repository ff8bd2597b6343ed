"""A series folder owned by one process at a time.

korvan-series holds an advisory lock (flock) on the file LOCK in its output
folder for the whole of a start or a --resume, exclusively, and writes its
process number into it; `collect` and `job` hold it shared, so that jobs of
a scheduler run side by side but not beside a start or a --resume.  A
command that cannot have the lock stops at once, naming the process that
holds it (Busy).  The lock is the kernel's: it goes with the process, even
one killed, so a folder is never locked by a process that is no longer
running.

A start prepares the folder in a staging folder PREPARE<pid>-XXXX inside
it and moves template/, data/ and, last, series.json into place; the
staging folder goes after them.  `broken_preparations` finds what a start
that was killed during that left: a staging folder of a process no longer
running, and, when that still holds series.json, the template/ and data/
it had already moved.
"""

import fcntl
import os
import re
import shutil

from . import atomic

LOCK = ".korvan-series.lock"
PREPARE = ".prepare-"
SETTINGS = "series.json"
STAGED = ("template", "data")


class Busy(Exception):
    """The folder is in use by another process (PID, None when unknown)."""

    def __init__(self, folder, pid, shared):
        self.folder, self.pid, self.shared = folder, pid, shared
        who = f"process {pid}" if pid else "other processes"
        what = "korvan-series jobs" if shared and not pid else "another korvan-series"
        super().__init__(f"{folder} is in use by {what} ({who}); nothing was changed")


class FolderLock:
    """The lock on FOLDER's LOCK file, exclusive or SHARED."""

    def __init__(self, folder, shared=False):
        self.folder = folder
        self.shared = shared
        self.path = os.path.join(folder, LOCK)
        self.fd = None
        self.made = False        # this process made the lock file

    def acquire(self):
        try:
            self.fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o644)
            self.made = True
        except FileExistsError:
            self.fd = os.open(self.path, os.O_RDWR | os.O_CLOEXEC)
        try:
            fcntl.flock(self.fd, (fcntl.LOCK_SH if self.shared else fcntl.LOCK_EX) | fcntl.LOCK_NB)
        except BlockingIOError:
            pid = self.holder()
            os.close(self.fd)
            self.fd = None
            raise Busy(self.folder, pid, not pid) from None
        if not self.shared:
            os.ftruncate(self.fd, 0)
            os.pwrite(self.fd, f"{os.getpid()}\n".encode(), 0)
        return self

    def holder(self):
        """The process number written in the lock file (None when none is)."""
        try:
            text = os.pread(self.fd, 32, 0).decode("ascii", "replace").strip()
        except OSError:
            return None
        return int(text) if text.isdigit() and atomic.alive(int(text)) else None

    def release(self, remove=False):
        """Ends the lock; with REMOVE (a command that leaves the folder as it
        found it) the lock file goes too when this process made it."""
        if self.fd is None:
            return
        if remove and self.made:
            try:
                os.unlink(self.path)
            except OSError:
                pass
        if not self.shared:
            try:
                os.ftruncate(self.fd, 0)
            except OSError:
                pass
        os.close(self.fd)
        self.fd = None

    def __enter__(self):
        return self.acquire()

    def __exit__(self, *_exc):
        self.release()


def broken_preparations(folder):
    """The staging folders of starts that were killed (their processes are
    no longer running), and whether one still held series.json (then the
    template/ and data/ of the folder are that start's)."""
    out, half = [], False
    try:
        names = os.listdir(folder)
    except OSError:
        return out, half
    pat = re.compile(re.escape(PREPARE) + r"(\d+)-")
    for n in names:
        m = pat.match(n)
        if m and not atomic.alive(int(m.group(1))):
            out.append(n)
            if os.path.exists(os.path.join(folder, n, SETTINGS)):
                half = True
    return out, half


def clean_broken(folder):
    """Removes what killed starts left in FOLDER (see broken_preparations);
    True when there was such a thing."""
    stale, half = broken_preparations(folder)
    if half and not os.path.exists(os.path.join(folder, SETTINGS)):
        for sub in STAGED:
            shutil.rmtree(os.path.join(folder, sub), ignore_errors=True)
    for n in stale:
        shutil.rmtree(os.path.join(folder, n), ignore_errors=True)
    return bool(stale)


def move_into_place(staging, folder):
    """The prepared series of STAGING into FOLDER: template/ and data/,
    then series.json, then STAGING goes."""
    for sub in STAGED:
        os.rename(os.path.join(staging, sub), os.path.join(folder, sub))
    os.rename(os.path.join(staging, SETTINGS), os.path.join(folder, SETTINGS))
    os.rmdir(staging)


# ------------------------------------------------------------- INPUT files

def lock_holder(fd):
    """The process (other than this one) that holds a flock on the file of
    descriptor FD, from /proc/locks; None when it cannot be told."""
    st = os.fstat(fd)
    want = f"{os.major(st.st_dev):02x}:{os.minor(st.st_dev):02x}:{st.st_ino}"
    try:
        with open("/proc/locks") as f:
            for line in f:
                t = line.split()
                # 1: FLOCK  ADVISORY  WRITE 31726 fe:00:10955810 0 EOF
                if len(t) >= 6 and t[1] == "FLOCK" and t[5] == want and t[4].isdigit() and int(t[4]) != os.getpid():
                    return int(t[4])
    except OSError:
        pass
    return None


class InputBusy(Exception):
    """Another run holds the INPUT file's lock."""


def hold_input(path):
    """A descriptor of the INPUT file PATH holding korvan's lock on it (an
    exclusive flock, as every korvan run takes one), so that no run of
    korvan and no other korvan-fit works on it meanwhile; InputBusy naming
    the process that holds it.  None where the file system has no locks."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        pid = lock_holder(fd)
        os.close(fd)
        who = f" (process {pid})" if pid else ""
        raise InputBusy(f"Another run is working on this INPUT file{who}: {path}") from None
    except OSError:
        os.close(fd)
        return None
    return fd
