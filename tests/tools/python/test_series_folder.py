"""A korvan-series folder owned by one process at a time: a second start or
--resume stops at once naming the process and leaves the folder as it was,
every check of the command line comes before anything is written, what a
killed start or a killed figure left goes with the next command, a signal
while the data are read ends it with one line, and --resume redoes a
pattern that failed."""
import fcntl
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("KORVAN_BIN_DIR", "")
KORVAN = os.environ.get("KORVAN_BIN", "")
EXAMPLES = os.environ.get("KORVAN_EXAMPLES", "")
SERIES = os.path.join(BIN, "korvan-series")
LOCK = ".korvan-series.lock"


def tree(folder):
    """Every file under FOLDER with its bytes (the lock file left out)."""
    out = {}
    for root, _dirs, files in os.walk(folder):
        for n in files:
            p = os.path.join(root, n)
            if n != LOCK:
                with open(p, "rb") as f:
                    out[os.path.relpath(p, folder)] = f.read()
    return out


def dead_pid():
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid


@unittest.skipUnless(os.path.exists(SERIES) and KORVAN and EXAMPLES, "KORVAN_BIN_DIR, KORVAN_BIN, KORVAN_EXAMPLES")
class SeriesFolder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvan-series-folder-")
        # The example's model with two cycles a run: what is looked at here
        # is the folder, not the fit.
        with open(os.path.join(EXAMPLES, "example.inp")) as f:
            text = f.read()
        with open(os.path.join(self.dir, "heat.inp"), "w") as f:
            f.write(text.replace("FIT> 11 ", "FIT> 2 "))
        self.data = []
        for k in range(3):
            p = os.path.join(self.dir, f"scan_{k + 1}.dat")
            shutil.copy(os.path.join(EXAMPLES, "example.dat"), p)
            self.data.append(os.path.basename(p))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def series(self, *args, **kw):
        korvan = [] if args[0] == "collect" else ["--korvan", KORVAN]
        return subprocess.run([SERIES, *args, *korvan], cwd=self.dir, capture_output=True, text=True,
                              timeout=120, **kw)

    def start(self, out="fit", *more):
        return self.series("heat.inp", *self.data, "-o", out, "-q", *more)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def hold(self, folder, pid):
        """The folder's lock, held by this test as process PID would."""
        fd = os.open(self.path(folder, LOCK), os.O_RDWR | os.O_CREAT, 0o644)
        fcntl.flock(fd, fcntl.LOCK_EX)
        os.write(fd, f"{pid}\n".encode())
        return fd

    def test_a_second_start_or_resume_stops_at_once_and_changes_nothing(self):
        r = self.start()
        self.assertEqual(r.returncode, 0, r.stderr)
        finished = tree(self.path("fit"))
        # A start on the finished series: refused, the series byte for byte.
        r = self.start()
        self.assertEqual(r.returncode, 2)
        self.assertIn("fit holds a series already", r.stderr)
        self.assertEqual(tree(self.path("fit")), finished)
        # While another process works on it: every command stops at once
        # naming that process.
        fd = self.hold("fit", os.getpid())
        try:
            for args in (["--resume", "-o", "fit", "-q"], ["heat.inp", *self.data, "-o", "fit", "-q"]):
                with self.subTest(args=args):
                    r = self.series(*args)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertEqual(r.stderr, f"korvan-series: error: fit is in use by another korvan-series"
                                               f" (process {os.getpid()}); nothing was changed\n")
                    self.assertEqual(tree(self.path("fit")), finished)
            r = self.series("collect", "fit", "-q")
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn(f"(process {os.getpid()})", r.stderr)
        finally:
            os.close(fd)
        self.assertEqual(tree(self.path("fit")), finished)

    def test_a_new_folder_another_start_holds_is_not_removed(self):
        # The other start made the folder and holds it: this one stops and
        # removes nothing, not even the folder it found empty.
        os.mkdir(self.path("new"))
        fd = self.hold("new", os.getpid())
        try:
            r = self.start("new")
        finally:
            os.close(fd)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("in use by another korvan-series", r.stderr)
        self.assertEqual(os.listdir(self.path("new")), [LOCK])

    def test_checks_of_the_command_line_come_before_anything_is_written(self):
        with open(self.path("jobs.txt"), "w") as f:
            f.write("old\n")
        os.mkfifo(self.path("pipe.dat"))
        cases = [
            (["heat.inp", *self.data, "-o", "fit", "--jobs-file", "jobs.txt"], "jobs.txt exists"),
            (["heat.inp", "pipe.dat", "-o", "fit"], "pipe.dat: cannot be read: the data file is not a regular file"),
        ]
        for args, message in cases:
            with self.subTest(message):
                r = self.series(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(self.path("fit")))
        with open(self.path("jobs.txt")) as f:
            self.assertEqual(f.read(), "old\n")

    def test_what_a_killed_start_left_goes_with_the_next_command(self):
        # A start killed after it had moved template/ and data/ into place
        # but not yet series.json: its staging folder still holds that.
        dead = dead_pid()
        for cmd in ("resume", "start"):
            with self.subTest(cmd):
                out = self.path("fk")
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(os.path.join(out, f".prepare-{dead}-abc"))
                for sub in ("template", "data"):
                    os.mkdir(os.path.join(out, sub))
                with open(os.path.join(out, f".prepare-{dead}-abc", "series.json"), "w") as f:
                    json.dump({"version": 1}, f)
                if cmd == "resume":
                    r = self.series("--resume", "-o", "fk", "-q")
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertIn("broken off before its first fit; what it left is removed", r.stderr)
                    self.assertEqual(os.listdir(out), [])
                else:
                    r = self.start("fk")
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertTrue(os.path.exists(os.path.join(out, "results.csv")))
                    self.assertFalse([n for n in os.listdir(out) if n.startswith(".prepare-")])

    def test_a_figure_half_written_by_a_killed_run_goes_with_collect(self):
        r = self.start()
        self.assertEqual(r.returncode, 0, r.stderr)
        dead = dead_pid()
        for n in (f".series-{dead}-x1.png", f".results-{dead}-x2.csv"):
            with open(self.path("fit", n), "w") as f:
                f.write("half")
        r = self.series("collect", "fit", "-q")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse([n for n in os.listdir(self.path("fit")) if n.startswith((".series-", ".results-"))])

    def test_a_signal_while_the_data_are_read_ends_with_one_line(self):
        # Many patterns, so that the signal comes while they are read.
        data = []
        for k in range(60):
            p = f"many_{k:02d}.dat"
            shutil.copy(os.path.join(EXAMPLES, "example.dat"), self.path(p))
            data.append(p)
        for sig, status in ((signal.SIGTERM, 143), (signal.SIGINT, 130)):
            with self.subTest(sig=sig):
                p = subprocess.Popen([SERIES, "--korvan", KORVAN, "heat.inp", *data, "-o", "sig", "-q", "-j", "2"],
                                     cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for _ in range(400):
                    if os.path.isdir(self.path("sig")) and [n for n in os.listdir(self.path("sig"))
                                                            if n.startswith(".prepare-")]:
                        break
                    time.sleep(0.01)
                p.send_signal(sig)
                _out, err = p.communicate(timeout=30)
                self.assertEqual(p.returncode, status, err)
                self.assertNotIn("Traceback", err)
                self.assertEqual(err.count("\n"), 1, err)
                shutil.rmtree(self.path("sig"), ignore_errors=True)

    def test_resume_redoes_a_pattern_that_failed(self):
        bad = self.path(self.data[1])
        with open(bad) as f:
            lines = f.read().split("\n")
        lines[200] = "25.5 twelve 12 3"
        with open(bad, "w") as f:
            f.write("\n".join(lines))
        r = self.start()
        self.assertEqual(r.returncode, 1, r.stderr)
        with open(self.path("fit", "results.csv")) as f:
            self.assertEqual([row.split(",")[2] for row in f.read().splitlines()[1:]], ["0", "1", "0"])
        with open(self.path("fit", "series.json")) as f:
            pats = json.load(f)["patterns"]
        good = {p["folder"]: tree(self.path("fit", p["folder"])) for k, p in enumerate(pats) if k != 1}
        # The pattern's data mended in the series folder: --resume fits it
        # anew and leaves the others as they were.
        shutil.copy(os.path.join(EXAMPLES, "example.dat"), self.path("fit", "data", pats[1]["data"]))
        r = self.series("--resume", "-o", "fit", "-q")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("fit", "results.csv")) as f:
            self.assertEqual([row.split(",")[2] for row in f.read().splitlines()[1:]], ["0", "0", "0"])
        for folder, files in good.items():
            self.assertEqual(tree(self.path("fit", folder)), files, folder)


if __name__ == "__main__":
    unittest.main()
