#!/usr/bin/env bash
# Times korvan-series in independent mode on one process and on eight in
# the same run, on a synthetic heating series of PATTERNS patterns (default
# 256; tests/synth/make_series, 0.2 K apart, 24 to 80 degrees), each mode RUNS
# times (default 3), and prints each wall time, the medians, their ratio
# and whether the two tables are the same.  The whole command is timed:
# reading the data files, the fits, the table and the figure.
#   bash bench/series_parallel.sh [PATTERNS [RUNS]]
# BUILD (default build) names the build folder.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
patterns="${1:-256}"
runs="${2:-3}"
build="${BUILD:-$top/build}"
case "$build" in /*) ;; *) build="$top/$build" ;; esac
series="$build/bin/korvan-series"
make_series="$build/tests/synth/make_series"
for p in "$series" "$make_series" "$build/src/driver/korvan"; do
  [ -x "$p" ] || { echo "$p is not built (cmake --build $build)" >&2; exit 1; }
done
[[ "$patterns" =~ ^[1-9][0-9]*$ && "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "PATTERNS and RUNS are whole numbers from 1" >&2; exit 2; }
cores=$(nproc)
[ "$cores" -ge 8 ] || echo "note: this machine has $cores cores; -j 8 cannot run eight fits at once" >&2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/data"
"$make_series" "$work/data" "$patterns" 0.2 >/dev/null
files=("$work"/data/heat_*.dat)

median() { sort -n | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

declare -A times
for ((i = 1; i <= runs; i++)); do
  for j in 1 8; do
    out="$work/j$j-$i"
    t0=$(date +%s%N)
    "$series" -q --independent -j "$j" "$work/data/series.inp" "${files[@]}" -o "$out" ||
      { echo "-j $j, run $i: korvan-series ended with status $?" >&2; exit 1; }
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    times[$j]+="$ms "
    printf -- '-j %d, run %d: %d ms\n' "$j" "$i" "$ms"
  done
done
m1=$(printf '%s\n' ${times[1]} | median)
m8=$(printf '%s\n' ${times[8]} | median)
same=yes
for ((i = 1; i <= runs; i++)); do
  for j in 1 8; do
    cmp -s "$work/j1-1/results.csv" "$work/j$j-$i/results.csv" || same=no
  done
done
fitted=$(awk -F, 'NR > 1 && $3 == "0"' "$work/j1-1/results.csv" | wc -l)
echo "korvan-series --independent, $patterns patterns ($fitted fitted), $cores cores: median -j 1 $m1 ms, -j 8 $m8 ms, ratio $(awk -v a="$m1" -v b="$m8" 'BEGIN {printf "%.2f", a / b}'); same table: $same"
