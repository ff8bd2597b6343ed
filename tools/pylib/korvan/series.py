"""A series folder (written by korvan-series) read into plain objects and
numpy arrays, and the table and figure of the series.

    from korvan import series
    s = series.Series.read("out")             # the folder given to korvan-series -o
    s.files, s.temperature, s.status          # one entry per pattern, in series order
    s["Cub.a"], s.esd("Cub.a")                # numpy arrays (NaN where a pattern has no value)
    s["Rwp"], s["Tet.Isum"]                   # any column of results.csv
    s.columns                                 # every column name
    r = s.run(3)                              # the third pattern's run (korvan.run.Run), None when not run
    r.pattern.obs                             # ... with its plot file, CYCLE file, intensities

The folder holds series.json (the patterns and how they are fitted), the
template in template/, the data files in data/, one folder per pattern
(NNNN_NAME) with the INPUT file, korvan's listing NAME.lst and every file
korvan wrote, and results.csv and series.png (or .svg) once the series is
collected.  A pattern folder appears only when its run has ended (it is made
under .work/ and moved into place), so a series broken off leaves whole
folders only.
"""

import csv
import io
import json
import math
import os

import numpy as np

from . import atomic, judge, serial
from . import trend as trend_mod
from .errors import InputError
from .run import STATUS_FILE, Run

SETTINGS = "series.json"
WORK = ".work"
FIXED_COLUMNS = ("file", "temperature", "status", "cycles", "Rp", "Rwp", "Rexp", "Gof", "DW", "BL", "verdict",
                 "thmin", "thmax")
# The suffix of the standard deviations multiplied by the Berar-Lelann factor.
CORRECTED = "_esd_corr"


# ------------------------------------------------------------------ settings

def load_settings(outdir):
    path = os.path.join(outdir, SETTINGS)
    try:
        with open(path, encoding="utf-8") as f:
            s = json.load(f)
    except FileNotFoundError:
        raise InputError(f"{outdir}: not a series folder (no {SETTINGS})") from None
    except (OSError, ValueError) as e:
        raise InputError(f"{path}: cannot be read ({e})") from None
    if not isinstance(s, dict) or not isinstance(s.get("patterns"), list):
        raise InputError(f"{path}: not the settings of a series")
    return s


def save_settings(outdir, settings):
    text = json.dumps(settings, indent=1, sort_keys=True) + "\n"
    atomic.write_all([(os.path.join(outdir, SETTINGS), text)], prefix=".series-", encoding="utf-8")


def folder_of(outdir, pattern):
    return os.path.join(outdir, pattern["folder"])


def finished(outdir, pattern):
    """The run's record (korvan-series.json) when the pattern's folder is
    complete, else None."""
    path = os.path.join(folder_of(outdir, pattern), STATUS_FILE)
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


# ------------------------------------------------------------------ dates

# Dates as instrument files give them beside ISO 8601 (Bruker RAW writes
# month/day/year, UXD day-month name-year); a date without a zone is UTC.
DATE_FORMATS = ("%m/%d/%Y %H:%M:%S", "%m/%d/%y %H:%M:%S", "%d-%b-%Y %H:%M:%S", "%d.%m.%Y %H:%M:%S",
                "%Y/%m/%d %H:%M:%S")


def date_seconds(text):
    """Seconds since 1970 of a measurement date as instrument files give it;
    None when it is not one of the usual forms."""
    import datetime
    t = text.strip()
    try:
        d = datetime.datetime.fromisoformat(t.replace("Z", "+00:00"))
        return (d if d.tzinfo else d.replace(tzinfo=datetime.timezone.utc)).timestamp()
    except ValueError:
        pass
    for fmt in DATE_FORMATS:
        try:
            return datetime.datetime.strptime(t, fmt).replace(tzinfo=datetime.timezone.utc).timestamp()
        except ValueError:
            pass
    return None


# ------------------------------------------------------------------ table

def number_text(v):
    """A number as the table writes it: the shortest text that reads back
    as the same value; empty for None or NaN."""
    if v is None:
        return ""
    v = float(v)
    return repr(v) if math.isfinite(v) else ""


