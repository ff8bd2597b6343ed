"""Output files written whole or not at all.

Each file is written to a temporary file in its own folder and moved into
place only when every file of the set is complete, so that a failure (a full
disc, an interrupt, a value that does not fit) leaves the files as they were.
"""

import os
import tempfile


def current_umask():
    m = os.umask(0)
    os.umask(m)
    return m


def temporary_beside(path, prefix, suffix=""):
    """(descriptor, name) of a new temporary file in PATH's folder."""
    folder = os.path.dirname(os.path.abspath(path))
    return tempfile.mkstemp(prefix=prefix, suffix=suffix, dir=folder)


def write_all(files, prefix=".korvan-", encoding="ascii", mode=0o666, keep_mode=False):
    """Writes every (path, text) of FILES to a temporary file first and moves
    them into place only when all are written; on any failure the temporary
    files are removed and the exception goes on.  TEXT may be str (written
    with ENCODING and "\\n" line ends, as given) or bytes.  A new file gets
    MODE less the umask; with KEEP_MODE a file that is replaced keeps its
    permissions."""
    temps = []
    try:
        for path, text in files:
            fd, tmp = temporary_beside(path, prefix)
            temps.append((tmp, path))
            if isinstance(text, (bytes, bytearray)):
                with os.fdopen(fd, "wb") as f:
                    f.write(text)
            else:
                with os.fdopen(fd, "w", encoding=encoding, newline="\n") as f:
                    f.write(text)
            m = mode & ~current_umask()
            if keep_mode and os.path.exists(path):
                m = os.stat(path).st_mode & 0o7777
            os.chmod(tmp, m)
        for tmp, path in temps:
            os.replace(tmp, path)
    except BaseException:
        for tmp, _ in temps:
            try:
                os.unlink(tmp)
            except OSError:
                pass
        raise


def write_with(path, writer, prefix=".korvan-", suffix="", mode=0o644):
    """Calls WRITER(temporary name) to write the file, then moves it to PATH;
    removes the temporary file when WRITER fails."""
    fd, tmp = temporary_beside(path, prefix, suffix)
    os.close(fd)
    try:
        writer(tmp)
        os.chmod(tmp, mode & ~current_umask())
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise
