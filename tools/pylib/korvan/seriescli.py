"""korvan-series: a series of patterns fitted with one model.

    korvan-series TEMPLATE.inp DATA... -o OUTDIR [--sort [temperature|time]]
                  [--independent] [-j N] [--jobs-file FILE] [--svg] [-q]
    korvan-series --resume -o OUTDIR [-j N] [--svg] [-q]
    korvan-series collect OUTDIR [--svg] [-q]
    korvan-series job OUTDIR K
    korvan-series trend OUTDIR PARAM... [--order N] [--x temperature|time|index]
                  [--range LO,HI] [--svg] [-q]

Every pattern is fitted by korvan in a folder of its own under OUTDIR.
Sequentially (the default) pattern k starts from the rewritten INPUT file
and the intensity files of the last pattern before it whose run ended
normally; with --independent every pattern starts from the template, and
the fits run on N processes at once.  See docs/series.md.
"""

import argparse
import concurrent.futures
import json
import math
import multiprocessing
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

from . import atomic, dat, ends, inp, judge, serial, trend
from . import folderlock as flock
from . import start as start_mod
from . import series as ser
from .errors import InputError
from .listing import Listing
from .run import STATUS_FILE

PROG = "korvan-series"
# Set by main from the launcher: the launcher's own path (the job commands
# name it; the programs beside it come first) and where the build tree keeps
# korvan and korvan-import (filled in by CMake in the launcher; a value still
# starting with @ is not filled in), then the PATH.
LAUNCHER = None
BUILT_KORVAN = "@"
BUILT_IMPORT = "@"


class Usage(Exception):
    """A wrong start: exit status 2."""


class Interrupted(Exception):
    pass


def fail(msg, status=1):
    print(f"{PROG}: error: {msg}", file=sys.stderr)
    sys.exit(status)


def find_program(name, built, given=None):
    if given:
        p = shutil.which(given) if os.sep not in given else given
        if not p or not os.access(p, os.X_OK):
            raise Usage(f"{given}: no such program")
        return os.path.abspath(p)
    if LAUNCHER is not None:
        beside = os.path.join(os.path.dirname(os.path.realpath(LAUNCHER)), name)
        if os.access(beside, os.X_OK) and not os.path.isdir(beside):
            return beside
    if not built.startswith("@") and os.access(built, os.X_OK):
        return built
    p = shutil.which(name)
    return os.path.abspath(p) if p else None


# ------------------------------------------------------------------ state

class Runner:
    """The korvan processes of this session: stopped together on a signal."""

    def __init__(self):
        # Reentrant: the signal handler runs in the main thread, which may hold it.
        self.lock = threading.RLock()
        self.children = set()
        self.stopping = None        # the signal number once one arrived

    def handle(self, signum, _frame):
        self.stopping = signum
        with self.lock:
            for p in list(self.children):
                try:
                    p.send_signal(signal.SIGTERM)
                except OSError:
                    pass
        # The worker processes of independent fits stop their own korvan.
        for w in multiprocessing.active_children():
            try:
                os.kill(w.pid, signal.SIGTERM)
            except OSError:
                pass

    def run(self, args, cwd, out):
        if self.stopping:
            raise Interrupted()
        with self.lock:
            p = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
            self.children.add(p)
        try:
            rc = p.wait()
        finally:
            with self.lock:
                self.children.discard(p)
        if self.stopping:
            raise Interrupted()
        return rc


RUNNER = Runner()
PR_SET_PDEATHSIG = 1


def worker_init(parent, one_thread=False):
    """Set-up of a worker process: it ends when this program ends, even
    when that is killed, and a signal stops its korvan and ends it at once
    (its half-made folder stays under .work/, which the next run clears).
    With ONE_THREAD (several workers at once) its korvan runs on one thread
    (KORVAN_THREADS=1): the workers share the cores already."""
    if one_thread:
        os.environ["KORVAN_THREADS"] = "1"
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass
    if os.getppid() != parent:
        os._exit(1)
    signal.signal(signal.SIGTERM, _worker_stop)
    signal.signal(signal.SIGINT, _worker_stop)


def _worker_stop(signum, frame):
    RUNNER.handle(signum, frame)
    os._exit(128 + signum)


def pool(jobs):
    """A pool of JOBS worker processes (each korvan on one thread when
    there are several)."""
    return concurrent.futures.ProcessPoolExecutor(max_workers=jobs, mp_context=multiprocessing.get_context("fork"),
                                                  initializer=worker_init, initargs=(os.getpid(), jobs > 1))


# ------------------------------------------------------------------ preparation

def end_pool(workers):
    """Ends a pool at once after a signal or a fault: its workers (a worker
    started after the signal was sent did not get it) are killed and not
    waited for."""
    workers.shutdown(wait=False, cancel_futures=True)
    for w in multiprocessing.active_children():
        try:
            os.kill(w.pid, signal.SIGKILL)
        except OSError:
            pass


def safe_name(text):
    t = re.sub(r"[^A-Za-z0-9._+-]", "_", text)
    return t.strip("._")[:60] or "pattern"


