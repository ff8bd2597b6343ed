#!/usr/bin/python3
"""Runs korvan on hostile variants of realistic runs and checks what a user
is promised: no crash, hang or sanitizer report; a stop ends with status 1
and a message; no NaN or infinity in the listing or any file written; after
a run that ends with status 0, no field of asterisks in any file it wrote;
after a stop (status 1), every file that was there before the run is there
byte for byte as it was, and no file was added.

    fuzz/hostile/mutate.py KORVAN [CASE-FILTER]

KORVAN is the program (the sanitizer build for the checks of memory and
undefined behaviour).  The bases are the shipped example, the measured
patterns (converted with korvan-import into fuzz/hostile/work/base) and a
modulated variant of the example.  Cases are written to fuzz/hostile/work;
the findings are printed and the script ends with status 1 when any.
HOSTILE_JOBS runs that many cases at once; HOSTILE_BUDGET (seconds) starts
no case after that time, so that CI stays within its minutes (the cases
left out are counted).
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time

top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
work = os.path.join(top, "fuzz", "hostile", "work")
korvan = os.path.abspath(sys.argv[1])
only = sys.argv[2] if len(sys.argv) > 2 else ""
TIMEOUT = int(os.environ.get("HOSTILE_TIMEOUT", "120"))

# Not-a-number and infinity in any output.  Asterisks (a number too wide for
# its field) are findings in every file a run that ends with status 0 wrote;
# on the screen they are listed only with HOSTILE_STARS=1.
NONFINITE = re.compile(r"(?i)(?<![a-z])(nan|inf|infinity)(?![a-z])")
STARS = re.compile(r"\*\*\*")
QUOTES_INPUT = ("holds a value that is not a number", "Title:", "Data file", "Intensity data file",
                "Background data file", "Scale data file", "which no output file can hold")


def bad_field(line, reread=False):
    if any(q in line for q in QUOTES_INPUT):
        return False
    if NONFINITE.search(line):
        return True
    return (reread or os.environ.get("HOSTILE_STARS") == "1") and bool(STARS.search(line))


def read(p):
    with open(p, "rb") as f:
        return f.read()


def digest(folder):
    out = {}
    for n in sorted(os.listdir(folder)):
        p = os.path.join(folder, n)
        if os.path.isfile(p):
            out[n] = hashlib.sha1(read(p)).hexdigest()
    return out


def lines_of(text):
    return text.splitlines()


def set_values(lines, key, index, value, occurrence=0):
    """Replaces value `index` (0-based) of the occurrence-th line with key."""
    seen = 0
    for i, l in enumerate(lines):
        if l.startswith(key + ">"):
            if seen == occurrence:
                vals = l[4:].split()
                vals[index] = value
                lines[i] = key + "> " + " ".join(vals)
                return lines
            seen += 1
    raise KeyError(key)


def replace_line(lines, key, text, occurrence=0):
    seen = 0
    for i, l in enumerate(lines):
        if l.startswith(key + ">"):
            if seen == occurrence:
                lines[i] = key + "> " + text
                return lines
            seen += 1
    raise KeyError(key)


def insert_after(lines, key, new, occurrence=0):
    seen = 0
    for i, l in enumerate(lines):
        if l.startswith(key + ">"):
            if seen == occurrence:
                return lines[: i + 1] + new + lines[i + 1:]
            seen += 1
    raise KeyError(key)


def phase_block(lines, n):
    idx = [i for i, l in enumerate(lines) if l.startswith("PHS>")]
    start = idx[n]
    end = idx[n + 1] if n + 1 < len(idx) else len(lines)
    return lines[start:end]


def dat_transform(text, f):
    """Applies f(index, angle, counts, sigma, rest) -> (counts, sigma) to the
    points of a DAT file written by korvan-import or the generator."""
    ls = text.splitlines()
    out = ls[:2]
    k = 0
    for l in ls[2:]:
        v = l.split()
        if len(v) < 2:
            out.append(l)
            continue
        c, s = f(k, float(v[0]), v[1], v[2] if len(v) > 2 else None)
        v[1] = c
        if s is not None and len(v) > 2:
            v[2] = s
        out.append(" ".join(v))
        k += 1
    return "\n".join(out) + "\n"


class Base:
    def __init__(self, name, folder, inp, extra):
        self.name = name
        self.folder = folder
        self.inp = inp
        self.extra = extra  # further files of the run folder

    def inp_lines(self):
        return read(os.path.join(self.folder, self.inp)).decode().splitlines()

    def dat_name(self):
        for l in self.inp_lines():
            if l.startswith("DAT>"):
                return l[4:].strip()


def run(folder, inp, fsize=None):
    """Runs korvan in FOLDER; FSIZE limits the size of every file it writes
    (blocks of 512 bytes)."""
    cmd = [korvan, inp]
    if fsize is not None:
        cmd = ["/bin/sh", "-c", 'ulimit -f %d; exec "$0" "$1"' % fsize, korvan, inp]
    try:
        p = subprocess.run(cmd, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0",
                                                     UBSAN_OPTIONS="print_stacktrace=1"))
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return None, "", ""


def check(case, folder, inp, before, rc, out, err):
    found = []
    if rc is None:
        return ["hang (more than %d s)" % TIMEOUT]
    if "runtime error" in err or "AddressSanitizer" in err or "LeakSanitizer" in err:
        found.append("sanitizer: " + err.strip().splitlines()[0][:200])
    if rc not in (0, 1):
        found.append("exit status %d" % rc)
    text = out.splitlines()
    for i, l in enumerate(text):
        if bad_field(l):
            found.append("screen line %d: %s" % (i + 1, l.strip()[:120]))
            break
    stopped = any("Stop - Program terminated" in l for l in text[-3:]) or rc == 1
    error_line = any(re.search(r"(?i)\berror\b", l) for l in text)
    if rc == 0 and error_line:
        found.append("status 0 after an error line")
    if rc == 1:
        tail = [l for l in text[-6:] if l.strip()]
        if not tail or tail[-1].strip().startswith("This is KORVAN"):
            found.append("status 1 without a message")
    after = digest(folder)
    if stopped:
        # A stop changes nothing: every file as it was, none added.
        for n, h in before.items():
            if n not in after:
                found.append("stop removed %s" % n)
            elif after[n] != h:
                found.append("stop changed %s" % n)
        for n in after:
            if n not in before:
                found.append("stop left %s" % n)
    for n, h in after.items():
        if n in before and before[n] == h:
            continue
        data = read(os.path.join(folder, n)).decode(errors="replace")
        for j, l in enumerate(data.splitlines()):
            if n == inp and l.startswith(("TIT>", "DAT>", "INT>", "BAC>", "SCL>")) and not re.match(
                    r"BAC>\s*[-+0-9.]", l):
                continue
            if bad_field(l, reread=rc == 0):
                found.append("%s line %d: %s" % (n, j + 1, l.strip()[:120]))
                break
    return found


def prepare(base, case_name, mutate_inp=None, mutate_dat=None, extra_files=None):
    folder = os.path.join(work, base.name + "--" + case_name)
    if os.path.exists(folder):
        shutil.rmtree(folder)
    shutil.copytree(os.path.join(work, "good", base.name), folder)
    lines = base.inp_lines()
    # three cycles are enough to reach the reports, and keep the cases quick
    if not case_name.startswith("mcycle"):
        lines = set_values(lines, "FIT", 0, "3")
    if mutate_inp:
        with _LOCK:
            _BAC_DIR[0] = folder
            lines = mutate_inp(list(lines))
    with open(os.path.join(folder, base.inp), "w") as f:
        f.write("\n".join(lines) + "\n")
    if mutate_dat:
        dn = base.dat_name()
        src = read(os.path.join(base.folder, dn)).decode()
        with open(os.path.join(folder, dn), "w") as f:
            f.write(mutate_dat(src))
    for n, t in (extra_files or {}).items():
        with open(os.path.join(folder, n), "w") as f:
            f.write(t)
    if case_name.startswith("readonly."):
        _read_only(folder, case_name[len("readonly"):])
    return folder


def good_run(base):
    """The files of a good run, in work/good/<base>: the state a user's
    folder is in when a later run of the same INPUT file goes wrong."""
    g = os.path.join(work, "good", base.name)
    if os.path.exists(g):
        shutil.rmtree(g)
    shutil.copytree(base.folder, g)
    rc, out, err = run(g, base.inp)
    if rc != 0:
        print("base %s does not run: status %s\n%s\n%s" % (base.name, rc, out[-2000:], err[-2000:]))
        sys.exit(2)
    # the updated INPUT file is the next run's start; keep the original
    shutil.copy(os.path.join(base.folder, base.inp), os.path.join(g, base.inp))


def cases_for(base):
    """(name, inp mutation, dat mutation, extra files) of every case."""
    c = []
    nph = sum(1 for l in base.inp_lines() if l.startswith("PHS>"))
    vals = ["0", "-1", "1e30", "nan", "abc"]
    # global lines
    for i in range(3):
        for v in vals:
            c.append(("wvl%d_%s" % (i, v), lambda L, i=i, v=v: set_values(L, "WVL", i, v)))
    for i in range(5):
        for v in ["0", "-1", "1e30", "nan", "360"]:
            c.append(("the%d_%s" % (i, v), lambda L, i=i, v=v: set_values(L, "THE", i, v)))
    for i in range(4):
        for v in ["0", "-1", "1e30", "nan"]:
            c.append(("cor%d_%s" % (i, v), lambda L, i=i, v=v: set_values(L, "COR", i, v)))
    for v in ["0", "1", "2", "-5", "1e9", "nan"]:
        c.append(("mcycle_%s" % v, lambda L, v=v: set_values(L, "FIT", 0, v)))
    for v in ["0", "-1", "nan"]:
        c.append(("eps_%s" % v, lambda L, v=v: set_values(L, "FIT", 1, v)))
    for i in range(2, 10):
        for v in ["0", "-1", "1e30", "nan", "3e38", "1e8"]:
            c.append(("relax%d_%s" % (i, v), lambda L, i=i, v=v: set_values(L, "FIT", i, v)))
    for v in ["1", "2", "3", "4", "5", "7", "8", "0", "9", "-1"]:
        c.append(("nprof_%s" % v, lambda L, v=v: set_values(L, "COD", 1, v)))
    for v in ["1", "2", "4", "5", "6", "0"]:
        c.append(("igeo_%s" % v, lambda L, v=v: set_values(L, "COD", 0, v)))
    for i, v in [(2, "1"), (2, "2"), (3, "1"), (4, "1"), (8, "1"), (6, "2")]:
        c.append(("cod%d_%s" % (i, v), lambda L, i=i, v=v: set_values(L, "COD", i, v)))
    # global codes
    for i in range(10):
        for v in ["1", "=", "%", "-1", "999", "=1"]:
            c.append(("glbcode%d_%s" % (i, v), lambda L, i=i, v=v: set_values(L, "GLB", i, v)))
    c.append(("glbcode_all1", lambda L: replace_line(L, "GLB", "1 1 1 1 1 1 1 1 1 1")))
    for v in ["0", "-1e30", "1e30", "nan"]:
        c.append(("bac0_%s" % v, lambda L, v=v: set_values(L, "BAC", 0, v) if _bac_values(L) else L))
    # background from a file, hostile points and regions
    bfiles = {
        "bacfile_ok": "bg\n0 100\n180 100\n",
        "bacfile_one": "bg\n50 100\n",
        "bacfile_none": "bg\n",
        "bacfile_zero": "bg\n0 0\n180 0\n",
        "bacfile_huge": "bg\n0 1e30\n180 -1e30\n",
        "bacfile_same": "bg\n50 100\n50 200\n",
        "bacfile_desc": "bg\n180 100\n0 50\n",
        "bacfile_nan": "bg\n0 nan\n180 100\n",
        "bacfile_excall": "bg\n0 100\n180 100\nEXCLUDED\n0 180\n",
        "bacfile_exc31": "bg\n0 100\n180 100\nEXC\n" + "".join("%d %d.5\n" % (k, k) for k in range(1, 32)),
        "bacfile_101": "bg\n" + "".join("%d 100\n" % k for k in range(101)),
    }
    for n, t in bfiles.items():
        c.append((n, lambda L, t=t: _bacfile(L, t)))
    c.append(("ibac2", lambda L: _bacfile(L, None, "2")))
    # the damped cycle
    for v in ["0", "-1", "1e30", "nan", "1e-30", "1"]:
        c.append(("dmp_%s" % v, lambda L, v=v: _dmp(L, v)))
    # excluded regions
    c.append(("exc_all", lambda L: insert_after(L, "DAT", ["EXC> 0 180"]) if _bac_values(L) else L))
    c.append(("exc_inverted", lambda L: insert_after(L, "DAT", ["EXC> 100 20"]) if _bac_values(L) else L))
    c.append(("exc_31", lambda L: insert_after(L, "DAT", ["EXC> %d %d.5" % (k, k) for k in range(1, 32)])
              if _bac_values(L) else L))
    c.append(("exc_nan", lambda L: insert_after(L, "DAT", ["EXC> nan nan"]) if _bac_values(L) else L))
    # phases
    for p in range(min(nph, int(os.environ.get("HOSTILE_PHASES", "9")))):
        for i in range(6):
            for v in ["0", "-1", "1e30", "nan", "1e15", "1e-15"]:
                c.append(("met%d_%d_%s" % (p, i, v), lambda L, p=p, i=i, v=v: _met(L, p, i, v)))
        for i in range(3):
            for v in ["0", "-1", "1e30", "nan", "0.5", "100"]:
                c.append(("pro%d_%d_%s" % (p, i, v), lambda L, p=p, i=i, v=v: set_values(L, "PRO", i, v, p)))
            for v in ["0", "-1", "1e30", "nan", "1e18", "-1e18", "3.4e38"]:
                c.append(("hwb%d_%d_%s" % (p, i, v), lambda L, p=p, i=i, v=v: set_values(L, "HWB", i, v, p)))
        for v in ["0", "-1", "1e30"]:
            c.append(("defint%d_%s" % (p, v), lambda L, p=p, v=v: set_values(L, "PHS", 5, v, p)))
        for v in ["0", "16", "-1"]:
            c.append(("laue%d_%s" % (p, v), lambda L, p=p, v=v: set_values(L, "PHS", 2, v, p)))
        for i in range(16):
            for v in ["1", "%", "999", "=5"]:
                c.append(("parcode%d_%d_%s" % (p, i, v), lambda L, p=p, i=i, v=v: set_values(L, "PAR", i, v, p)))
        c.append(("parcode%d_all1" % p, lambda L, p=p: replace_line(L, "PAR", " ".join(["1"] * 16), p)))
        c.append(("parcode%d_all1_3" % p, lambda L, p=p: replace_line(L, "PAR", "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 3", p)))
        # modulated phase
        for q in ["0.3 0 0", "1e30 0 0", "1000 1000 1000", "nan 0 0"]:
            for order in ["2"]:
                c.append(("mod%d_q%s_o%s" % (p, q.replace(" ", "_"), order),
                          lambda L, p=p, q=q, o=order: _modulated(L, p, q, o)))
        c.append(("mod%d_refq" % p, lambda L, p=p: set_values(_modulated(L, p, "0.3 0.1 0.2", "2"), "PAR", 10, "1", p)))
    # odd references in the phase codes
    for p in range(min(nph, int(os.environ.get("HOSTILE_PHASES", "9")))):
        for i in (0, 3, 9, 12, 15):
            for v in ["=0", "=99", "=16", "=a", "=-1", "%0", "%9", "%1", "%-1", "%a", "1x", "=13"]:
                c.append(("oddref%d_%d_%s" % (p, i, v), lambda L, p=p, i=i, v=v: set_values(L, "PAR", i, v, p)))
    # three copies of the first phase: too many variables or reflections
    c.append(("triple_phase", lambda L: _copies(L, 0, 3)))
    c.append(("triple_phase_laue1", lambda L: _copies(_laue1(L), 0, 3)))
    c.append(("fourth_phase", lambda L: _copies(L, 0, 4)))
    if nph >= 1:
        # two identical phases (the first repeated)
        c.append(("twin_phase", lambda L: L + [x.replace("INT> ", "INT> twin_") for x in phase_block(L, 0)]
                  if nph < 3 else L))
        c.append(("twin_phase_refined", lambda L: _twin_refined(L, nph)))
    # the data
    d = []
    d.append(("dat_zero", lambda t: dat_transform(t, lambda k, a, cnt, s: ("0", "0" if s else None))))
    d.append(("dat_zero_counts", lambda t: dat_transform(t, lambda k, a, cnt, s: ("0", s))))
    d.append(("dat_huge", lambda t: dat_transform(t, lambda k, a, cnt, s: ("1e30", "1e15" if s else None))))
    d.append(("dat_max", lambda t: dat_transform(t, lambda k, a, cnt, s: ("3.4e38", s))))
    d.append(("dat_some_max", lambda t: dat_transform(t, lambda k, a, cnt, s: ("3.4e38" if k % 97 == 5 else cnt, s))))
    d.append(("dat_some_huge", lambda t: dat_transform(t, lambda k, a, cnt, s: ("1e30" if k % 97 == 5 else cnt, s))))
    d.append(("dat_some_zero", lambda t: dat_transform(t, lambda k, a, cnt, s: ("0" if k % 7 == 3 else cnt,
                                                                                 "0" if k % 7 == 3 and s else s))))
    d.append(("dat_negative", lambda t: dat_transform(t, lambda k, a, cnt, s: ("-" + cnt.lstrip("-"), s))))
    d.append(("dat_sigma_zero", lambda t: dat_transform(t, lambda k, a, cnt, s: (cnt, "0" if s else None))))
    d.append(("dat_sigma_neg", lambda t: dat_transform(t, lambda k, a, cnt, s: (cnt, "-1" if s else None))))
    d.append(("dat_nan", lambda t: dat_transform(t, lambda k, a, cnt, s: ("nan" if k == 10 else cnt, s))))
    d.append(("dat_few", lambda t: "\n".join(t.splitlines()[:5]) + "\n"))
    d.append(("dat_one", lambda t: "\n".join(t.splitlines()[:3]) + "\n"))
    d.append(("dat_none", lambda t: "\n".join(t.splitlines()[:2]) + "\n"))
    d.append(("dat_empty", lambda t: ""))
    d.append(("dat_reversed", lambda t: "\n".join(t.splitlines()[:2] + t.splitlines()[:1:-1]) + "\n"))
    d.append(("dat_same_angle", lambda t: "\n".join(t.splitlines()[:2] + [
        " ".join(["40.0"] + l.split()[1:]) for l in t.splitlines()[2:]]) + "\n"))
    d.append(("dat_shuffled", lambda t: "\n".join(t.splitlines()[:2] + sorted(
        t.splitlines()[2:], key=lambda l: hash(l) % 1009)) + "\n"))
    d.append(("dat_duplicated", lambda t: "\n".join(t.splitlines()[:2] + [
        l for l in t.splitlines()[2:] for _ in (0, 1)]) + "\n"))
    out = [(n, f, None) for n, f in c] + [(n, None, f) for n, f in d]
    # data and INPUT together
    out.append(("narrow_range_no_refl", lambda L: set_values(set_values(L, "THE", 0, "10.0"), "THE", 1, "10.05"), None))
    out.append(("range_one_point", lambda L: set_values(set_values(L, "THE", 0, "30.00"), "THE", 1, "30.00"), None))
    out.append(("more_vars_than_points",
                lambda L: set_values(set_values(L, "THE", 0, "26.5"), "THE", 1, "26.8"), None))
    out.append(("mcycle0_zero_data", lambda L: set_values(L, "FIT", 0, "0"),
                lambda t: dat_transform(t, lambda k, a, cnt, s: ("0", s))))
    # a line holding only a backslash joins the keyword line after it
    for key in ("WVL", "MET", "HWB"):
        out.append(("backslash_before_%s" % key.lower(), lambda L, key=key: _before(L, key, ["\\"]), None))
    # files that cannot grow past a limit: the run stops at the first write
    # past it (or runs when every file fits), and a stop changes nothing
    for blocks in FSIZE_BLOCKS:
        out.append(("fsize_%d" % blocks, None, None))
    # an output the user may not write: the run stops before it writes one
    for ext in (".plt", ".hkl", ".cyc", ".int", ".inp"):
        out.append(("readonly%s" % ext, None, None))
    return out


def _read_only(folder, ext):
    for n in sorted(os.listdir(folder)):
        if n.endswith(ext):
            p = os.path.join(folder, n)
            os.chmod(p, os.stat(p).st_mode & ~0o222)
            return


FSIZE_BLOCKS = (1, 4, 16, 64, 256)


def _before(L, key, new):
    for i, l in enumerate(L):
        if l.startswith(key + ">"):
            return L[:i] + new + L[i:]
    raise KeyError(key)


def _bacfile(L, text, ibac="1"):
    L = set_values(L, "COD", 5, ibac)
    out = []
    skip = False
    for l in L:
        if l.startswith("EXC>"):
            continue
        if l.startswith("BAC>"):
            out.append("BAC> hostile.bac")
            if text is not None:
                with open(os.path.join(_BAC_DIR[0], "hostile.bac"), "w") as f:
                    f.write(text)
            continue
        out.append(l)
    return out


_BAC_DIR = [""]
_LOCK = __import__("threading").Lock()


def _dmp(L, v):
    L = [l for l in L if not l.startswith("DMP>")]
    return insert_after(L, "DAT", ["DMP> " + v])


def _copies(L, p, n):
    """The INPUT file with phase p repeated until there are n phases, every
    copy with all its intensities refined."""
    blocks = [i for i, l in enumerate(L) if l.startswith("PHS>")]
    head = L[:blocks[0]]
    phases = [phase_block(L, k) for k in range(len(blocks))]
    one = phase_block(L, p)
    out = head + [x for b in phases for x in b]
    for k in range(len(phases), n):
        out += [x.replace("INT> ", "INT> copy%d_" % k) for x in one]
    return out


def _laue1(L):
    L = set_values(L, "PHS", 2, "1", 0)
    L = set_values(L, "PHS", 1, "P", 0)
    return [l for l in L if not l.startswith("SPG>")]


def _bac_values(L):
    for l in L:
        if l.startswith("COD>"):
            return l[4:].split()[5] in ("0", "0.0")
    return False


def _met(L, p, i, v):
    vals = None
    seen = 0
    for l in L:
        if l.startswith("MET>"):
            if seen == p:
                vals = l[4:].split()
            seen += 1
    laue = int(float([l for l in L if l.startswith("PHS>")][p][4:].split()[2]))
    # keep the cell consistent with its Laue group so that the change reaches the refinement
    if i < 3:
        eq = {10: [0, 1, 2], 11: [0, 1, 2], 13: [0, 1, 2], 14: [0, 1, 2]}.get(laue, [0, 1] if laue >= 4 else [])
        if i in eq:
            for j in eq:
                vals[j] = v
        else:
            vals[i] = v
    else:
        vals[i] = v
    return replace_line(L, "MET", " ".join(vals), p)


def _modulated(L, p, q, order):
    L = set_values(L, "PHS", 3, "1", p)
    L = set_values(L, "PHS", 4, order, p)
    return insert_after(L, "MET", ["WAV> " + q], p)


def _twin_refined(L, nph):
    if nph >= 3:
        return L
    b = [x.replace("INT> ", "INT> twin_") for x in phase_block(L, 0)]
    return L + b


def main():
    os.makedirs(work, exist_ok=True)
    bases = []
    ex = os.path.join(top, "examples")
    bases.append(Base("example", ex, "example.inp", []))
    real = os.path.join(work, "base")
    if os.path.isdir(real):
        for n in sorted(os.listdir(real)):
            f = os.path.join(real, n)
            inps = [x for x in os.listdir(f) if x.endswith(".inp")]
            if inps:
                bases.append(Base(n, f, inps[0], []))
    jobs = []
    for b in bases:
        if only and not any(x in b.name for x in only.split(",")) and ":" not in only:
            continue
        if ":" in only and only.split(":", 1)[0] not in b.name:
            continue
        good_run(b)
        for name, fi, fd in cases_for(b):
            if ":" in only and not re.search(only.split(":", 1)[1], name):
                continue
            jobs.append((b, name, fi, fd))

    budget = float(os.environ.get("HOSTILE_BUDGET", "0"))
    if budget > 0:
        # Within a time budget, cases of every kind and base, in an order
        # that HOSTILE_SEED fixes.
        __import__("random").Random(int(os.environ.get("HOSTILE_SEED", "0"))).shuffle(jobs)
    began = time.monotonic()

    def one(job):
        b, name, fi, fd = job
        if budget > 0 and time.monotonic() - began > budget:
            return b.name, name, None, None
        folder = prepare(b, name, fi, fd)
        before = digest(folder)
        fsize = int(name.split("_")[1]) if name.startswith("fsize_") else None
        rc, out, err = run(folder, b.inp, fsize)
        f = check(name, folder, b.inp, before, rc, out, err)
        if f:
            with open(os.path.join(folder, "screen.txt"), "w") as g:
                g.write(out)
            with open(os.path.join(folder, "stderr.txt"), "w") as g:
                g.write(err)
        else:
            shutil.rmtree(folder)
        return b.name, name, rc, f

    import concurrent.futures
    findings = 0
    count = 0
    left_out = 0
    with concurrent.futures.ThreadPoolExecutor(int(os.environ.get("HOSTILE_JOBS", "1"))) as ex:
        for bname, name, rc, f in ex.map(one, jobs):
            if f is None:
                left_out += 1
                continue
            count += 1
            if f:
                findings += 1
                print("%s/%s: status %s" % (bname, name, rc))
                for x in f:
                    print("    " + x)
            sys.stdout.flush()
    print("%d cases, %d with findings" % (count, findings)
          + (", %d left out after %.0f s" % (left_out, budget) if left_out else ""))
    sys.exit(1 if findings else 0)


if __name__ == "__main__":
    main()
