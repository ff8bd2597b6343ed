#!/usr/bin/env bash
# The heating series of docs/series.md measured against its truth: the test
# generator's two phases (cubic and tetragonal) from 300 to 900 K in steps
# of 20 K with Cu K-alpha1 and K-alpha2 (ratio 0.5) from 24 to 119.9
# degrees, where K-alpha2 components cross the upper end near 530 K; the
# 31 patterns fitted sequentially and independently from the template, and
# the 31 patterns twice over (900 K, then 300 K again) sequentially.  For
# each run it prints the patterns judged good, the largest Gof of a good
# pattern, the largest deviation of a cell from the truth in esds, the
# range ends used, the wall time, and for the sequential ramp the cubic
# phase's expansion coefficient at 300 and 900 K against the generator's.
#   bash bench/series_heating.sh [JOBS]
# BUILD (default build) names the build folder; KEEP=1 keeps the folder.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${1:-8}"
build="${BUILD:-$top/build}"
case "$build" in /*) ;; *) build="$top/$build" ;; esac
series="$build/bin/korvan-series"
make_series="$build/tests/synth/make_series"
for p in "$series" "$make_series"; do
  [ -x "$p" ] || { echo "$p is not built (cmake --build $build)" >&2; exit 1; }
done
work="$(mktemp -d)"
[ "${KEEP:-0}" = 1 ] && echo "folder: $work" || trap 'rm -rf "$work"' EXIT
mkdir "$work/d"
"$make_series" "$work/d" 62 20 24 119.9 0.02 1.544390 0.5 31 >/dev/null
ramp=("$work"/d/heat_00[1-9].dat "$work"/d/heat_0[12][0-9].dat "$work"/d/heat_03[01].dat)
both=("$work"/d/heat_*.dat)

run() {  # NAME ARGS...
  local name="$1"; shift
  local t0 t1
  t0=$(date +%s%N)
  "$series" -q "$@" -o "$work/$name" || true
  t1=$(date +%s%N)
  /usr/bin/python3 - "$work/$name" "$work/d/series.truth" "$name" $(( (t1 - t0) / 1000000 )) <<'PY'
import csv, os, sys
out, truth_path, name, ms = sys.argv[1:5]
truth = {}
for ln in open(truth_path):
    if not ln.startswith("#"):
        f = ln.split()
        truth[f[0]] = [float(v) for v in f[2:5]]
rows = list(csv.DictReader(open(os.path.join(out, "results.csv"))))
good = [r for r in rows if r["verdict"] == "good"]
worst = 0.0
for r in rows:
    t = truth[os.path.basename(r["file"])]
    for col, tv in zip(("Cub.a", "Tet.a", "Tet.c"), t):
        if r[col] and r[col + "_esd"]:
            worst = max(worst, abs(float(r[col]) - tv) / float(r[col + "_esd"]))
gofs = [float(r["Gof"]) for r in good]
ends = sorted({r["thmax"] for r in rows if r["thmax"]}, key=float)
print(f"{name}: {len(good)} of {len(rows)} good, largest Gof of a good one {max(gofs):.3f}, "
      f"largest cell deviation {worst:.1f} esd, upper ends {ends[0]} to {ends[-1]}, {int(ms) / 1000:.1f} s")
for r in rows:
    if r["verdict"] != "good":
        print(f"  {os.path.basename(r['file'])}: {r['reason']}")
PY
}

run sequential "$work/d/series.inp" "${ramp[@]}"
run independent "$work/d/series.inp" "${ramp[@]}" --independent -j "$jobs"
run jump "$work/d/series.inp" "${both[@]}"
"$series" trend "$work/sequential" Cub.a -q
/usr/bin/python3 - "$work/sequential/trend.csv" <<'PY'
import csv, sys
r = next(csv.DictReader(open(sys.argv[1])))
for at, key, truth in ((300, "alpha_from", 1.2e-5), (900, "alpha_to", 1.2e-5 / (1 + 1.2e-5 * 600))):
    v, e = float(r[key]), float(r[key + "_esd"])
    print(f"Cub.a expansion at {at} K: {v:.6g} +- {e:.2g} per K, the generator's {truth:.6g} ({100 * (v / truth - 1):+.3f} %)")
PY
