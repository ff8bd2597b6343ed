"""The companion programs keep the file rules: an output set that cannot be
written whole leaves every file as it was and names the user's file, no
output replaces an input, a pipe or a device is never read, a signal ends
a program with one line and its status, and nothing is left behind."""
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


def prog(name):
    return os.path.join(BIN, name)


def default_signals():
    """In a child: the ending signals as the system sets them (a test run
    under nohup ignores SIGHUP, and a child would inherit that)."""
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, signal.SIG_DFL)


def snapshot(folder):
    out = {}
    for n in sorted(os.listdir(folder)):
        p = os.path.join(folder, n)
        if os.path.isfile(p):
            with open(p, "rb") as f:
                out[n] = f.read()
        else:
            out[n] = "folder"
    return out


@unittest.skipUnless(BIN and KORVAN and EXAMPLES, "KORVAN_BIN_DIR, KORVAN_BIN and KORVAN_EXAMPLES")
class Companions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.run_dir = tempfile.mkdtemp(prefix="korvan-companions-")
        for n in ("example.inp", "example.dat"):
            shutil.copy(os.path.join(EXAMPLES, n), cls.run_dir)
        subprocess.run([KORVAN, "example.inp"], cwd=cls.run_dir, stdout=subprocess.DEVNULL, check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.run_dir)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvan-companions-")
        for n in os.listdir(self.run_dir):
            shutil.copy(os.path.join(self.run_dir, n), self.dir)

    def tearDown(self):
        for root, dirs, files in os.walk(self.dir):
            for n in dirs + files:
                os.chmod(os.path.join(root, n), 0o755)
        shutil.rmtree(self.dir)

    def run_prog(self, *args, env=None, timeout=60):
        return subprocess.run([prog(args[0]), *args[1:]], cwd=self.dir, capture_output=True, text=True,
                              timeout=timeout, env=env)

    def test_an_export_set_that_cannot_be_written_whole_changes_nothing(self):
        # The .hkl comes first: a later target that may not be written
        # leaves it as it was.
        cases = [
            ("read-only cif", lambda: os.chmod(self.put("example_ph1.cif"), 0o444),
             "example_ph1.cif: may not be written (the file is read-only); no file was changed"),
            ("folder ins", lambda: os.mkdir(os.path.join(self.dir, "example_ph1.ins")),
             "example_ph1.ins: cannot be written: it is a folder; no file was changed"),
        ]
        for what, make, message in cases:
            with self.subTest(what):
                self.put("example_ph1.hkl")
                make()
                before = snapshot(self.dir)
                r = self.run_prog("korvan-export", "example.inp", "--phase", "1")
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr, f"korvan-export: error: {message}\n")
                self.assertEqual(snapshot(self.dir), before)
                for n in ("example_ph1.cif", "example_ph1.ins", "example_ph1.hkl"):
                    p = os.path.join(self.dir, n)
                    if os.path.isdir(p):
                        os.rmdir(p)
                    elif os.path.exists(p):
                        os.unlink(p)

    def put(self, name, data=b"old\n"):
        p = os.path.join(self.dir, name)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def test_a_read_only_figure_is_not_replaced(self):
        os.chmod(self.put("fig.png"), 0o444)
        r = self.run_prog("korvan-plot", "example.plt", "-o", "fig.png")
        self.assertEqual((r.returncode, r.stderr),
                         (1, "korvan-plot: error: fig.png: may not be written (the file is read-only);"
                             " no file was changed\n"))
        with open(os.path.join(self.dir, "fig.png"), "rb") as f:
            self.assertEqual(f.read(), b"old\n")

    def test_pipes_and_devices_are_refused_at_once(self):
        os.mkfifo(os.path.join(self.dir, "pipe.plt"))
        os.mkfifo(os.path.join(self.dir, "pipe.dat"))
        cases = [
            (["korvan-plot", "pipe.plt", "-o", "x.png"], "pipe.plt: cannot be read: the file is not a regular file (a pipe)"),
            (["korvan-plot", "/dev/zero", "-o", "x.png"], "/dev/zero: cannot be read: the file is not a regular file (a device)"),
            (["korvan-export", "example.inp", "--intensity", "/dev/zero"],
             "/dev/zero: cannot be read: the file is not a regular file (a device)"),
            (["korvan-new", "pipe.dat", "--phase", "Si:Fd-3m:5.43", "-o", "n1.inp"],
             "pipe.dat: cannot be read: the measurement is not a regular file (a pipe)"),
            (["korvan-new", "/dev/zero", "--phase", "Si:Fd-3m:5.43", "-o", "n1.inp"],
             "/dev/zero: cannot be read: the measurement is not a regular file (a device)"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = snapshot(self.dir)
                r = self.run_prog(*args, timeout=20)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(snapshot(self.dir), before)

    def test_korvan_new_replaces_neither_its_cif_nor_a_folder(self):
        cif = ("data_si\n_cell_length_a 5.431\n_cell_length_b 5.431\n_cell_length_c 5.431\n"
               "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
               "_symmetry_space_group_name_H-M 'F d -3 m'\n_chemical_formula_sum 'Si'\n")
        # korvan-new names the intensity file n1_si.int after the phase.
        self.put("n1_si.int", cif.encode())
        os.mkdir(os.path.join(self.dir, "n2.dat"))
        cases = [
            (["n1_si.int", "-o", "n1.inp"], "n1_si.int: the output would replace the input"),
            (["n1_si.int", "-o", "n2.inp"], "n2.dat: cannot be written: it is a folder"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = snapshot(self.dir)
                r = self.run_prog("korvan-new", "example.dat", *args, "--wavelength", "1.54056", "--force")
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(snapshot(self.dir), before)

    def test_a_cif_byte_that_is_not_utf8_is_a_message(self):
        self.put("bad.cif", b"data_x\n_cell_length_a 4.0\n_cell_length_b 4.0\n_cell_length_c 4.0\n"
                            b"_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
                            b"_symmetry_space_group_name_H-M 'P m -3 \xe9'\n")
        r = self.run_prog("korvan-new", "example.dat", "bad.cif", "-o", "n1.inp", "--wavelength", "1.54056")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stderr, "korvan-new: error: bad.cif, line 8: the CIF file holds a byte that is not"
                                   " UTF-8 (0xe9): CIF text is UTF-8\n")

    def test_korvan_new_names_negative_counts_and_a_record_it_does_not_read(self):
        with open(os.path.join(self.dir, "example.dat")) as f:
            lines = f.read().split("\n")
        original = list(lines)
        for i in (10, 11, 500):           # lines 11, 12 and 501
            fields = lines[i].split()
            fields[1] = "-" + fields[1]
            lines[i] = " ".join(fields)
        self.put("neg.dat", "\n".join(lines).encode())
        everything = [" ".join([f.split()[0], "-" + f.split()[1]] + f.split()[2:]) if k >= 2 and f.strip() else f
                      for k, f in enumerate(original)]
        everything[-1:] = ["150.02 12", ""]  # a last record of two numbers
        self.put("allneg.dat", "\n".join(everything).encode())
        args = ["--phase", "Qz:P3221:4.9139,5.4047", "--wavelength", "1.54056,1.54439"]
        r = self.run_prog("korvan-new", "neg.dat", *args, "-o", "n1.inp")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("korvan-new: warning: neg.dat: 3 of 6751 counts are negative (lines 11, 12, 501);"
                      " korvan fits them as they stand\n", r.stderr)
        before = snapshot(self.dir)
        r = self.run_prog("korvan-new", "allneg.dat", *args, "-o", "n2.inp")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("6751 of 6751 counts are negative (lines 3, 4, 5, 6, 7 and 6746 more)", r.stderr)
        self.assertIn("korvan-new: warning: allneg.dat, line 6754: the last record holds fewer than four numbers;"
                      " it is not read\n", r.stderr)
        self.assertIn("korvan-new: error: allneg.dat: no count is positive: there is no pattern to fit\n", r.stderr)
        self.assertEqual(snapshot(self.dir), before)

    def test_korvan_new_refines_beta_of_a_monoclinic_phase_with_unique_axis_b(self):
        import gemmi
        from korvan.inp import InputFile
        # gemmi's full symbol of P21/c, P 1 21/c 1: the axis b carries the
        # screw axis and the glide plane's normal.
        axes = gemmi.find_spacegroup_by_name("P21/c").hm.split()[1:]
        self.assertEqual("abc"[[k for k, t in enumerate(axes) if t != "1"][0]], "b")
        r = self.run_prog("korvan-new", "example.dat", "--phase", "Mo:P21/c:5.1,6.2,7.3,90,101.5,90",
                          "--wavelength", "1.54056,1.54439", "-o", "m1.inp")
        self.assertEqual(r.returncode, 0, r.stderr)
        ph = InputFile.read(os.path.join(self.dir, "m1.inp")).phases[0]
        self.assertEqual(list(ph.cell), [5.1, 6.2, 7.3, 90.0, 101.5, 90.0])
        # The cell codes (a b c alpha beta gamma, the 10th to 15th of the
        # PAR line): the lengths and the angle between the axes other than
        # the unique one, beta.
        self.assertEqual(ph.codes[9:15], ["1", "1", "1", "0", "1", "0"])

    def test_a_signal_ends_korvan_new_with_one_line_and_nothing_written(self):
        # A korvan that takes its time, so that the signal comes while
        # korvan-new waits for it.
        fake = self.put("slow-korvan", b"#!/bin/sh\nsleep 30\n")
        os.chmod(fake, 0o755)
        env = dict(os.environ, KORVAN_BIN_KORVAN=fake, TMPDIR=self.dir)
        for sig, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            with self.subTest(sig=sig):
                before = snapshot(self.dir)
                p = subprocess.Popen([prog("korvan-new"), "example.dat", "--phase", "Si:Fd-3m:5.43", "-o", "n1.inp",
                                      "--wavelength", "1.54056"], cwd=self.dir, env=env, preexec_fn=default_signals,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for _ in range(400):
                    if [n for n in os.listdir(self.dir) if n.startswith("korvan-new.")]:
                        break
                    time.sleep(0.02)
                time.sleep(0.2)
                p.send_signal(sig)
                _out, err = p.communicate(timeout=20)
                self.assertEqual(p.returncode, status, err)
                self.assertEqual(err, f"korvan-new: stopped by {signal.Signals(sig).name}; no file was changed\n")
                self.assertEqual(snapshot(self.dir), before)


if __name__ == "__main__":
    unittest.main()
