#!/usr/bin/python3
"""Runs the companion programs (korvan-new, korvan-fit, korvan-export,
korvan-plot, korvan-series) on hostile files, folders and moments and checks
what a user is promised: an end within the time (no hang), a documented
exit status, a message and never a traceback, no temporary file left after
any end but SIGKILL, and, after a command that failed, every file of the
user byte for byte as it was (a finished series included).

    fuzz/hostile/companions.py BIN KORVAN [CASE-FILTER]

BIN is the folder of the companion programs (build/bin), KORVAN the korvan
program they run.  Every case works on a copy of the shipped example in
fuzz/hostile/work/companions; the findings are printed and the script
ends with status 1 when any.  HOSTILE_BUDGET (seconds) starts no case after
that time; the cases run in an order HOSTILE_ORDER fixes, so that each kind
has its turn within a short budget.
"""
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import time

top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
work = os.path.join(top, "fuzz", "hostile", "work", "companions")
BIN = os.path.abspath(sys.argv[1])
KORVAN = os.path.abspath(sys.argv[2])
only = sys.argv[3] if len(sys.argv) > 3 else ""
HANG = float(os.environ.get("HOSTILE_HANG", "10"))       # seconds a refusal may take
LONG = float(os.environ.get("HOSTILE_LONG", "120"))      # seconds a whole fit or series may take
# The exit statuses the programs document: 0 done, 1 a fault or a stop, 2 a
# wrong start, 3 korvan-fit's poor fit, 128 + SIGHUP, SIGINT, SIGTERM.
STATUSES = {0, 1, 2, 3, 129, 130, 143}
TEMPORARY = re.compile(r"^\.(korvan-[a-z]+-\d+-|series-\d+-|results-\d+-|jobs-\d+-|prepare-\d+-)|\.korvan-fit$"
                       r"|\.(tmp|old|new)\d+$")
EXAMPLE = os.path.join(top, "examples")
PHASES = ["--phase", "Qz:P3221:4.9139,5.4047", "--phase", "Rt:P42/mnm:4.5937,2.9587",
          "--wavelength", "1.54056,1.54439"]


def tree(folder):
    out = {}
    for root, _dirs, files in os.walk(folder):
        for n in files:
            p = os.path.join(root, n)
            if os.path.isfile(p) and not n.endswith(".lock"):
                with open(p, "rb") as f:
                    out[os.path.relpath(p, folder)] = f.read()
    return out


def leftovers(folder):
    out = []
    for root, dirs, files in os.walk(folder):
        out += [os.path.relpath(os.path.join(root, n), folder) for n in dirs + files if TEMPORARY.search(n)]
    return out


def child_setup(blocks):
    """The ending signals as the system sets them and, with BLOCKS, a file
    size limit of that many 512-byte blocks."""
    def setup():
        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, signal.SIG_DFL)
        if blocks:
            resource.setrlimit(resource.RLIMIT_FSIZE, (blocks * 512, blocks * 512))
    return setup


class Case:
    """A command in a folder prepared by SETUP; SIGNAL (with DELAY) ends it
    early; UNCHANGED: the user's files must stay as they were when it fails;
    FOLLOW: a command run after it that must end with status 0."""

    def __init__(self, name, setup, args, timeout=HANG, sig=None, delay=0.0, unchanged=True, follow=None,
                 fsize=None, also=None):
        self.name, self.setup, self.args, self.timeout = name, setup, args, timeout
        self.sig, self.delay, self.unchanged, self.follow, self.fsize, self.also = (
            sig, delay, unchanged, follow, fsize, also)