def template_files(template):
    """(the template read, [(source path, name in the run folder, role)])
    of the files the template names that a run needs beside it."""
    f = inp.InputFile.read(template)
    base = os.path.dirname(os.path.abspath(template))
    files = []
    g = f.glob
    if g.bac_file is not None:
        files.append((g.bac_file.strip(), "BAC"))
    if g.scl is not None:
        files.append((g.scl.strip(), "SCL"))
    for ph in f.phases:
        files.append((ph.intfile.strip(), ("INT", ph.number)))
    out = []
    seen = {}
    for name, role in files:
        local = os.path.basename(name)
        if not local:
            raise InputError(f"{template}: an empty file name on a {role if isinstance(role, str) else role[0]} line")
        if local in seen and seen[local] != name:
            raise InputError(f"{template}: two files of the name {local} ({seen[local]}, {name})")
        seen[local] = name
        src = name if os.path.isabs(name) else os.path.join(base, name)
        out.append((src, local, role))
    return f, out


def localise(f, files, data_name):
    """Sets the DAT line to DATA_NAME and every file line to its name in the
    run folder."""
    f.replace_line(f.line("DAT"), "DAT> " + data_name)
    for _src, local, role in files:
        if role == "BAC":
            f.replace_line(f.line("BAC"), "BAC> " + local)
        elif role == "SCL":
            f.replace_line(f.line("SCL"), "SCL> " + local)
        else:
            f.replace_line(f.line("INT", role[1]), "INT> " + local)


def link_or_copy(src, dst):
    try:
        os.link(src, dst)
    except OSError:
        shutil.copyfile(src, dst)


HEAD_LINES = 64


def data_file(src):
    """(whether SRC is a korvan data file, its temperature): a file with a
    DAT, DUO or NEU header line is one, even when a record after it is
    faulty (korvan then says what it finds).  The first lines of a DAT file
    say it all; any other file is read whole."""
    try:
        with open(src, "rb") as f:
            head = b"".join(line for _, line in zip(range(HEAD_LINES), f))
            whole = not f.read(1)
    except OSError:
        return False, None
    if not whole:
        fd, tmp = tempfile.mkstemp(prefix="korvan-series-head-")
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(head)
            try:
                p = dat.read(tmp)
                if p.tag == "DAT":
                    return True, p.temperature
            except InputError:
                pass
        finally:
            os.unlink(tmp)
    try:
        return True, dat.read(src).temperature
    except InputError as e:
        if "no header line" in str(e):
            return False, None
        return True, None


def prepare_data(src, dest, importer):
    """Makes DEST the pattern's DAT file from SRC (a copy of a korvan data
    file, or what korvan-import makes of any other): returns (status,
    message, temperature, date text)."""
    is_data, temp = data_file(src)
    if is_data:
        # A copy, never a link: nothing done in OUTDIR can reach the user's file.
        shutil.copyfile(src, dest)
        return 0, None, temp, None
    if importer is None:
        return 1, f"{src} is no korvan data file, and korvan-import is not there to convert it", None, None
    p = subprocess.run([importer, src, dest], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       errors="replace")
    date = None
    for ln in p.stdout.splitlines():
        m = re.match(r"\s*date\s+(.*)$", ln)
        if m and m.group(1).strip() not in ("", "-", "none", "(none)"):
            date = m.group(1).strip()
    if p.returncode != 0:
        msg = " ".join(p.stderr.split()) or f"korvan-import ended with status {p.returncode}"
        return (p.returncode if p.returncode in (1, 2) else 1), msg, None, date
    return 0, None, data_file(dest)[1], date


def prepare_data_args(a):
    return prepare_data(*a)


def check_start(args, outdir):
    """Every check of a start's command line, before anything is written:
    the programs, the template and the data (regular files), the output
    folder and the jobs file.  Returns (korvan, korvan-import, the
    template's path, the template read, its files)."""
    korvan = find_program("korvan", BUILT_KORVAN, args.korvan)
    if korvan is None:
        raise Usage("cannot find korvan (beside this program or on the PATH); --korvan names it")
    importer = find_program("korvan-import", BUILT_IMPORT, args.importer)
    template = os.path.abspath(args.template)
    if not os.path.isfile(template):
        raise Usage(f"{args.template}: no such INPUT file")
    for d in args.data:
        if not os.path.isfile(d):
            if os.path.exists(d):
                try:
                    atomic.check_regular(d, "data file")
                except InputError as e:
                    raise Usage(str(e)) from None
            raise Usage(f"{d}: no such data file")
    f, files = template_files(template)
    if os.path.exists(outdir) and not os.path.isdir(outdir):
        raise Usage(f"{outdir} is a file, not a folder")
    # The folder (or the one it is to be made in) must let the user write.
    why = atomic.refusal(os.path.join(outdir, ser.SETTINGS) if os.path.isdir(outdir) else outdir)
    if why:
        raise Usage(why.replace(f"{os.path.join(outdir, ser.SETTINGS)}: cannot be written", f"{outdir}: cannot be used")
                    .replace(f"{os.path.join(outdir, ser.SETTINGS)}: may not be written", f"{outdir}: may not be used"))
    for d in args.data:
        if os.path.commonpath([os.path.abspath(d), os.path.abspath(outdir)]) == os.path.abspath(outdir):
            raise Usage(f"{d} lies inside {outdir}")
    if args.jobs_file:
        if os.path.exists(args.jobs_file):
            raise Usage(f"{args.jobs_file} exists: give a new file for the jobs")
        why = atomic.refusal(args.jobs_file)
        if why:
            raise Usage(why)
    return korvan, importer, template, f, files


