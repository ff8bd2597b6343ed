"""The file rules of every companion program, as korvan keeps them.

Reading: every file read is a regular file (links followed), checked before
a byte of it is read, so that a device gives no data without end and a pipe
no wait without end (`check_regular`, `open_regular`, `read_bytes`).

Writing: a set of output files is written whole or not at all.  Before
anything is written every target is checked: it is not a folder or another
non-regular file, the user may write it and its folder, it is none of the
command's inputs and no two targets are one file (`check_outputs`).  Each
file then goes to a temporary file beside its target, `PREFIX<pid>-XXXX`,
and is put on the disk; only when all are complete do they take their
places, one rename each.  A rename that fails puts the files already
renamed back (each old file has a second name, a hard link, until the set
is in place), so that the set is all new or all old.  A signal that comes
during the renames waits until they are done (see korvan.interrupt).  Every
fault is a FileError naming the user's file, never a temporary name.  The
temporaries of a process that was killed are removed by the next command
that writes beside them with the same prefix (`remove_stale`).
"""

import os
import re
import stat
import tempfile

from .errors import InputError

NOTHING = "no file was changed"


class FileError(InputError, OSError):
    """A file that cannot be read or written, named in the message.  An
    InputError (a fault of a file the user gave) and an OSError both, so
    that the handlers of either catch it."""

    def __str__(self):
        return str(self.args[0]) if self.args else ""


def current_umask():
    m = os.umask(0)
    os.umask(m)
    return m


# --------------------------------------------------------------------- reading

def kind_of(mode):
    """What a file of mode MODE (st_mode) is, in words."""
    if stat.S_ISDIR(mode):
        return "a folder"
    if stat.S_ISFIFO(mode):
        return "a pipe"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "a device"
    if stat.S_ISSOCK(mode):
        return "a socket"
    return "not a plain file"


def check_regular(path, what="file"):
    """Raises FileError unless PATH is a regular file (links followed);
    WHAT names the file in the message ("data file", "CIF file")."""
    try:
        st = os.stat(path)
    except OSError as e:
        raise FileError(f"{path}: cannot be read ({e.strerror})") from None
    if not stat.S_ISREG(st.st_mode):
        raise FileError(f"{path}: cannot be read: the {what} is not a regular file ({kind_of(st.st_mode)})")


def open_regular(path, what="file", mode="rb", encoding=None, errors=None, newline=None):
    """PATH opened for reading when it is a regular file.  It is opened
    without waiting (a pipe opened so answers at once) and checked on the
    open descriptor, so that nothing can be swapped in between."""
    check_regular(path, what)
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as e:
        raise FileError(f"{path}: cannot be read ({e.strerror})") from None
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            raise FileError(f"{path}: cannot be read: the {what} is not a regular file ({kind_of(st.st_mode)})")
        os.set_blocking(fd, True)
        return os.fdopen(fd, mode, encoding=encoding, errors=errors, newline=newline)
    except BaseException:
        os.close(fd)
        raise


def read_bytes(path, what="file"):
    """The bytes of the regular file PATH; FileError naming it otherwise."""
    with open_regular(path, what) as f:
        try:
            return f.read()
        except OSError as e:
            raise FileError(f"{path}: cannot be read ({e.strerror})") from None


def read_text(path, what="file", encoding="latin-1"):
    """The text of the regular file PATH in ENCODING; a byte ENCODING does
    not know is a FileError naming the file and its line."""
    data = read_bytes(path, what)
    try:
        return data.decode(encoding)
    except UnicodeDecodeError as e:
        line = data.count(b"\n", 0, e.start) + 1
        raise FileError(f"{path}, line {line}: the {what} holds a byte that is not {encoding.upper()}"
                        f" (0x{data[e.start]:02x})") from None


# --------------------------------------------------------------------- writing

