"""korvan-plot: the figure of a korvan fit.

Reads a korvan plot file (extension plt) and, when it stands beside it, the
hkl file of the same run, and draws the observed pattern as points, the
calculated pattern as a line, the background, the difference observed -
calculated offset below the pattern, and one row of tick marks per phase
(the satellites of a modulated phase in a row of their own).  The output
format follows the extension of the output file: .png or .svg.
"""

import argparse
import math
import os
import sys

from . import atomic, hkl, interrupt, plotfile
from .errors import InputError
from .inp import phase_names

PROG = "korvan-plot"


def fail(msg):
    print(f"{PROG}: error: {msg}", file=sys.stderr)
    sys.exit(1)


def note(msg):
    print(f"{PROG}: note: {msg}")


def sibling(path, ext):
    base, _ = os.path.splitext(path)
    return base + "." + ext


def parse_args(argv):
    p = argparse.ArgumentParser(
        prog=PROG,
        description="Draw the figure of a korvan fit from its plot file: observed points, calculated line,"
                    " background, the difference below, and tick marks of every phase's reflections"
                    " from the hkl file of the same run.",
        epilog="The hkl file is looked for beside the plot file (same name, extension hkl), the phase"
               " names in the INPUT file beside it (extension inp).  Without an hkl file the figure"
               " has no tick marks and a note says so.  Exit status: 0 done, 1 a fault in a file or"
               " the range, 2 a wrong option.")
    p.add_argument("plotfile", help="the plot file written by korvan (extension plt)")
    p.add_argument("-o", "--output", help="output file, .png or .svg (default: the plot file's name"
                   " with the extension png, in the current folder)")
    p.add_argument("--range", nargs=2, type=float, metavar=("FROM", "TO"),
                   help="draw only 2-theta FROM to TO (degrees)")
    p.add_argument("--scale", choices=("linear", "sqrt", "log"), default="linear",
                   help="intensity scale (default linear); sqrt and log bring out weak reflections")
    p.add_argument("--size", nargs=2, type=float, metavar=("WIDTH", "HEIGHT"), default=(10.0, 6.0),
                   help="figure size in inches (default 10 6)")
    p.add_argument("--dpi", type=float, default=150.0, help="resolution of a PNG in dots per inch (default 150)")
    p.add_argument("--hkl", help="the hkl file for the tick marks (default: beside the plot file)")
    p.add_argument("--input", help="the INPUT file for the phase names (default: beside the plot file)")
    p.add_argument("--no-ticks", action="store_true", help="draw no tick marks")
    p.add_argument("--title", help="title of the figure (default: the run title of the plot file)")
    a = p.parse_args(argv)
    if not (a.size[0] > 0 and a.size[1] > 0 and a.size[0] <= 100 and a.size[1] <= 100):
        p.error("--size: width and height must lie between 0 and 100 inches")
    if not (10 <= a.dpi <= 2400):
        p.error("--dpi: the resolution must lie between 10 and 2400")
    if max(a.size) * a.dpi > 20000:
        p.error(f"--size and --dpi: a figure of {a.size[0] * a.dpi:.0f} x {a.size[1] * a.dpi:.0f} pixels is"
                " too large; at most 20000 pixels a side")
    if a.range and not (math.isfinite(a.range[0]) and math.isfinite(a.range[1]) and a.range[0] < a.range[1]):
        p.error("--range: FROM must be smaller than TO")
    return a


def scaled(y, scale):
    if scale == "sqrt":
        return math.sqrt(y) if y > 0 else 0.0
    return y