def prepare(args, outdir):
    """Writes OUTDIR: the template, the data files and series.json, made in
    a staging folder inside it and moved into place at the end, under the
    folder's lock (korvan.folderlock).  Returns (settings, the lock, held
    for the series' life).  What it made goes again when it fails: the
    folder itself when it made it, else the files it made in it."""
    korvan, importer, template, f, files = check_start(args, outdir)
    parent = os.path.dirname(os.path.abspath(outdir))
    if not os.path.isdir(parent):
        os.makedirs(parent)
    created = False
    try:
        os.mkdir(outdir)
        created = True
    except FileExistsError:
        pass
    # Another start that owns the folder (even one this process made) stops
    # this one at once (flock.Busy), and nothing is removed.
    lock = flock.FolderLock(outdir).acquire()
    staging = None
    try:
        flock.clean_broken(outdir)
        remove_leftovers(outdir)
        if os.path.exists(os.path.join(outdir, ser.SETTINGS)):
            raise Usage(f"{outdir} holds a series already: --resume goes on with it, or give another folder")
        if [n for n in os.listdir(outdir) if n != flock.LOCK]:
            raise Usage(f"{outdir} is not empty: give a new or empty folder")
        staging = tempfile.mkdtemp(prefix=f"{flock.PREPARE}{os.getpid()}-", dir=outdir)
        settings = _prepare_in(args, staging, f, files, template, korvan, importer)
        if RUNNER.stopping:
            raise Interrupted()
        flock.move_into_place(staging, outdir)
    except BaseException as e:
        # Nothing of a series that did not start is left behind.
        if staging:
            shutil.rmtree(staging, ignore_errors=True)
        if created:
            shutil.rmtree(outdir, ignore_errors=True)
        lock.release(remove=True)
        if RUNNER.stopping and not isinstance(e, Interrupted):
            raise Interrupted() from None     # a worker stopped by the signal, say
        if isinstance(e, OSError) and not isinstance(e, InputError):
            # A full disk, the file size limit: named by the folder, not by
            # the staging folder that is gone.
            raise InputError(f"{outdir}: the series cannot be prepared ({e.strerror or e}); nothing of it is"
                             " left") from None
        raise
    return settings, lock


# The prefixes of the temporary files this program writes in OUTDIR.
TEMPORARIES = (".series-", ".results-")


def remove_leftovers(outdir):
    """Removes the temporary files of processes that were killed (a figure
    half drawn, a table half written)."""
    for prefix in TEMPORARIES:
        atomic.remove_stale(outdir, prefix)


def own_folder(outdir, shared=False):
    """The lock of the series folder OUTDIR for --resume (exclusive),
    collect and job (SHARED); what killed processes left there is removed.
    flock.Busy when another process holds it; None when the folder cannot take
    a lock file (a folder the user may not write)."""
    if not os.path.isdir(outdir):
        raise Usage(f"{outdir}: not a series folder (no {ser.SETTINGS})")
    lock = flock.FolderLock(outdir, shared=shared)
    try:
        lock.acquire()        # flock.Busy when another process holds it
    except flock.Busy:
        raise
    except OSError:
        return None
    if not shared:
        if flock.clean_broken(outdir) and not os.path.exists(os.path.join(outdir, ser.SETTINGS)):
            lock.made = lock.made or os.listdir(outdir) == [flock.LOCK]
            lock.release(remove=True)
            raise Usage(f"{outdir}: the start of this series was broken off before its first fit; what it left"
                        " is removed: start the series again")
    remove_leftovers(outdir)
    if not os.path.exists(os.path.join(outdir, ser.SETTINGS)):
        lock.release(remove=True)
    return lock