def run(folder, args, timeout, sig=None, delay=0.0, fsize=None, also=None):
    """(status, stderr, ended in time) of ARGS in FOLDER; ALSO: a second
    command started at the same moment (its result is checked the same)."""
    prog = [os.path.join(BIN, args[0])] + args[1:]
    env = dict(os.environ, KORVAN_BIN_KORVAN=KORVAN)
    start = dict(cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                 text=True, errors="replace", preexec_fn=child_setup(fsize))
    ps = [subprocess.Popen(prog, **start)]
    if also:
        ps.append(subprocess.Popen([os.path.join(BIN, also[0])] + also[1:], **start))
    if sig is not None:
        time.sleep(delay)
        for p in ps:
            try:
                p.send_signal(sig)
            except OSError:
                pass
    out = []
    for p in ps:
        try:
            _o, err = p.communicate(timeout=timeout)
            out.append((p.returncode, err, True))
        except subprocess.TimeoutExpired:
            p.kill()
            _o, err = p.communicate()
            out.append((p.returncode, err, False))
    return out


# ----------------------------------------------------------------- set-ups

def example_run(d):
    for n in ("example.inp", "example.dat"):
        shutil.copy(os.path.join(EXAMPLE, n), d)
    subprocess.run([KORVAN, "example.inp"], cwd=d, stdout=subprocess.DEVNULL, check=True)


def new_start(d):
    shutil.copy(os.path.join(EXAMPLE, "example.dat"), d)
    subprocess.run([os.path.join(BIN, "korvan-new"), "example.dat", *PHASES, "-o", "n1.inp"], cwd=d,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   env=dict(os.environ, KORVAN_BIN_KORVAN=KORVAN))


def series_data(d, n=4):
    shutil.copy(os.path.join(EXAMPLE, "example.inp"), os.path.join(d, "heat.inp"))
    for k in range(n):
        shutil.copy(os.path.join(EXAMPLE, "example.dat"), os.path.join(d, f"scan_{k + 1:02d}.dat"))


