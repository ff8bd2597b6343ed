"""Signals and errors as messages, the same in every companion program.

`guard(prog, body, argv)` runs a program's body: SIGINT, SIGTERM and SIGHUP
end it with one line naming the signal, after its temporary files were
removed (every writer removes its own as the signal unwinds it), with the
exit status 128 + the signal's number (130, 143, 129); an OSError that no
reader turned into a message (a full disk, the file size limit, a folder
that may not be written) and a decoding error end it with a message naming
the file and the status 1.  Inside `deferred()` (the renames that put a set
of files in place) a signal waits until the block is done.  `run` runs a
child program (korvan, korvan-import) so that a signal stops the child too
and waits for it, so that korvan's own handling of the signal leaves its
files as they were.
"""

import contextlib
import os
import signal
import subprocess
import sys

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
CHILD_GRACE = 10.0      # seconds a child has to end after a signal before it is killed

_depth = 0
_pending = None


class Interrupted(BaseException):
    """A signal that ends the program; status is its exit status."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum

    @property
    def name(self):
        try:
            return signal.Signals(self.signum).name
        except ValueError:
            return f"signal {self.signum}"

    @property
    def status(self):
        return 128 + self.signum


def _handler(signum, _frame):
    global _pending
    if _depth:
        _pending = _pending or signum
        return
    raise Interrupted(signum)


def install():
    """Makes SIGINT, SIGTERM and SIGHUP raise Interrupted in the main thread
    (a signal the caller ignores, as under nohup, stays ignored)."""
    for s in SIGNALS:
        if signal.getsignal(s) is not signal.SIG_IGN:
            signal.signal(s, _handler)


@contextlib.contextmanager
def deferred():
    """A block that a signal does not break: the signal takes effect when
    the block is done."""
    global _depth, _pending
    _depth += 1
    try:
        yield
    finally:
        _depth -= 1
        if _depth == 0 and _pending is not None:
            s, _pending = _pending, None
            raise Interrupted(s)


def stop_child(p):
    """Ends the child process P after a signal: SIGTERM, then waiting up to
    CHILD_GRACE seconds (further signals do not break the wait), then
    SIGKILL."""
    global _depth
    _depth += 1
    try:
        if p.poll() is None:
            try:
                p.send_signal(signal.SIGTERM)
            except OSError:
                pass
            try:
                p.wait(timeout=CHILD_GRACE)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    finally:
        _depth -= 1


PR_SET_PDEATHSIG = 1


def _end_with_parent():
    """In a child: SIGTERM when the parent ends, even by SIGKILL."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def run(args, capture=True, text=True, **kw):
    """subprocess.run(ARGS) with stdout and stderr captured (CAPTURE), whose
    child is stopped and waited for when a signal breaks the wait, and gets
    SIGTERM when this process is killed."""
    kw.setdefault("preexec_fn", _end_with_parent)
    if capture:
        kw.setdefault("stdout", subprocess.PIPE)
        kw.setdefault("stderr", subprocess.PIPE)
    kw.setdefault("stdin", subprocess.DEVNULL)
    if text:
        kw.setdefault("errors", "replace")
    p = subprocess.Popen(args, text=text, **kw)
    try:
        out, err = p.communicate()
    except BaseException:
        stop_child(p)
        raise
    return subprocess.CompletedProcess(args, p.returncode, out, err)


def os_error_text(e):
    """An OSError as a message naming its file."""
    name = e.filename if e.filename is not None else ""
    why = e.strerror or str(e)
    if e.filename2 is not None:
        name = f"{name} -> {e.filename2}"
    return f"{name}: {why}" if name else why


def guard(prog, body, argv, after_signal="no file was changed"):
    """Runs BODY(ARGV) and returns its exit status; a signal, an OSError or
    a decoding error that reaches here becomes one line on stderr and its
    documented status.  AFTER_SIGNAL says what the user's files are after a
    signal."""
    install()
    try:
        try:
            return body(argv)
        finally:
            # The work is done (or given up): a signal during the exit
            # would only hide how it ended.
            settle()
    except Interrupted as e:
        _say(f"{prog}: stopped by {e.name}; {after_signal}")
        return e.status
    except UnicodeError as e:
        _say(f"{prog}: error: {e}")
        return 1
    except OSError as e:
        _say(f"{prog}: error: {os_error_text(e)}")
        return 1
    except MemoryError:
        _say(f"{prog}: error: out of memory")
        return 1


def settle():
    """Ignores the ending signals from here on (a program that is ending)."""
    for s in SIGNALS:
        try:
            signal.signal(s, signal.SIG_IGN)
        except (ValueError, OSError):
            pass


def _say(msg):
    try:
        print(msg, file=sys.stderr, flush=True)
    except OSError:
        pass


def exit_now(status):
    """Ends the process with STATUS without the interpreter's clean-up
    (threads of a pool whose workers were stopped are not waited for)."""
    for f in (sys.stdout, sys.stderr):
        try:
            f.flush()
        except (OSError, ValueError):
            pass
    os._exit(status)