def _prepare_in(args, outdir, f, files, template, korvan, importer):
    """The series prepared in OUTDIR (the staging folder)."""
    tdir = os.path.join(outdir, "template")
    os.mkdir(tdir)
    name = os.path.splitext(os.path.basename(template))[0]
    localise(f, files, "pattern.dat")
    f.write(os.path.join(tdir, name + ".inp"))
    for src, local, _role in files:
        if os.path.isfile(src):
            shutil.copyfile(src, os.path.join(tdir, local))
    ddir = os.path.join(outdir, "data")
    os.mkdir(ddir)
    patterns = []
    for i, src in enumerate(args.data):
        stem = safe_name(os.path.splitext(os.path.basename(src))[0])
        patterns.append({"source": os.path.abspath(src), "stem": stem, "data": f"{i + 1:04d}_{stem}.dat"})
    # The data files are read (and converted) on as many processes as the fits.
    work = [(p["source"], os.path.join(ddir, p["data"]), importer) for p in patterns]
    workers = pool(args.jobs_n)
    try:
        for p, (status, message, temp, date) in zip(patterns, workers.map(prepare_data_args, work, chunksize=4)):
            p.update({"temperature": temp, "date": date, "prepared": status, "message": message})
    except BaseException:
        end_pool(workers)
        raise
    workers.shutdown(wait=True)
    if args.sort:
        if args.sort == "time":
            missing = [p["source"] for p in patterns if p["date"] is None or ser.date_seconds(p["date"]) is None]
            if missing:
                raise Usage(f"--sort time: {missing[0]} carries no measurement date this program reads")
            key = lambda p: ser.date_seconds(p["date"])  # noqa: E731
        else:
            key = lambda p: p["temperature"] if p["temperature"] is not None else float("inf")  # noqa: E731
        patterns.sort(key=key)
    width = max(4, len(str(len(patterns))))
    for k, p in enumerate(patterns):
        p["folder"] = f"{k + 1:0{width}d}_{p['stem']}"
    settings = {
        "version": 1,
        "template": template,
        "name": name,
        "thmin_thmax": [t for t in f.line("THE").tokens()[:2]],
        "files": [local for _s, local, _r in files],
        "intfiles": [local for _s, local, role in files if not isinstance(role, str)],
        "mode": "independent" if args.independent or args.jobs_file else "sequential",
        "sort": args.sort,
        "korvan": korvan,
        "data": [os.path.abspath(d) for d in args.data],
        "patterns": patterns,
    }
    ser.save_settings(outdir, settings)
    return settings


# ------------------------------------------------------------------ one pattern

def record(folder, info):
    atomic.write_all([(os.path.join(folder, STATUS_FILE), json.dumps(info, indent=1, sort_keys=True) + "\n")],
                     prefix=".series-", encoding="utf-8")


def read_measured(path):
    """The data file's pattern (korvan.dat.Pattern); None when it cannot be
    read (korvan then says why)."""
    p = plain_dat(path)
    if p is not None:
        return p
    try:
        return dat.read(path)
    except InputError:
        return None


def plain_dat(path):
    """korvan.dat.read() of a plain DAT file (a header line among the first
    lines, then one record of four numbers a line, as korvan-import and the
    instruments' converters write them), read by numpy at once; None for
    any other file, which dat.read() then reads."""
    try:
        with open(path, "rb") as fh:
            text = fh.read().decode("latin-1")
    except OSError:
        return None
    lines = text.splitlines()
    head = None
    for i, ln in enumerate(lines[:4]):
        fields = [t for t in re.split(r"[ ,]+", ln.strip(" ,")) if t]
        if fields and fields[0][:3] in ("DAT", "dat"):
            head = i, fields
            break
        if fields and fields[0][:3] in dat.TAGS:
            return None
    # No continued line, no tab, no line longer than korvan reads.
    if head is None or len(head[1]) < 8 or "\\" in text or "\t" in text or \
            max(len(ln) for ln in lines) > inp.PHYS:
        return None
    body = lines[head[0] + 1:]
    while body and not body[-1].strip():
        body.pop()
    if not body:
        return None
    try:
        rec = np.array([[float(t) for t in ln.replace(",", " ").split()] for ln in body], dtype=float)
        step, temp = float(head[1][3]), float(head[1][5])
    except ValueError:
        return None
    if rec.ndim != 2 or rec.shape[1] != 4 or not np.all(np.isfinite(rec)):
        return None
    # Single precision, as korvan holds the numbers.
    rec = rec.astype(np.float32).astype(float)
    sig = rec[:, 2]
    var = np.where(sig > 0, (sig * sig).astype(np.float32).astype(float), 1.0)
    return dat.Pattern(rec[:, 0].tolist(), rec[:, 1].tolist(), sig.tolist(), rec[:, 3].tolist(),
                       [ln.rstrip() for ln in lines[:head[0]]], step, temp, "DAT", var.tolist())


def template_range(settings, measured):
    """(first, last): the measured angles the template's range keeps of the
    pattern MEASURED."""
    thmin, thmax = (float(t) for t in settings["thmin_thmax"])
    # The angles as the data file gives them (korvan holds them in single
    # precision: seven digits).
    lo, hi = float(f"{measured.x[0]:.7g}"), float(f"{measured.x[-1]:.7g}")
    if thmax > 0:
        # korvan keeps the points with thmin <= x <= thmax.
        lo, hi = max(lo, thmin), min(hi, thmax)
    return lo, hi


def set_range(f, settings, measured):
    """Moves the ends of the range of the INPUT file F (the pattern's start,
    its THE line the template's range) into gaps clear of every reflection
    component, for the pattern MEASURED; returns [first, last], the range
    fitted (the data's extent where the template asks for all of it).  The
    THE line is changed only when an end moves."""
    if measured is None or not measured.x:
        return None
    lo, hi = template_range(settings, measured)
    try:
        new_lo, new_hi = ends.range_clear_of_components(f, lo, hi)
    except (ValueError, ArithmeticError, np.linalg.LinAlgError):
        return [lo, hi]
    if not new_hi > new_lo:
        return [lo, hi]
    # An end moved: the range from a little inside the gap's middle, written
    # to four decimals (the angles of a data file have at most that many
    # that matter).
    if new_lo > lo + 1e-9 or new_hi < hi - 1e-9:
        new_lo, new_hi = round(new_lo, 4), round(new_hi, 4)
        f.set_values("THE", {0: new_lo, 1: new_hi})
        return [new_lo, new_hi]
    return [lo, hi]


