"""The first thing a companion program does, before it imports anything
heavy: until its own handling of signals is in place (korvan.interrupt),
SIGINT, SIGTERM and SIGHUP end it at once with one line and the status
128 + the signal's number; it has written nothing yet.  A signal the
caller ignores (nohup) stays ignored."""
import os
import signal

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def install(prog):
    def stop(signum, _frame):
        try:
            name = signal.Signals(signum).name
        except ValueError:
            name = f"signal {signum}"
        try:
            os.write(2, f"{prog}: stopped by {name}; no file was changed\n".encode())
        finally:
            os._exit(128 + signum)

    for s in SIGNALS:
        if signal.getsignal(s) is not signal.SIG_IGN:
            signal.signal(s, stop)