def run_summary(outdir, pattern):
    """What the table takes from one pattern's folder: None when it has not
    run, else a dict with status, message and, for a run that ended
    normally, cycles, the agreement factors, the refined parameters
    (column -> (value, esd, order key)) and the phases ((number, name,
    Bragg R, intensity sum))."""
    rec = finished(outdir, pattern)
    if rec is None:
        return None
    try:
        run = Run.read(folder_of(outdir, pattern))
    except InputError as e:
        # A run whose files cannot be read keeps its row, with why.
        return {"status": rec.get("status", 1), "message": str(e), "ok": False}
    out = {"status": run.status, "message": run.message or "", "ok": run.status == 0 and run.listing is not None,
           "range": rec.get("range")}
    if out["ok"]:
        out["cycles"] = run.cycles
        out["r"] = dict(run.r)
        out["params"] = {col: (p.value, p.esd, key) for col, p, key in run.listing.refined_params()}
        out["phases"] = [(ph.number, ph.name or str(ph.number), ph.bragg_r, ph.intensity_sum) for ph in run.phases]
        if isinstance(rec.get("dw"), (int, float)) and isinstance(rec.get("bl"), (int, float)):
            out["dw"], out["bl"] = rec["dw"], rec["bl"]
        else:
            out["dw"], out["bl"] = serial.of_run(run)
    return out


def judge_numbers(sm):
    """(status, agreement factors) a verdict is given on, of a run_summary
    SM: status None when the pattern has not run, 1 for a run whose files
    cannot be read."""
    if sm is None:
        return None, None
    if not sm["ok"]:
        return (sm["status"] if sm["status"] != 0 else 1), None
    return 0, sm["r"]


def judged_numbers(outdir, pattern):
    """judge_numbers() of a pattern's folder, read without the plot file."""
    rec = finished(outdir, pattern)
    if rec is None:
        return None, None
    try:
        run = Run.read(folder_of(outdir, pattern))
    except InputError:
        return rec.get("status", 1) or 1, None
    ok = run.status == 0 and run.listing is not None
    return judge_numbers({"status": run.status, "ok": ok, "r": dict(run.r) if ok else None})


def rounded(v, digits):
    """V to DIGITS significant digits (None stays None)."""
    return None if v is None or not math.isfinite(v) else float(f"{v:.{digits}g}")


def _summaries(outdir, patterns, jobs):
    if jobs is None:
        jobs = min(len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1), 8)
    if jobs <= 1 or len(patterns) < 64:
        return [run_summary(outdir, p) for p in patterns]
    import concurrent.futures
    import multiprocessing
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs, mp_context=multiprocessing.get_context("fork")) as pool:
        return list(pool.map(run_summary, [outdir] * len(patterns), patterns, chunksize=16))


def build_table(outdir, settings=None, jobs=None):
    """(columns, rows) of the series: one row (column -> text) per pattern
    in series order.  A long series is read on JOBS processes (default: the
    cores, at most 8)."""
    settings = settings or load_settings(outdir)
    sums = _summaries(outdir, settings["patterns"], jobs)
    param_keys = {}
    phases = {}
    for sm in sums:
        if sm is None or not sm["ok"]:
            continue
        for col, (_v, _e, key) in sm["params"].items():
            param_keys.setdefault(col, key)
        for number, name, _rb, _isum in sm["phases"]:
            phases.setdefault(number, name)
    params = sorted(param_keys, key=lambda c: param_keys[c])
    columns = list(FIXED_COLUMNS)
    for col in params:
        columns += [col, col + "_esd", col + CORRECTED]
    for n in sorted(phases):
        columns += [f"{phases[n]}.Rbragg", f"{phases[n]}.Isum"]
    columns += ["reason", "message"]
    rows = []
    verdicts = judge.Judge()
    for pat, sm in zip(settings["patterns"], sums):
        row = {c: "" for c in columns}
        row["file"] = pat["source"]
        row["temperature"] = number_text(pat.get("temperature"))
        rows.append(row)
        status, r = judge_numbers(sm)
        row["verdict"], row["reason"] = verdicts.next(status, r, pat.get("folder", ""))
        if sm is None:
            row["message"] = "not run"
            continue
        row["status"], row["message"] = str(sm["status"]), sm["message"]
        rng = sm.get("range")
        if isinstance(rng, list) and len(rng) == 2:
            row["thmin"], row["thmax"] = number_text(rng[0]), number_text(rng[1])
        if not sm["ok"]:
            continue
        row["cycles"] = str(sm["cycles"])
        for k in ("Rp", "Rwp", "Rexp", "Gof"):
            row[k] = number_text(sm["r"].get(k))
        row["DW"] = number_text(rounded(sm["dw"], 4))
        row["BL"] = number_text(rounded(sm["bl"], 4))
        for col, (value, esd, _key) in sm["params"].items():
            row[col] = number_text(value)
            row[col + "_esd"] = number_text(esd)
            if esd is not None and sm["bl"] is not None:
                row[col + CORRECTED] = number_text(rounded(esd * sm["bl"], 3))
        for number, _name, bragg_r, isum in sm["phases"]:
            label = phases[number]
            row[f"{label}.Rbragg"] = number_text(bragg_r)
            row[f"{label}.Isum"] = number_text(isum)
    return columns, rows


def csv_text(columns, rows):
    out = io.StringIO()
    w = csv.DictWriter(out, fieldnames=columns, lineterminator="\n")
    w.writeheader()
    for row in rows:
        w.writerow(row)
    return out.getvalue()