DAMPING = "0.001"     # the damped cycle's first factor in a retry


def set_damped(f, damped, outdir, settings):
    """With DAMPED, a DMP line (when F has none); with DAMPED None, F as the
    template asks (a DMP line a retry added to the start is taken out);
    False leaves F as it is."""
    have = f.line("DMP")
    if damped:
        if have is None:
            f.insert_before(f.line("PHS", 1), "DMP> " + DAMPING)
    elif damped is None and have is not None:
        tmpl = inp.InputFile.read(os.path.join(outdir, "template", settings["name"] + ".inp"))
        if tmpl.line("DMP") is None:
            f.remove_line(have)


def range_variance(measured, used):
    """The variances of the points of MEASURED inside the range USED (first,
    last): those of the plot file of a run on that range."""
    if used is None:
        return measured.variance
    x = np.asarray(measured.x, dtype=float)
    keep = (x >= used[0] - 1e-4) & (x <= used[1] + 1e-4)
    return list(np.asarray(measured.variance, dtype=float)[keep])


def fit(outdir, settings, pat, start, work, info=None, damped=False):
    """Sets up the run folder WORK of pattern PAT and runs korvan there:
    (status, message).  A file of the start that cannot be read is the
    pattern's fault, not the series'.  INFO (a dict) gets the range
    fitted and the alignment of the start.  DAMPED asks for the damped
    cycle (a start from another pattern otherwise runs as the template
    does)."""
    name = settings["name"]
    tdir = os.path.join(outdir, "template")
    for local in settings["files"]:
        src = os.path.join(tdir, local)
        if start is not None and local in settings["intfiles"]:
            src = os.path.join(outdir, start, local)
        if os.path.isfile(src):
            shutil.copyfile(src, os.path.join(work, local))
    src_inp = os.path.join(outdir, start, name + ".inp") if start else os.path.join(tdir, name + ".inp")
    data_name = pat["data"].split("_", 1)[1]
    if data_name in settings["files"]:  # a name the run uses for another file
        data_name = "pattern_" + data_name
    data_path = os.path.join(outdir, "data", pat["data"])
    try:
        f = inp.InputFile.read(src_inp)
        f.replace_line(f.line("DAT"), "DAT> " + data_name)
        if start is not None:
            f.set_values("THE", dict(enumerate(settings["thmin_thmax"])))
        set_damped(f, True if damped else (None if start is not None else False), outdir, settings)
        measured = read_measured(data_path)
        aligned = None
        if measured is not None and measured.x:
            aligned = start_mod.align_start(f, measured, template_range(settings, measured), work)
        used = set_range(f, settings, measured)
        f.write(os.path.join(work, name + ".inp"))
    except (InputError, KeyError, IndexError, ValueError) as e:
        return 1, f"the INPUT file to start from cannot be set up: {e}"
    if info is not None:
        info["range"] = used
        if aligned is not None:
            info["aligned"] = aligned
    link_or_copy(data_path, os.path.join(work, data_name))
    with open(os.path.join(work, name + ".lst"), "wb") as out:
        status = RUNNER.run([settings["korvan"], name + ".inp"], work, out)
    message = None
    if status < 0:
        status, message = 1, f"korvan was ended by signal {-status}"
    elif status != 0:
        try:
            message = Listing.read(os.path.join(work, name + ".lst")).stop
        except InputError as e:
            message = str(e)
    if status == 0 and info is not None and measured is not None:
        # The serial correlation of the residuals, while the data are read.
        dw, bl = serial.of_plot_file(os.path.join(work, name + ".plt"), range_variance(measured, used))
        if dw is not None:
            info["dw"], info["bl"] = dw, bl
    return status, message


def agreement_of(folder, name, status):
    """The agreement factors of the listing in FOLDER of a run that ended
    with STATUS 0 ({} otherwise, or when the listing cannot be read)."""
    if status != 0:
        return {}
    try:
        return dict(Listing.read(os.path.join(folder, name + ".lst")).r)
    except InputError:
        return {}


def fresh(folder):
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)


