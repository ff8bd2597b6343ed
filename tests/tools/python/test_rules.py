"""The file rules of the companion programs (korvan.atomic, korvan.interrupt):
a set of outputs all new or all old, never an input or a file the user may
not write replaced, only regular files read, temporaries of dead processes
removed, signals held back while a set is put in place."""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

from korvan import InputError, atomic, interrupt


def put(d, name, data=b"old\n", mode=None):
    p = os.path.join(d, name)
    with open(p, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(p, mode)
    return p


def slurp(p):
    with open(p, "rb") as f:
        return f.read()


def default_signals():
    """In a child: the ending signals as the system sets them (a test run
    under nohup ignores SIGHUP, and a child would inherit that)."""
    for s in interrupt.SIGNALS:
        signal.signal(s, signal.SIG_DFL)


def dead_pid():
    """The number of a process that has ended."""
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid


class Writing(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvan-rules-")

    def tearDown(self):
        for root, dirs, _files in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        os.chmod(self.dir, 0o755)
        shutil.rmtree(self.dir)

    def names(self):
        return sorted(os.listdir(self.dir))

    def test_a_target_that_may_not_be_written_leaves_every_file_as_it_was(self):
        # The first target exists, the second is refused: the first keeps
        # its bytes, no temporary stays, the message names the user's file.
        cases = [
            ("a folder", lambda d: os.mkdir(os.path.join(d, "b.txt")), "b.txt: cannot be written: it is a folder"),
            ("read-only", lambda d: put(d, "b.txt", b"keep\n", 0o444), "b.txt: may not be written (the file is read-only)"),
        ]
        for what, make, message in cases:
            with self.subTest(what):
                for n in os.listdir(self.dir):
                    p = os.path.join(self.dir, n)
                    shutil.rmtree(p) if os.path.isdir(p) else os.unlink(p)
                a = put(self.dir, "a.txt", b"first, old\n")
                make(self.dir)
                before = self.names()
                with self.assertRaises(atomic.FileError) as cm:
                    atomic.write_all([(a, "first, new\n"), (os.path.join(self.dir, "b.txt"), "second\n")])
                self.assertIn(message, str(cm.exception))
                self.assertIn("no file was changed", str(cm.exception))
                self.assertNotIn(".korvan-", str(cm.exception))
                self.assertEqual(slurp(a), b"first, old\n")
                self.assertEqual(self.names(), before)

    def test_a_rename_that_fails_puts_the_renamed_files_back(self):
        a = put(self.dir, "a.txt", b"a old\n")
        b = put(self.dir, "b.txt", b"b old\n")
        c = os.path.join(self.dir, "c.txt")          # new: goes again
        real = os.replace
        calls = []

        def third_fails(src, dst):
            calls.append(dst)
            if len(calls) == 3 and dst == os.path.join(self.dir, "b.txt"):
                raise OSError(28, "No space left on device")
            return real(src, dst)

        with mock.patch("os.replace", third_fails):
            with self.assertRaises(atomic.FileError) as cm:
                atomic.write_all([(a, "a new\n"), (c, "c new\n"), (b, "b new\n")])
        self.assertIn("b.txt: cannot be written (No space left on device)", str(cm.exception))
        self.assertEqual((slurp(a), slurp(b)), (b"a old\n", b"b old\n"))
        self.assertEqual(self.names(), ["a.txt", "b.txt"])

    def test_a_set_written_whole_keeps_no_second_names(self):
        a = put(self.dir, "a.txt", b"a old\n", 0o640)
        atomic.write_all([(a, "a new\n"), (os.path.join(self.dir, "n.txt"), b"\x00\x01")], keep_mode=True)
        self.assertEqual((slurp(a), slurp(os.path.join(self.dir, "n.txt"))), (b"a new\n", b"\x00\x01"))
        self.assertEqual(stat.S_IMODE(os.stat(a).st_mode), 0o640)
        self.assertEqual(self.names(), ["a.txt", "n.txt"])

    def test_no_output_replaces_an_input_or_another_output(self):
        cif = put(self.dir, "n1_qz.int", b"data_x\n")
        link = os.path.join(self.dir, "link.int")
        os.symlink(cif, link)
        cases = [
            ([(cif, "x")], [cif], "n1_qz.int: the output would replace the input"),
            # A link that leads to the input is the input too.
            ([(link, "x")], [cif], "link.int: the output would replace the input"),
            ([(os.path.join(self.dir, "o.txt"), "x"), (os.path.join(self.dir, "o.txt"), "y")], [],
             "o.txt: two outputs are one file"),
        ]
        for files, inputs, message in cases:
            with self.subTest(message):
                with self.assertRaises(atomic.FileError) as cm:
                    atomic.write_all(files, inputs=inputs)
                self.assertIn(message, str(cm.exception))
                self.assertEqual(slurp(cif), b"data_x\n")
                self.assertEqual(self.names(), ["link.int", "n1_qz.int"])

    def test_a_folder_that_may_not_be_written(self):
        sub = os.path.join(self.dir, "ro")
        os.mkdir(sub)
        os.chmod(sub, 0o555)
        with self.assertRaises(atomic.FileError) as cm:
            atomic.write_all([(os.path.join(sub, "x.txt"), "x")])
        self.assertIn("x.txt: may not be written (the folder", str(cm.exception))
        self.assertEqual(os.listdir(sub), [])

    def test_write_with_a_writer_that_fails_leaves_nothing(self):
        out = put(self.dir, "f.png", b"old figure")

        def writer(tmp):
            with open(tmp, "wb") as f:
                f.write(b"half")
            raise OSError(27, "File too large")

        with self.assertRaises(atomic.FileError) as cm:
            atomic.write_with(out, writer, prefix=".korvan-plot-")
        self.assertEqual(str(cm.exception), f"{out}: cannot be written (File too large); no file was changed")
        self.assertEqual(slurp(out), b"old figure")
        self.assertEqual(self.names(), ["f.png"])

    def test_a_write_removes_the_temporaries_a_killed_writer_left(self):
        # A korvan-fit killed while it wrote an INPUT file left its
        # temporary; the next INPUT file written there removes it.
        from korvan.inp import InputFile
        dead = dead_pid()
        put(self.dir, f".korvan-inp-{dead}-abcd1234", b"half an INPUT file")
        put(self.dir, f".korvan-inp-{os.getpid()}-live", b"this process's")
        examples = os.environ.get("KORVAN_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "..",
                                                                  "examples"))
        p = os.path.join(self.dir, "t.inp")
        shutil.copy(os.path.join(examples, "example.inp"), p)
        InputFile.read(p).write()
        self.assertEqual(self.names(), sorted([f".korvan-inp-{os.getpid()}-live", "t.inp"]))

    def test_stale_temporaries_of_dead_processes_go_and_no_others(self):
        dead = dead_pid()
        put(self.dir, f".series-{dead}-abcd.png")
        os.mkdir(os.path.join(self.dir, f".series-{dead}-work"))
        put(self.dir, f".series-{os.getpid()}-live.png")   # this process: running
        put(self.dir, ".series-notapid.png")
        put(self.dir, f".other-{dead}-x")
        gone = atomic.remove_stale(self.dir, ".series-")
        self.assertEqual(sorted(gone), [f".series-{dead}-abcd.png", f".series-{dead}-work"])
        self.assertEqual(self.names(), sorted([f".other-{dead}-x", f".series-{os.getpid()}-live.png",
                                               ".series-notapid.png"]))


class Reading(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvan-rules-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_only_regular_files_are_read(self):
        fifo = os.path.join(self.dir, "p.dat")
        os.mkfifo(fifo)
        link = os.path.join(self.dir, "l.dat")
        os.symlink(put(self.dir, "r.dat", b"DAT\n"), link)
        cases = [
            ("/dev/zero", "/dev/zero: cannot be read: the data file is not a regular file (a device)"),
            (fifo, f"{fifo}: cannot be read: the data file is not a regular file (a pipe)"),
            (self.dir, f"{self.dir}: cannot be read: the data file is not a regular file (a folder)"),
            (os.path.join(self.dir, "none.dat"), "none.dat: cannot be read (No such file or directory)"),
        ]
        for path, message in cases:
            with self.subTest(path):
                with self.assertRaises(InputError) as cm:
                    atomic.read_bytes(path, "data file")
                self.assertIn(message, str(cm.exception))
        # A link is followed.
        self.assertEqual(atomic.read_bytes(link, "data file"), b"DAT\n")

    def test_a_byte_that_is_not_utf8_is_named_by_its_line(self):
        p = put(self.dir, "x.cif", b"data_x\n_a 1\n_name 'caf\xe9'\n")
        with self.assertRaises(InputError) as cm:
            atomic.read_text(p, "CIF file", encoding="utf-8")
        self.assertEqual(str(cm.exception), f"{p}, line 3: the CIF file holds a byte that is not UTF-8 (0xe9)")


class Signals(unittest.TestCase):
    def test_a_signal_waits_for_the_end_of_a_deferred_block(self):
        old = {s: signal.getsignal(s) for s in interrupt.SIGNALS}
        try:
            interrupt.install()
            done = []
            with self.assertRaises(interrupt.Interrupted) as cm:
                with interrupt.deferred():
                    os.kill(os.getpid(), signal.SIGTERM)
                    done.append("after the signal")
            self.assertEqual(done, ["after the signal"])
            self.assertEqual((cm.exception.status, cm.exception.name), (143, "SIGTERM"))
            if old[signal.SIGHUP] is not signal.SIG_IGN:     # not under nohup
                with self.assertRaises(interrupt.Interrupted) as cm:
                    os.kill(os.getpid(), signal.SIGHUP)
                    signal.pause()
                self.assertEqual(cm.exception.status, 129)
        finally:
            for s, h in old.items():
                signal.signal(s, h)

    def test_guard_turns_a_signal_and_an_os_error_into_one_line(self):
        code = ("import os, signal, sys\n"
                "from korvan import interrupt\n"
                "def body(argv):\n"
                "    if argv[0] == 'signal':\n"
                "        os.kill(os.getpid(), signal.SIGINT)\n"
                "        signal.pause()\n"
                "    open('/nonexistent-folder/x', 'w')\n"
                "sys.exit(interrupt.guard('prog', body, sys.argv[1:]))\n")
        for arg, status, line in (("signal", 130, "prog: stopped by SIGINT; no file was changed"),
                                  ("oserror", 1, "prog: error: /nonexistent-folder/x: No such file or directory")):
            with self.subTest(arg):
                r = subprocess.run([sys.executable, "-c", code, arg], capture_output=True, text=True, timeout=20,
                                   preexec_fn=default_signals)
                self.assertEqual((r.returncode, r.stderr), (status, line + "\n"))


if __name__ == "__main__":
    unittest.main()