def write_csv(outdir, columns, rows):
    path = os.path.join(outdir, "results.csv")
    atomic.write_all([(path, csv_text(columns, rows))], prefix=".results-", encoding="utf-8")
    return path


def read_csv(path):
    """(columns, rows) of a results.csv."""
    try:
        with open(path, encoding="utf-8", newline="") as f:
            rd = csv.DictReader(f)
            rows = list(rd)
            return list(rd.fieldnames or []), rows
    except OSError as e:
        raise InputError(f"{path}: cannot be read ({e.strerror})") from None


def _numbers(rows, col):
    out = np.full(len(rows), np.nan)
    for i, row in enumerate(rows):
        t = row.get(col, "")
        if t not in ("", None):
            try:
                out[i] = float(t)
            except ValueError:
                pass
    return out


# ------------------------------------------------------------------ figure

CELL_NAMES = ("a", "b", "c", "alpha", "beta", "gamma")
WIDTH_NAMES = ("U", "V", "W")


def figure_panels(columns, rows):
    """The panels of the series figure: (title, [(label, column)]) for each
    refined cell parameter (b and c left out where they always equal a),
    the half-width parameters of each phase, each phase's share of the
    intensity (with two phases or more) and the agreement."""
    params = [c for c in columns if c.endswith("_esd")]
    params = [c[:-4] for c in params]
    panels = []
    phases = []
    for c in params:
        if "." in c:
            ph = c.rsplit(".", 1)[0]
            if ph not in phases:
                phases.append(ph)
    for ph in phases:
        a = _numbers(rows, f"{ph}.a")
        for n in CELL_NAMES:
            col = f"{ph}.{n}"
            if col not in params:
                continue
            if n in ("b", "c") and f"{ph}.a" in params:
                v = _numbers(rows, col)
                ok = ~np.isnan(v)
                if ok.any() and np.array_equal(v[ok], a[ok]):
                    continue
            unit = " (degrees)" if n in ("alpha", "beta", "gamma") else " (Å)"
            panels.append((f"{ph}: {n}{unit}", [(n, col)]))
        widths = [(n, f"{ph}.{n}") for n in WIDTH_NAMES if f"{ph}.{n}" in params]
        if widths:
            panels.append((f"{ph}: half-width parameters", widths))
    shares = [(c.rsplit(".", 1)[0], c) for c in columns if c.endswith(".Isum")]
    if len(shares) > 1:
        panels.append(("Share of the intensity (sum of multiplicity x intensity)", shares))
    panels.append(("Agreement (%)", [("Rwp", "Rwp"), ("Rexp", "Rexp")]))
    return panels