def draw(args, title, pts, refl, names, out, fmt):
    import matplotlib
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.fonttype"] = "none"
    matplotlib.rcParams["svg.hashsalt"] = "korvan"
    # Every measured point is drawn: no path simplification.
    matplotlib.rcParams["path.simplify"] = False
    import matplotlib.pyplot as plt
    from matplotlib.lines import Line2D

    nan = float("nan")
    x = [p[0] for p in pts]
    obs = [scaled(p[1], args.scale) for p in pts]
    calc = [scaled(p[2], args.scale) if p[5] else nan for p in pts]
    bg = [scaled(p[4], args.scale) if p[5] else nan for p in pts]
    if args.scale == "sqrt":
        diff = [(scaled(p[1], "sqrt") - scaled(p[2], "sqrt")) if p[5] else nan for p in pts]
    else:
        diff = [p[3] if p[5] else nan for p in pts]
    lo, hi = min(x), max(x)
    if args.range:
        lo, hi = args.range
    if hi <= lo:
        # A single angle: half a degree either side.
        lo, hi = lo - 0.5, hi + 0.5

    # Tick rows: per phase, main reflections, then satellites (modulated phases).
    rows = []
    if refl is not None:
        phases = sorted({r[0] for r in refl})
        for ph in phases:
            name = names[ph - 1] if 0 < ph <= len(names) and names[ph - 1] else f"Phase {ph}"
            main = [r for r in refl if r[0] == ph and r[6] == 0 and lo <= r[2] <= hi]
            sat = [r for r in refl if r[0] == ph and r[6] != 0 and lo <= r[2] <= hi]
            rows.append((f"ticks-phase-{ph}", name, main))
            if any(r[0] == ph and r[6] != 0 for r in refl):
                rows.append((f"ticks-phase-{ph}-satellites", f"{name} satellites", sat))

    fig = plt.figure(figsize=tuple(args.size))
    if args.scale == "log":
        gs = fig.add_gridspec(2, 1, height_ratios=(3, 1), hspace=0.05)
        ax = fig.add_subplot(gs[0])
        axd = fig.add_subplot(gs[1], sharex=ax)
        plt.setp(ax.get_xticklabels(), visible=False)
    else:
        ax = fig.add_subplot(1, 1, 1)
        axd = ax

    def visible(vals):
        return [v for xi, v in zip(x, vals) if lo <= xi <= hi and not math.isnan(v)]

    vis = visible(obs) + visible(calc) + visible(bg)
    if args.scale == "log":
        pos = [v for v in vis if v > 0]
        floor = min(pos) * 0.5 if pos else 1.0
        obs = [v if v > 0 else nan for v in obs]
        calc = [v if (v > 0) else nan for v in calc]
        bg = [v if (v > 0) else nan for v in bg]
        ax.set_yscale("log")
        ymin, ymax = floor, (max(pos) if pos else 10.0)
    else:
        ymin, ymax = (min(vis), max(vis)) if vis else (0.0, 1.0)
    span = (ymax - ymin) if ymax > ymin else max(abs(ymax), 1.0)

    ax.plot(x, obs, linestyle="none", marker="o", markersize=2.5, markerfacecolor="none",
            markeredgecolor="tab:red", markeredgewidth=0.6, label="Observed", gid="observed")
    ax.plot(x, calc, color="black", linewidth=0.8, label="Calculated", gid="calculated")
    ax.plot(x, bg, color="tab:green", linewidth=0.8, label="Background", gid="background")

    colours = ["tab:purple", "tab:orange", "tab:cyan", "tab:brown", "tab:pink", "tab:olive"]
    dvis = visible(diff)
    dmax = max(dvis) if dvis else 0.0
    dmin = min(dvis) if dvis else 0.0
    if args.scale == "log":
        # Lower panel: tick rows above the difference curve, in its own units.
        dspan = (dmax - dmin) if dmax > dmin else 1.0
        row_h = 0.12 * dspan
        top = dmax + 0.1 * dspan
        base = top + row_h * len(rows)
        tick_y = [base - row_h * (k + 0.5) for k in range(len(rows))]
        offset = 0.0
        axd.axhline(0.0, color="grey", linewidth=0.5)
        axd.set_ylim(dmin - 0.1 * dspan, base + 0.05 * dspan)
        half = 0.35 * row_h
    else:
        row_h = 0.06 * span
        tick_y = [ymin - row_h * (k + 1) for k in range(len(rows))]
        below = (tick_y[-1] if tick_y else ymin) - row_h
        offset = below - dmax
        axd.axhline(offset, color="grey", linewidth=0.5)
        half = 0.3 * row_h
        axd.set_ylim(offset + dmin - 0.05 * span, ymax + 0.05 * span)
    axd.plot(x, [d + offset for d in diff], color="tab:blue", linewidth=0.7,
             label="Difference (obs - calc)" if args.scale != "sqrt" else "Difference (sqrt obs - sqrt calc)",
             gid="difference")
    tick_handles = []
    for k, (gid, name, rs) in enumerate(rows):
        colour = colours[k % len(colours)]
        xs = [r[2] for r in rs]
        # The second wavelength component is drawn shorter.
        ytop = [tick_y[k] + (half if r[1] == 1 else half * 0.4) for r in rs]
        ybot = [tick_y[k] - half for r in rs]
        if xs:
            lc = axd.vlines(xs, ybot, ytop, colors=colour, linewidth=0.8)
            lc.set_gid(gid)
        tick_handles.append((Line2D([], [], color=colour, marker="|", linestyle="none", markersize=9,
                                    markeredgewidth=1.2), name))
    if args.scale == "log":
        ax.set_ylim(ymin, ymax * 1.5)
        axd.set_yticks([0.0])
    ax.set_xlim(lo, hi)
    axd.set_xlabel("2θ (degrees)")
    ylabel = {"linear": "Intensity (counts)", "sqrt": "√Intensity (√counts)",
              "log": "Intensity (counts, log scale)"}[args.scale]
    ax.set_ylabel(ylabel)
    ax.set_title(title)
    handles, labels = ax.get_legend_handles_labels()
    if axd is not ax:
        h2, l2 = axd.get_legend_handles_labels()
        handles += h2
        labels += l2
    handles += [h for h, _ in tick_handles]
    labels += [n for _, n in tick_handles]
    ax.legend(handles, labels, loc="upper right", fontsize="small", frameon=False)
    fig.tight_layout() if args.scale != "log" else None

    try:
        atomic.write_with(out, lambda tmp: fig.savefig(tmp, format=fmt, dpi=args.dpi,
                                                       metadata={"Date": None} if fmt == "svg" else None),
                          prefix=".korvan-plot-", suffix="." + fmt, mode=0o644)
    finally:
        plt.close(fig)