def _owner_may(path, st, want):
    """Whether the user may WANT (os.W_OK, os.X_OK) the existing PATH.  The
    superuser passes every access check; the owner's permission bits then
    say whether the file is meant to be written."""
    if os.geteuid() != 0:
        return os.access(path, want)
    if want & os.W_OK and not st.st_mode & stat.S_IWUSR:
        return False
    if want & os.X_OK and stat.S_ISDIR(st.st_mode) and not st.st_mode & stat.S_IXUSR:
        return False
    return True


def same_file(a, b):
    """Whether names A and B lead to one file (links followed); a name not
    there yet is compared by where it would be."""
    if os.path.realpath(a) == os.path.realpath(b):
        return True
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def refusal(path):
    """Why PATH may not be written (a message), or None when it may."""
    folder = os.path.dirname(os.path.realpath(path)) or "."
    try:
        st = os.stat(path)
    except FileNotFoundError:
        st = None
    except OSError as e:
        return f"{path}: cannot be written ({e.strerror})"
    if st is not None:
        if not stat.S_ISREG(st.st_mode):
            return f"{path}: cannot be written: it is {kind_of(st.st_mode)}"
        if not _owner_may(path, st, os.W_OK):
            return f"{path}: may not be written (the file is read-only)"
    try:
        fst = os.stat(folder)
    except OSError:
        return f"{path}: cannot be written: the folder {folder} does not exist"
    if not stat.S_ISDIR(fst.st_mode):
        return f"{path}: cannot be written: {folder} is not a folder"
    if not _owner_may(folder, fst, os.W_OK | os.X_OK):
        return f"{path}: may not be written (the folder {folder} is read-only)"
    return None


def check_outputs(paths, inputs=()):
    """Raises FileError, before anything is written, when a target of PATHS
    may not be written, is one of the INPUTS or is one file with another
    target."""
    for i, p in enumerate(paths):
        why = refusal(p)
        if why:
            raise FileError(f"{why}; {NOTHING}")
        for q in inputs:
            if q and same_file(p, q):
                raise FileError(f"{p}: the output would replace the input {q}; {NOTHING}")
        for q in paths[:i]:
            if same_file(p, q):
                raise FileError(f"{p}: two outputs are one file ({q}); {NOTHING}")


def temporary_beside(path, prefix, suffix=""):
    """(descriptor, name) of a new temporary file in PATH's folder, named
    PREFIX<pid>-XXXX so that the next command knows whose it is."""
    folder = os.path.dirname(os.path.abspath(path))
    return tempfile.mkstemp(prefix=f"{prefix}{os.getpid()}-", suffix=suffix, dir=folder)