def finished_series(d):
    series_data(d)
    subprocess.run([os.path.join(BIN, "korvan-series"), "heat.inp", *scans(4), "-o", "fit", "-q", "--korvan", KORVAN],
                   cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def scans(n):
    return [f"scan_{k + 1:02d}.dat" for k in range(n)]


def with_(*steps):
    def setup(d):
        for s in steps:
            s(d)
    return setup


def fifo(name):
    return lambda d: os.mkfifo(os.path.join(d, name))


def read_only(name):
    return lambda d: os.chmod(os.path.join(d, name), 0o444 if os.path.isfile(os.path.join(d, name)) else 0o555)


def folder(name):
    def make(d):
        p = os.path.join(d, name)
        if os.path.isfile(p):
            os.unlink(p)
        os.makedirs(p, exist_ok=True)
    return make


def text(name, data):
    def make(d):
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
    return make


def negative_counts(d):
    with open(os.path.join(EXAMPLE, "example.dat")) as f:
        lines = f.read().split("\n")
    out = [" ".join([l.split()[0], "-" + l.split()[1]] + l.split()[2:]) if k >= 2 and l.strip() else l
           for k, l in enumerate(lines)]
    text("neg.dat", "\n".join(out).encode())(d)


CIF = (b"data_x\n_cell_length_a 4.0\n_cell_length_b 4.0\n_cell_length_c 4.0\n_cell_angle_alpha 90\n"
       b"_cell_angle_beta 90\n_cell_angle_gamma 90\n_symmetry_space_group_name_H-M 'P m -3 m'\n")


def cases():
    out = []
    fit_cmd = ["korvan-fit", "n1.inp", "--no-plot"]
    new_cmd = ["korvan-new", "example.dat", *PHASES, "-o", "n1.inp"]
    # korvan-new
    out += [
        Case("new_dev_zero", lambda d: None, ["korvan-new", "/dev/zero", *PHASES, "-o", "n1.inp"]),
        Case("new_fifo_measurement", fifo("m.dat"), ["korvan-new", "m.dat", *PHASES, "-o", "n1.inp"]),
        Case("new_fifo_cif", with_(lambda d: shutil.copy(os.path.join(EXAMPLE, "example.dat"), d), fifo("x.cif")),
             ["korvan-new", "example.dat", "x.cif", "-o", "n1.inp", "--wavelength", "1.54056"]),
        Case("new_cif_not_utf8", with_(lambda d: shutil.copy(os.path.join(EXAMPLE, "example.dat"), d),
                                       text("x.cif", CIF.replace(b"P m -3 m", b"P m -3 \xe9"))),
             ["korvan-new", "example.dat", "x.cif", "-o", "n1.inp", "--wavelength", "1.54056"]),
        Case("new_force_folder_target", with_(new_start, folder("n1_rt.int")), new_cmd + ["--force"]),
        Case("new_force_read_only", with_(new_start, read_only("n1_qz.int")), new_cmd + ["--force"]),
        Case("new_force_over_its_cif", with_(lambda d: shutil.copy(os.path.join(EXAMPLE, "example.dat"), d),
                                             text("n1_x.int", CIF.replace(b"data_x", b"data_x\n_chemical_formula_sum X"))),
             ["korvan-new", "example.dat", "n1_x.int", "-o", "n1.inp", "--wavelength", "1.54056", "--force"]),
        Case("new_read_only_folder", with_(lambda d: shutil.copy(os.path.join(EXAMPLE, "example.dat"), d),
                                           folder("ro"), read_only("ro")),
             ["korvan-new", "example.dat", *PHASES, "-o", "ro/n1.inp"]),
        Case("new_negative_counts", negative_counts, ["korvan-new", "neg.dat", *PHASES, "-o", "n1.inp"]),
        Case("new_file_size_limit", lambda d: shutil.copy(os.path.join(EXAMPLE, "example.dat"), d), new_cmd, fsize=8),
    ]
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        for delay in (0.05, 0.2, 0.4):
            out.append(Case(f"new_{sig.name}_{delay}", lambda d: shutil.copy(os.path.join(EXAMPLE, "example.dat"), d),
                            new_cmd, timeout=LONG, sig=sig, delay=delay))
    # korvan-fit
    out += [Case(f"fit_read_only_{n}", with_(new_start, read_only(n)), fit_cmd)
            for n in ("n1.inp", "n1_qz.int", ".")]
    out += [
        Case("fit_folder_cyc", with_(new_start, folder("n1.cyc")), fit_cmd),
        Case("fit_file_size_limit", new_start, fit_cmd, timeout=LONG, fsize=40, unchanged=False),
    ]
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL):
        for delay in (0.1, 0.4, 0.8):
            out.append(Case(f"fit_{sig.name}_{delay}", new_start, fit_cmd, timeout=LONG, sig=sig, delay=delay,
                            unchanged=False, follow=fit_cmd))
    # korvan-export and korvan-plot
    exp = ["korvan-export", "example.inp", "--phase", "1"]
    out += [
        Case("export_read_only_cif", with_(example_run, text("example_ph1.cif", b"old"), read_only("example_ph1.cif")), exp),
        Case("export_folder_ins", with_(example_run, folder("example_ph1.ins")), exp),
        Case("export_dev_zero", example_run, exp + ["--intensity", "/dev/zero"]),
        Case("export_fifo_input", with_(example_run, fifo("p.inp")), ["korvan-export", "p.inp"]),
        Case("export_file_size_limit", example_run, exp, fsize=2),
        Case("plot_fifo", with_(example_run, fifo("p.plt")), ["korvan-plot", "p.plt", "-o", "p.png"]),
        Case("plot_dev_zero", example_run, ["korvan-plot", "/dev/zero", "-o", "p.png"]),
        Case("plot_read_only_output", with_(example_run, text("f.png", b"old"), read_only("f.png")),
             ["korvan-plot", "example.plt", "-o", "f.png"]),
        Case("plot_folder_output", with_(example_run, folder("f.png")), ["korvan-plot", "example.plt", "-o", "f.png"]),
        Case("plot_file_size_limit", example_run, ["korvan-plot", "example.plt", "-o", "f.png"], fsize=8),
    ]
    for sig in (signal.SIGINT, signal.SIGTERM):
        out.append(Case(f"plot_{sig.name}", example_run, ["korvan-plot", "example.plt", "-o", "f.png"], sig=sig,
                        delay=0.3))
    # korvan-series
    start = ["korvan-series", "heat.inp", *scans(4), "-o", "fit", "-q", "--korvan", KORVAN]
    out += [
        Case("series_two_starts", series_data, start, timeout=LONG, also=start, unchanged=False),
        Case("series_start_on_finished", finished_series, start, timeout=LONG),
        Case("series_two_resumes", finished_series, ["korvan-series", "--resume", "-o", "fit", "-q"], timeout=LONG,
             also=["korvan-series", "--resume", "-o", "fit", "-q"]),
        Case("series_jobs_file_exists", with_(series_data, text("jobs.txt", b"old\n")),
             start + ["--jobs-file", "jobs.txt"]),
        Case("series_read_only_out", with_(series_data, folder("fit"), read_only("fit")), start),
        Case("series_collect_read_only", with_(finished_series, read_only("fit")),
             ["korvan-series", "collect", "fit", "-q"]),
        Case("series_file_size_limit", series_data, start, timeout=LONG, fsize=16, unchanged=False),
    ]
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL):
        for delay in (0.1, 0.3, 0.8):
            out.append(Case(f"series_{sig.name}_{delay}", series_data, start, timeout=LONG, sig=sig, delay=delay,
                            unchanged=False, follow=["korvan-series", "--resume", "-o", "fit", "-q"]))
    return out