def main(argv):
    # A signal, and an OSError no reader named, end it with a message.
    return interrupt.guard(PROG, _main, argv)


def _main(argv):
    args = parse_args(argv)
    out = args.output or (os.path.splitext(os.path.basename(args.plotfile))[0] + ".png")
    ext = os.path.splitext(out)[1].lower()
    if ext not in (".png", ".svg"):
        fail(f"{out}: the output file must end in .png or .svg")
    fmt = ext[1:]
    try:
        if os.path.exists(out) and os.path.samefile(out, args.plotfile):
            fail(f"{out}: the output would replace the plot file")
        title, _head, pts = plotfile.read(args.plotfile)
        if args.range:
            inside = [p for p in pts if args.range[0] <= p[0] <= args.range[1]]
            if not inside:
                raise InputError(f"{args.plotfile}: no measured point lies between 2-theta {args.range[0]:g}"
                                 f" and {args.range[1]:g}; the file covers {pts[0][0]:g} to {pts[-1][0]:g}")
        refl = None
        if not args.no_ticks:
            hkl_path = args.hkl or sibling(args.plotfile, "hkl")
            if os.path.exists(hkl_path):
                refl = hkl.read_reflections(hkl_path)
            elif args.hkl:
                raise InputError(f"{hkl_path}: the hkl file does not exist")
            else:
                note(f"no hkl file {hkl_path} beside the plot file: the figure has no tick marks")
        inp = args.input or sibling(args.plotfile, "inp")
        if args.input and not os.path.exists(inp):
            raise InputError(f"{inp}: the INPUT file does not exist")
        names = phase_names(inp)
        # The figure may be written and replaces no input: known before it is drawn.
        atomic.check_outputs([out], [args.plotfile, inp] + ([hkl_path] if refl is not None else []))
    except InputError as e:
        fail(str(e))
    try:
        draw(args, args.title if args.title is not None else title, pts, refl, names, out, fmt)
    except InputError as e:
        fail(str(e))
    except OSError as e:
        fail(f"{out}: cannot be written ({e.strerror})")
    except (ValueError, RuntimeError, MemoryError) as e:
        fail(f"{out}: the figure cannot be drawn ({e})")
    print(f"{PROG}: wrote {out}")
    return 0