def _unlink(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def _fsync_folders(paths):
    for d in sorted({os.path.dirname(os.path.abspath(p)) for p in paths}):
        try:
            fd = os.open(d, os.O_RDONLY | os.O_DIRECTORY)
        except OSError:
            continue
        try:
            os.fsync(fd)
        except OSError:
            pass
        finally:
            os.close(fd)


def _write_error(path, e):
    return FileError(f"{path}: cannot be written ({e.strerror or e}); {NOTHING}")


def commit(pairs, prefix):
    """Moves every (temporary, target) of PAIRS into place, all or none:
    each old target first gets a second name; when a rename fails, the
    targets already renamed get their old files back (or go, when they
    were new).  Signals wait until it is done."""
    from . import interrupt
    with interrupt.deferred():
        olds = []
        try:
            for n, (_tmp, path) in enumerate(pairs):
                old = None
                if os.path.exists(path):
                    old = f"{os.path.join(os.path.dirname(os.path.abspath(path)), prefix)}{os.getpid()}-old{n}"
                    try:
                        _unlink(old)
                        os.link(path, old)
                    except OSError:
                        old = None    # no hard links here: the old file cannot be put back
                olds.append(old)
        except BaseException:
            for old in olds:
                if old:
                    _unlink(old)
            raise
        done = 0
        try:
            for tmp, path in pairs:
                try:
                    os.replace(tmp, path)
                except OSError as e:
                    raise _write_error(path, e) from None
                done += 1
        except BaseException:
            for k in range(done):
                path, old = pairs[k][1], olds[k]
                try:
                    if old:
                        os.replace(old, path)
                        olds[k] = None
                    else:
                        os.unlink(path)
                except OSError:
                    pass
            raise
        finally:
            for old in olds:
                if old:
                    _unlink(old)
        _fsync_folders([p for _t, p in pairs])


def write_all(files, prefix=".korvan-", encoding="ascii", mode=0o666, keep_mode=False, inputs=()):
    """Writes every (path, text) of FILES to a temporary file first and moves
    them into place only when all are written, all or none (see commit).
    TEXT may be str (written with ENCODING and "\\n" line ends, as given) or
    bytes.  A new file gets MODE less the umask; with KEEP_MODE a file that
    is replaced keeps its permissions.  No target may be one of INPUTS.
    Every fault is a FileError naming the target, and leaves every target
    as it was."""
    from . import interrupt
    files = list(files)
    check_outputs([p for p, _t in files], inputs)
    remove_stale_beside([p for p, _t in files], prefix)
    pairs = []
    try:
        for path, text in files:
            # Made and noted with no signal between, so that it goes again.
            with interrupt.deferred():
                fd, tmp = temporary_beside(path, prefix)
                pairs.append((tmp, path))
            try:
                with os.fdopen(fd, "wb") as f:
                    if isinstance(text, (bytes, bytearray)):
                        f.write(text)
                    else:
                        f.write(text.encode(encoding))
                    f.flush()
                    os.fsync(f.fileno())
                m = mode & ~current_umask()
                if keep_mode and os.path.exists(path):
                    m = os.stat(path).st_mode & 0o7777
                os.chmod(tmp, m)
            except OSError as e:
                raise _write_error(path, e) from None
        commit(pairs, prefix)
    except BaseException:
        for tmp, _ in pairs:
            _unlink(tmp)
        raise


def write_with(path, writer, prefix=".korvan-", suffix="", mode=0o644, inputs=()):
    """Calls WRITER(temporary name) to write the file, then moves it to PATH
    under the rules of write_all; removes the temporary file when WRITER
    fails."""
    from . import interrupt
    check_outputs([path], inputs)
    remove_stale_beside([path], prefix)
    tmp = None
    try:
        # Made and noted with no signal between, so that it goes again.
        with interrupt.deferred():
            fd, tmp = temporary_beside(path, prefix, suffix)
            os.close(fd)
        try:
            writer(tmp)
            os.chmod(tmp, mode & ~current_umask())
        except OSError as e:
            raise _write_error(path, e) from None
        commit([(tmp, path)], prefix)
    except BaseException:
        if tmp:
            _unlink(tmp)
        raise


# ----------------------------------------------------------------- leftovers

def alive(pid):
    """Whether process PID is running."""
    if pid <= 0:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def remove_stale_beside(paths, prefix):
    """The temporaries PREFIX<pid>-... that killed processes left beside
    PATHS go before new ones are made there."""
    for folder in sorted({os.path.dirname(os.path.abspath(p)) for p in paths}):
        remove_stale(folder, prefix)


def remove_stale(folder, prefix):
    """Removes from FOLDER the temporary files and folders PREFIX<pid>-...
    of processes that are no longer running; returns their names."""
    gone = []
    try:
        names = os.listdir(folder)
    except OSError:
        return gone
    pat = re.compile(re.escape(prefix) + r"(\d+)-")
    for n in names:
        m = pat.match(n)
        if not m or alive(int(m.group(1))):
            continue
        p = os.path.join(folder, n)
        try:
            if os.path.isdir(p) and not os.path.islink(p):
                import shutil
                shutil.rmtree(p)
            else:
                os.unlink(p)
            gone.append(n)
        except OSError:
            pass
    return gone
