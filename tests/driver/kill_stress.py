#!/usr/bin/python3
"""Kills runs of korvan at random moments and checks that the files of the
folder change together or not at all.

    kill_stress.py KORVAN EXAMPLES [TRIALS]

The folder holds the shipped example after one good run.  Each trial runs
korvan again in a copy of that folder and ends it, after a random time, with
SIGKILL or SIGTERM (half of the moments fall where the run writes its
files).  Afterwards every output is the one of the first run or every output
is the one of a whole second run (the date and time in the CYCLE file
aside).  A run killed among its final renames may leave a mix, but then
with the traces that let the next run put the old files back: that run is
made (with the data file away, so that it stops just after) and must find
every old file.  Temporary files may stay after SIGKILL only (the next run
removes them; some trials check that); after SIGTERM nothing stays, and
the listing (korvan's standard output, kept in a file) ends with whole
lines of the listing of a whole run and, when the files are the old ones,
the line that says no file was changed.
TRIALS trials (default 60), each run bounded by a timeout; the script ends
with status 1 at the first failure.
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

korvan = os.path.abspath(sys.argv[1])
examples = sys.argv[2]
trials = int(sys.argv[3]) if len(sys.argv) > 3 else 60
INP = "example.inp"
OUTPUTS = ["example.inp", "example.bak", "example.cyc", "example.plt", "example.hkl", "quartz.int", "rutile.int"]
STAMP = re.compile(rb"\d\d-[A-Z][a-z]{2}-\d\d +\d\d:\d\d:\d\d")
TRACE = re.compile(r"\.(tmp|old|new)(\d+)$")
NO_FILE_CHANGED = b"  No file was changed: the files of the run are as they were before it."


def files(d):
    out = {}
    for n in os.listdir(d):
        with open(os.path.join(d, n), "rb") as f:
            out[n] = f.read()
    return out


def same_run(a, b):
    """The same file of the same run: only date and time may differ."""
    return STAMP.sub(b"", a) == STAMP.sub(b"", b)


def fail(msg, d):
    print("FAILED: " + msg)
    print("folder kept: " + d)
    sys.exit(1)


def run(d, timeout=120):
    return subprocess.run([korvan, INP], cwd=d, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)


def main():
    top = tempfile.mkdtemp(prefix="korvan_kill_")
    base = os.path.join(top, "old")
    os.makedirs(base)
    for n in (INP, "example.dat"):
        shutil.copy(os.path.join(examples, n), base)
    if run(base).returncode != 0:
        fail("the example does not run", base)
    old = files(base)

    # Whole second runs, with the moment at which the first file appears
    # (the middle of three, to choose the moments of the kills).
    ref = os.path.join(top, "new")
    wholes, writings = [], []
    for k in range(3):
        shutil.rmtree(ref, ignore_errors=True)
        shutil.copytree(base, ref)
        t0 = time.monotonic()
        with open(os.path.join(top, "whole.lst"), "wb") as lst:
            p = subprocess.Popen([korvan, INP], cwd=ref, stdout=lst, stderr=subprocess.DEVNULL)
        writing = None
        while p.poll() is None:
            if writing is None and any(TRACE.search(n) for n in os.listdir(ref)):
                writing = time.monotonic() - t0
            time.sleep(0.0005)
        if p.returncode != 0:
            fail("the second run of the example does not run", ref)
        wholes.append(time.monotonic() - t0)
        writings.append(writing if writing is not None else 0.5 * wholes[-1])
    whole, writing = sorted(wholes)[1], sorted(writings)[1]
    new = files(ref)
    with open(os.path.join(top, "whole.lst"), "rb") as f:
        whole_listing = [STAMP.sub(b"", l) for l in f.read().split(b"\n")]
    for n in OUTPUTS:
        if n not in old or n not in new:
            fail("%s is not written" % n, ref)

    rng = random.Random(int(os.environ.get("KILL_SEED", "0")) or None)
    seen = {"old": 0, "new": 0, "put back": 0}
    for trial in range(trials):
        d = os.path.join(top, "t%d" % trial)
        shutil.copytree(base, d)
        sig = signal.SIGKILL if trial % 2 == 0 else signal.SIGTERM
        if trial % 4 < 2:
            delay = rng.uniform(0.0, 1.2 * whole)
        else:
            delay = rng.uniform(0.8 * writing, 1.2 * whole)
        listing = os.path.join(top, "t%d.lst" % trial)
        with open(listing, "wb") as lst:
            p = subprocess.Popen([korvan, INP], cwd=d, stdout=lst, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        p.send_signal(sig)
        try:
            rc = p.wait(timeout=120)
        except subprocess.TimeoutExpired:
            p.kill()
            fail("trial %d: the run did not end" % trial, d)
        now = files(d)
        what = "trial %d, %s after %.3f s (status %s)" % (trial, sig.name, delay, rc)
        left = [n for n in now if TRACE.search(n)]
        if sig == signal.SIGTERM and left:
            fail("%s: left %s" % (what, left), d)
        for n in left:
            m = TRACE.search(n)
            if n[: m.start()] not in OUTPUTS or int(m.group(2)) != p.pid:
                fail("%s: left %s, not a file of that run" % (what, n), d)
        if set(now) - set(left) != set(old):
            fail("%s: the files are %s" % (what, sorted(now)), d)
        all_old = all(now[n] == old[n] for n in OUTPUTS)
        all_new = all(same_run(now[n], new[n]) for n in OUTPUTS)
        if sig == signal.SIGTERM and rc == -signal.SIGTERM:
            with open(listing, "rb") as f:
                text = f.read()
            lines = [STAMP.sub(b"", l) for l in text.split(b"\n")]
            if text and not text.endswith(b"\n"):
                fail("%s: the listing ends in the middle of a line: %r" % (what, text[-80:]), d)
            body = lines[:-2] if all_old and len(lines) > 1 and lines[-2] == NO_FILE_CHANGED else lines[:-1]
            # (Nothing at all: the signal came before the program began.)
            if all_old and text and lines[-2:-1] != [NO_FILE_CHANGED]:
                fail("%s: the files are the old ones, but the listing ends %r" % (what, text[-80:]), d)
            if body != whole_listing[:len(body)]:
                fail("%s: the listing is not the beginning of a whole run's" % what, d)
        os.unlink(listing)
        if all_old:
            seen["old"] += 1
        elif all_new:
            seen["new"] += 1
        else:
            mixed = [n for n in OUTPUTS if now[n] != old[n]]
            if not any(".old" in n or ".new" in n for n in left):
                fail("%s: a mix without traces, new: %s" % (what, mixed), d)
            os.rename(os.path.join(d, "example.dat"), os.path.join(d, "away.dat"))
            r = run(d)
            os.rename(os.path.join(d, "away.dat"), os.path.join(d, "example.dat"))
            after = files(d)
            if r.returncode != 1 or any(after.get(n) != old[n] for n in OUTPUTS) or set(after) != set(old):
                fail("%s: the next run did not put back the old files (new: %s)" % (what, mixed), d)
            seen["put back"] += 1
        # The next run removes what a killed one left, and runs.
        if left and trial % 8 == 0:
            r = run(d)
            rest = [n for n in os.listdir(d) if TRACE.search(n)]
            if r.returncode != 0 or rest:
                fail("%s: the next run (status %d) left %s" % (what, r.returncode, rest), d)
        shutil.rmtree(d)
    shutil.rmtree(top)
    print("%d trials (a whole run %.3f s, writing from %.3f s): %d all old, %d all new, %d put back"
          % (trials, whole, writing, seen["old"], seen["new"], seen["put back"]))


if __name__ == "__main__":
    main()