def run_pattern(outdir, settings, k, start, jd=None):
    """Fits pattern K (from 0) in .work/ and moves its folder into place;
    START is the folder name of the run it starts from (None: the
    template).  With JD (a korvan.judge.Judge that has judged the patterns
    before it: the sequential mode) a fit judged poor is tried again, from
    START with the damped cycle, then from the template with the damped
    cycle, and the best of the tries is kept.  Returns (status, message,
    the agreement factors)."""
    pat = settings["patterns"][k]
    name = settings["name"]
    work = os.path.join(outdir, ser.WORK, pat["folder"])
    final = os.path.join(outdir, pat["folder"])
    folders = [work]
    try:
        fresh(work)
        info = {"source": pat["source"], "input": name, "start": start or "template"}
        if pat["prepared"] != 0:
            status, message, r = pat["prepared"], pat["message"], {}
            info["status"], info["message"] = status, message
            best, tries = 0, [(work, info, status, message, r)]
        else:
            tries = []
            plan = [(start, False)]
            while plan:
                st, damped = plan.pop(0)
                w = work if not tries else f"{work}.{len(tries) + 1}"
                if w != work:
                    folders.append(w)
                    fresh(w)
                ti = {"source": pat["source"], "input": name, "start": st or "template"}
                if damped:
                    ti["damped"] = True
                status, message = fit(outdir, settings, pat, st, w, ti, damped)
                r = agreement_of(w, name, status)
                ti["status"], ti["message"] = status, message
                tries.append((w, ti, status, message, r))
                if jd is None or jd.verdict(status, r)[0] == judge.GOOD:
                    break
                if len(tries) == 1:
                    plan = [(start, True)] + ([(None, True)] if start is not None else [])
            best = jd.best([(t[2], t[4]) for t in tries]) if jd is not None and len(tries) > 1 else len(tries) - 1
        w, info, status, message, r = tries[best]
        if len(tries) > 1:
            info["tries"] = [{"start": t[1]["start"], "damped": bool(t[1].get("damped")), "status": t[2],
                              "Gof": t[4].get("Gof"), "verdict": jd.verdict(t[2], t[4])[0]} for t in tries]
        record(w, info)
        if os.path.exists(final):
            shutil.rmtree(final)
        os.rename(w, final)
        for other in folders:
            if other != w:
                shutil.rmtree(other, ignore_errors=True)
        return status, message, r
    except BaseException:
        for other in folders:
            shutil.rmtree(other, ignore_errors=True)
        raise


# ------------------------------------------------------------------ progress

class Progress:
    def __init__(self, total, todo, quiet):
        self.total, self.todo, self.quiet = total, todo, quiet
        self.done = self.failed = 0
        self.start = time.monotonic()
        self.tty = sys.stderr.isatty()
        self.width = 0

    @staticmethod
    def clock(s):
        s = int(round(s))
        return f"{s // 3600}:{s // 60 % 60:02d}:{s % 60:02d}" if s >= 3600 else f"{s // 60}:{s % 60:02d}"

    def step(self, pat, status):
        self.done += 1
        if status != 0:
            self.failed += 1
        if self.quiet:
            return
        el = time.monotonic() - self.start
        left = el / self.done * (self.todo - self.done)
        # Patterns finished so far (before a resume too), and the last one.
        text = (f"{PROG}: pattern {self.total - self.todo + self.done} of {self.total}"
                f" ({os.path.basename(pat['source'])})"
                f", {self.clock(el)} elapsed, about {self.clock(left)} to go, {self.failed} failed")
        if self.tty:
            pad = max(0, self.width - len(text))
            self.width = len(text)
            sys.stderr.write("\r" + text + " " * pad)
            sys.stderr.flush()
        else:
            print(text, file=sys.stderr, flush=True)

    def end(self):
        if self.tty and not self.quiet and self.width:
            sys.stderr.write("\n")
            sys.stderr.flush()


# ------------------------------------------------------------------ the series

def run_series(outdir, settings, jobs, quiet):
    """Runs every pattern that has not ended normally yet."""
    shutil.rmtree(os.path.join(outdir, ser.WORK), ignore_errors=True)
    pats = settings["patterns"]
    done = [ser.finished(outdir, p) for p in pats]
    todo = [k for k, rec in enumerate(done) if rec is None or rec.get("status") != 0]
    prog = Progress(len(pats), len(todo), quiet)
    try:
        if settings["mode"] == "sequential":
            # Only a pattern judged good starts the next.
            jd = judge.Judge()
            last_good = None
            for k, p in enumerate(pats):
                if k in todo:
                    status, _, r = run_pattern(outdir, settings, k, last_good, jd)
                    prog.step(p, status)
                else:
                    status, r = ser.judged_numbers(outdir, p)
                if jd.next(status, r, p["folder"])[0] == judge.GOOD:
                    last_good = p["folder"]
        else:
            # Processes, not threads: each fit's own work (its INPUT file, its
            # files) then runs beside the others too.
            workers = pool(jobs)
            futs = {workers.submit(run_pattern, outdir, settings, k, None): k for k in todo}
            pending = set(futs)
            try:
                while pending:
                    fin, pending = concurrent.futures.wait(pending, timeout=0.2,
                                                           return_when=concurrent.futures.FIRST_COMPLETED)
                    for fu in fin:
                        k = futs[fu]
                        status = fu.result()[0]
                        prog.step(pats[k], status)
                    if RUNNER.stopping:
                        raise Interrupted()
            except BaseException as e:
                signalled = RUNNER.stopping is not None
                RUNNER.handle(RUNNER.stopping or signal.SIGTERM, None)
                # Not waiting: the workers end on the signal, and a pool whose
                # workers ended cannot be waited for.
                workers.shutdown(wait=False, cancel_futures=True)
                if signalled and not isinstance(e, Interrupted):
                    raise Interrupted() from None
                raise
            workers.shutdown(wait=True)
    except Interrupted:
        shutil.rmtree(os.path.join(outdir, ser.WORK), ignore_errors=True)
        raise
    finally:
        prog.end()
    try:
        os.rmdir(os.path.join(outdir, ser.WORK))
    except OSError:
        pass
    return prog