def write_figure(outdir, columns, rows, svg=False):
    """Draws series.png (series.svg with SVG) in OUTDIR: each panel of
    figure_panels against the temperature (or the pattern number when the
    patterns share one temperature), with standard-deviation bars.  Each
    series of points carries the id series-COLUMN in an SVG; the patterns
    judged poor are marked with a red cross (the group poor-COLUMN)."""
    from matplotlib.figure import Figure

    temps = _numbers(rows, "temperature")
    ok = ~np.isnan(temps)
    use_t = ok.all() and len(np.unique(temps)) > 1
    x = temps if use_t else np.arange(1, len(rows) + 1, dtype=float)
    xlabel = "temperature (K)" if use_t else "pattern"
    panels = figure_panels(columns, rows)
    ncol = 2 if len(panels) > 1 else 1
    nrow = (len(panels) + ncol - 1) // ncol
    fig = Figure(figsize=(6 * ncol, 2.6 * nrow), layout="constrained")
    axes = fig.subplots(nrow, ncol, squeeze=False)
    poor = np.array([r.get("verdict") == judge.POOR for r in rows], dtype=bool)
    sums = [c for c in columns if c.endswith(".Isum")]
    total = sum(np.nan_to_num(_numbers(rows, c)) for c in sums) if sums else None
    for k, (title, series) in enumerate(panels):
        ax = axes[k // ncol][k % ncol]
        for label, col in series:
            y = _numbers(rows, col)
            if col.endswith(".Isum"):
                with np.errstate(invalid="ignore", divide="ignore"):
                    y = y / total
            e = _numbers(rows, col + "_esd") if col + "_esd" in columns else None
            style = "--" if col == "Rexp" else "-"
            if e is not None:
                line = ax.errorbar(x, y, yerr=np.nan_to_num(e), fmt="o" + style, ms=3, capsize=2, label=label)
                line.lines[0].set_gid("series-" + col)
            else:
                (ln,) = ax.plot(x, y, "o" + style, ms=3, label=label)
                ln.set_gid("series-" + col)
            if poor.any():
                (mk,) = ax.plot(x[poor], y[poor], "x", ms=7, mew=1.5, color="red",
                                label="poor" if label == series[-1][0] else None)
                mk.set_gid("poor-" + col)
        ax.set_title(title, fontsize=9)
        ax.tick_params(labelsize=8)
        ax.ticklabel_format(axis="y", useOffset=False, style="plain") if title.endswith("(Å)") else None
        if len(series) > 1 or poor.any():
            ax.legend(fontsize=7)
        ax.set_xlabel(xlabel, fontsize=8)
    for k in range(len(panels), nrow * ncol):
        axes[k // ncol][k % ncol].set_visible(False)
    name = "series.svg" if svg else "series.png"
    path = os.path.join(outdir, name)
    atomic.write_with(path, lambda tmp: fig.savefig(tmp, format="svg" if svg else "png", dpi=110),
                      prefix=".series-", suffix=os.path.splitext(name)[1])
    return path


# ------------------------------------------------------------------ objects

class Series:
    """A series folder: the patterns in series order with the table's
    columns as numpy arrays."""

    def __init__(self, outdir, settings, columns, rows):
        self.folder = outdir
        self.settings = settings
        self.columns = columns
        self.rows = rows
        self.files = [r["file"] for r in rows]
        self.status = np.array([int(r["status"]) if r["status"] else -1 for r in rows])
        self.messages = [r.get("message", "") for r in rows]
        self.temperature = _numbers(rows, "temperature")
        self.verdict = [r.get("verdict", "") for r in rows]
        self.reasons = [r.get("reason", "") for r in rows]
        self._runs = {}

    @classmethod
    def read(cls, outdir, jobs=None):
        """Reads the series from its pattern folders (results.csv need not
        be written yet), a long one on JOBS processes (1: in this one)."""
        settings = load_settings(outdir)
        columns, rows = build_table(outdir, settings, jobs)
        return cls(outdir, settings, columns, rows)

    def __len__(self):
        return len(self.rows)

    def __getitem__(self, column):
        if column not in self.columns:
            raise KeyError(f"no column {column!r}; the columns are {', '.join(self.columns)}")
        if column in ("file", "message"):
            return [r[column] for r in self.rows]
        return _numbers(self.rows, column)

    def esd(self, column):
        return self[column + "_esd"]

    def esd_corr(self, column):
        """The standard deviations of COLUMN multiplied by each fit's
        Berar-Lelann factor."""
        return self[column + CORRECTED]

    @property
    def good(self):
        """True for every pattern judged good."""
        return np.array([v == judge.GOOD for v in self.verdict], dtype=bool)

    def x_values(self, kind="temperature"):
        """The abscissa of a trend: the temperature, the time (seconds since
        the first pattern's measurement date; NaN without a date) or the
        pattern number (from 1)."""
        if kind == "temperature":
            return self.temperature.copy()
        if kind == "index":
            return np.arange(1, len(self) + 1, dtype=float)
        if kind == "time":
            secs = [date_seconds(p.get("date") or "") for p in self.settings["patterns"]]
            known = [v for v in secs if v is not None]
            first = min(known) if known else 0.0
            return np.array([v - first if v is not None else np.nan for v in secs])
        raise ValueError(f"no abscissa {kind!r}: {', '.join(trend_mod.X_KINDS)}")

    def trend(self, column, order=1, x="temperature", range=None):  # noqa: A002
        """The weighted polynomial of ORDER through COLUMN against X
        (korvan.trend.Trend), over the good patterns whose X lies in RANGE
        ((lo, hi), both ends included; None: all)."""
        if column not in self.columns or column in ("file", "message", "verdict", "reason"):
            raise InputError(f"{self.folder}: no column {column} to fit; the refined parameters are"
                             f" {', '.join(self.parameters)}")
        xs = self.x_values(x)
        y = self[column]
        esd = self[column + "_esd"] if column + "_esd" in self.columns else None
        used = self.good & ~np.isnan(y) & ~np.isnan(xs)
        if esd is not None:
            used &= ~np.isnan(esd)
        if range is not None:
            lo, hi = range
            used &= (xs >= lo) & (xs <= hi)
        return trend_mod.Trend(column, x, xs, y, esd, order, used)

    @property
    def parameters(self):
        """The refined parameters' column names."""
        return [c[:-4] for c in self.columns if c.endswith("_esd")]

    def run(self, k):
        """The run of pattern K (from 1), None when it has not run."""
        if k not in self._runs:
            pat = self.settings["patterns"][k - 1]
            self._runs[k] = Run.read(folder_of(self.folder, pat)) if finished(self.folder, pat) else None
        return self._runs[k]

    def __repr__(self):
        done = int((self.status >= 0).sum())
        return f"Series({self.folder!r}, {len(self)} patterns, {done} run)"