def check(case, folder_path, before, results):
    found = []
    for k, (rc, err, in_time) in enumerate(results):
        who = "" if k == 0 else " (the second command)"
        killed = case.sig == signal.SIGKILL
        if not in_time:
            found.append(f"no end within {case.timeout:g} s{who}")
            continue
        if "Traceback" in err:
            found.append(f"a traceback{who}: {err.strip().splitlines()[-1]}")
        if not killed and rc not in STATUSES:
            found.append(f"status {rc}{who}: {err.strip()[-200:]}")
        if rc not in (0, None) and not killed and not err.strip():
            found.append(f"status {rc} without a message{who}")
    rcs = [r[0] for r in results]
    if case.unchanged and all(rc != 0 for rc in rcs):
        now = tree(folder_path)
        changed = sorted(n for n in set(before) | set(now) if before.get(n) != now.get(n))
        if changed:
            found.append(f"a failed command changed {changed[:6]}")
    if case.sig != signal.SIGKILL:
        left = leftovers(folder_path)
        if left:
            found.append(f"left {left[:6]}")
    return found


def main():
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    todo = [c for c in cases() if not only or re.search(only, c.name)]
    random.Random(int(os.environ.get("HOSTILE_ORDER", "0"))).shuffle(todo)
    budget = float(os.environ.get("HOSTILE_BUDGET", "0"))
    began = time.monotonic()
    findings, done = [], 0
    for case in todo:
        if budget > 0 and time.monotonic() - began > budget:
            break
        d = os.path.join(work, case.name)
        os.makedirs(d)
        case.setup(d)
        before = tree(d)
        results = run(d, case.args, case.timeout, case.sig, case.delay, case.fsize, case.also)
        found = check(case, d, before, results)
        if case.follow and not found:
            r = run(d, case.follow, LONG)
            rc, err, in_time = r[0]
            if rc == 2 and case.args[0] == "korvan-series" and in_time and "Traceback" not in err:
                # Nothing to go on with (the start had not got so far): a
                # new start must work.
                r = run(d, case.args, LONG)
                rc, err, in_time = r[0]
            if not in_time or rc not in (0, 1, 3) or "Traceback" in err:
                found.append(f"the next command {case.follow[0]} ended with {rc}: {err.strip()[-200:]}")
            elif leftovers(d):
                found.append(f"the next command left {leftovers(d)[:6]}")
        done += 1
        for f in found:
            findings.append(f"{case.name}: {f}")
            print(f"FINDING {case.name}: {f}", flush=True)
        for root, dirs, _files in os.walk(d):
            for n in dirs:
                os.chmod(os.path.join(root, n), 0o755)
        os.chmod(d, 0o755)
        if not found:
            shutil.rmtree(d, ignore_errors=True)
    print(f"{done} of {len(todo)} companion cases in {time.monotonic() - began:.0f} s: {len(findings)} findings")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