def collect(outdir, svg, quiet):
    settings = ser.load_settings(outdir)
    columns, rows = ser.build_table(outdir, settings)
    csv_path = ser.write_csv(outdir, columns, rows)
    written = [csv_path]
    try:
        written.append(ser.write_figure(outdir, columns, rows, svg=svg))
    except ImportError:
        print(f"{PROG}: note: matplotlib is missing, no figure drawn", file=sys.stderr)
    failed = [r for r in rows if r["status"] not in ("0",)]
    if not quiet:
        print(f"{PROG}: {len(rows)} patterns, {sum(1 for r in rows if r['status'] == '0')} fitted, "
              f"{len(failed)} not: {', '.join(os.path.relpath(w) for w in written)}")
        for r in failed:
            print(f"  {os.path.basename(r['file'])}: status {r['status'] or '-'}: {r['message']}")
    # Fitted to the end, and judged poor against the patterns before them.
    poor = [r for r in rows if r["status"] == "0" and r["verdict"] == judge.POOR]
    if not quiet:
        for r in poor:
            print(f"  {os.path.basename(r['file'])}: poor: {r['reason']}")
    return 0 if not failed and not poor else 1


def write_jobs(path, outdir, settings):
    me = os.path.realpath(LAUNCHER or shutil.which(PROG) or PROG)
    lines = [f"{shlex.quote(sys.executable)} {shlex.quote(me)} job {shlex.quote(os.path.abspath(outdir))} {k + 1}\n"
             for k in range(len(settings["patterns"]))]
    if os.path.exists(path):
        raise Usage(f"{path} exists: give a new file for the jobs")
    atomic.write_all([(path, "".join(lines))], prefix=".jobs-", encoding="utf-8")


# ------------------------------------------------------------------ command lines

def main_parser():
    p = argparse.ArgumentParser(prog=PROG, description="Fits a series of patterns with one model "
                                "(see docs/series.md).  Also: korvan-series collect OUTDIR; korvan-series job OUTDIR K; "
                                "korvan-series trend OUTDIR PARAM...")
    p.add_argument("template", nargs="?", metavar="TEMPLATE.inp", help="the INPUT file of the model")
    p.add_argument("data", nargs="*", metavar="DATA", help="the patterns: DAT files or any file korvan-import reads")
    p.add_argument("-o", "--output", required=True, metavar="OUTDIR", help="the series folder (new or empty)")
    p.add_argument("--sort", nargs="?", const="temperature", choices=("temperature", "time"),
                   help="fit in the order of the temperature (default) or measurement time the data carry")
    p.add_argument("--independent", action="store_true", help="every pattern starts from the template")
    p.add_argument("-j", "--jobs", type=int, metavar="N", help="processes at once with --independent (default: the cores)")
    p.add_argument("--resume", action="store_true", help="go on with a series broken off: redo what is missing or failed")
    p.add_argument("--jobs-file", metavar="FILE", help="write one command per pattern for a scheduler instead of running")
    p.add_argument("--svg", action="store_true", help="draw series.svg instead of series.png")
    p.add_argument("-q", "--quiet", action="store_true", help="no progress line and no summary")
    p.add_argument("--korvan", metavar="PROGRAM", help="the korvan program (default: beside this one, else on the PATH)")
    p.add_argument("--import", dest="importer", metavar="PROGRAM", help="the korvan-import program")
    return p


def cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


# The signals that end the program with a message and 128 + their number.
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def main(argv, launcher=None, built_korvan="@", built_import="@"):
    """The program korvan-series on the arguments ARGV (without the program
    name); LAUNCHER is the path of the program run, BUILT_KORVAN and
    BUILT_IMPORT where the build tree keeps korvan and korvan-import."""
    global LAUNCHER, BUILT_KORVAN, BUILT_IMPORT
    LAUNCHER, BUILT_KORVAN, BUILT_IMPORT = launcher, built_korvan, built_import
    try:
        try:
            return _main(argv)
        finally:
            # Done or given up: a signal during the exit would only hide how
            # it ended.
            from .interrupt import settle
            settle()
    except flock.Busy as e:
        fail(str(e), 1)
    except InputError as e:
        fail(str(e), 1)
    except OSError as e:
        # A full disk, the file size limit, a folder that may not be written.
        fail(os_error_text(e), 1)


def os_error_text(e):
    from .interrupt import os_error_text as text
    return text(e)


def _main(argv):
    if argv[:1] == ["collect"]:
        p = argparse.ArgumentParser(prog=f"{PROG} collect", description="Writes results.csv and the figure of a series folder.")
        p.add_argument("outdir", metavar="OUTDIR")
        p.add_argument("--svg", action="store_true")
        p.add_argument("-q", "--quiet", action="store_true")
        a = p.parse_args(argv[1:])
        from . import interrupt
        interrupt.install()
        try:
            _lock = own_folder(a.outdir, shared=True)
            return collect(a.outdir, a.svg, a.quiet)
        except interrupt.Interrupted as e:
            # The table and the figure are written whole or not at all.
            print(f"{PROG}: stopped by {e.name}; the table and the figure are as they were", file=sys.stderr)
            return e.status
        except Usage as e:
            fail(str(e), 2)
        except InputError as e:
            fail(str(e), 2 if "not a series folder" in str(e) else 1)
    if argv[:1] == ["trend"]:
        # trend.csv and the figure are written beside the table: the
        # folder's lock as collect holds it.
        outdir = next((t for t in argv[1:] if not t.startswith("-")), None)
        _lock = None
        if outdir is not None and os.path.isfile(os.path.join(outdir, ser.SETTINGS)):
            try:
                _lock = own_folder(outdir, shared=True)
            except Usage as e:
                fail(str(e), 2)
            except InputError as e:
                fail(str(e), 1)
        return trend.command(argv[1:], prog=f"{PROG} trend")
    if argv[:1] == ["job"]:
        p = argparse.ArgumentParser(prog=f"{PROG} job", description="Fits pattern K of a series folder from its template.")
        p.add_argument("outdir", metavar="OUTDIR")
        p.add_argument("k", type=int, metavar="K")
        a = p.parse_args(argv[1:])
        try:
            _lock = own_folder(a.outdir, shared=True)
            settings = ser.load_settings(a.outdir)
        except (Usage, InputError) as e:
            fail(str(e), 2)
        if not 1 <= a.k <= len(settings["patterns"]):
            fail(f"{a.outdir} has patterns 1 to {len(settings['patterns'])}, not {a.k}", 2)
        rec = ser.finished(a.outdir, settings["patterns"][a.k - 1])
        if rec is None or rec.get("status") != 0:
            for sig in STOP_SIGNALS:
                signal.signal(sig, RUNNER.handle)
            try:
                run_pattern(a.outdir, settings, a.k - 1, None)
            except Interrupted:
                signum = RUNNER.stopping or signal.SIGTERM
                print(f"{PROG}: job {a.k} stopped by {signal.Signals(signum).name}; its pattern is fitted again by"
                      f" the next job or --resume", file=sys.stderr)
                return 128 + signum
        return 0

    a = main_parser().parse_args(argv)
    outdir = a.output
    if a.jobs is not None and a.jobs < 1:
        fail("-j takes a number of processes from 1", 2)
    jobs = a.jobs or cores()
    a.jobs_n = jobs
    # A signal while the folder is prepared leaves nothing; one while the
    # fits run leaves every finished folder for --resume.
    for sig in STOP_SIGNALS:
        signal.signal(sig, RUNNER.handle)
    try:
        if a.resume:
            if a.jobs_file:
                raise Usage("--resume and --jobs-file do not go together")
            # Held for the series' life: the process's end releases it.
            _lock = own_folder(outdir)
            try:
                settings = ser.load_settings(outdir)
            except InputError as e:
                raise Usage(str(e)) from None
            if a.template is not None:
                same = (os.path.abspath(a.template) == settings["template"]
                        and [os.path.abspath(d) for d in a.data] == settings["data"]
                        and (a.independent and settings["mode"] == "independent" or not a.independent)
                        and a.sort == settings["sort"])
                if not same:
                    raise Usage(f"{outdir} holds another series (template, data, --sort or --independent differ)")
        else:
            if a.template is None or not a.data:
                raise Usage("give the template INPUT file and at least one data file")
            settings, _lock = prepare(a, outdir)
            if a.jobs_file:
                write_jobs(a.jobs_file, outdir, settings)
                if not a.quiet:
                    print(f"{PROG}: {len(settings['patterns'])} jobs in {a.jobs_file}; run them, "
                          f"then: {PROG} collect {outdir}")
                return 0
    except Usage as e:
        fail(str(e), 2)
    except InputError as e:
        fail(str(e), 1)
    except flock.Busy as e:
        fail(str(e), 1)
    except Interrupted:
        print(f"{PROG}: broken off before the first fit; nothing is left in {outdir}", file=sys.stderr)
        return 128 + RUNNER.stopping
    try:
        run_series(outdir, settings, jobs, a.quiet)
    except Interrupted:
        signum = RUNNER.stopping or signal.SIGINT
        print(f"{PROG}: broken off; {PROG} --resume -o {outdir} goes on", file=sys.stderr)
        # Ended here: the threads of a pool whose workers were stopped are
        # not waited for.
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(128 + signum)
    except (InputError, OSError) as e:
        print(f"{PROG}: error: {e}", file=sys.stderr)
        sys.stderr.flush()
        os._exit(1)
    try:
        return collect(outdir, a.svg, a.quiet)
    except InputError as e:
        fail(str(e), 1)

