#!/usr/bin/env bash
# Times the whole refinement of the measured SiC + Zn pattern as a process:
# korvan on examples/real/sic_zn.inp, RUNS times (default 5), each from the
# same fresh INPUT file and DAT file; prints each run's wall time and the
# median.  The DAT file is made once by korvan-import, outside the timing.
#   bash bench/real_sic_zn.sh [RUNS]
# BUILD (default build) names the build folder, KORVAN_REALDATA the folder
# of the measured data (default ../shared/realdata beside the repository).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
build="${BUILD:-$top/build}"
case "$build" in /*) ;; *) build="$top/$build" ;; esac
data="${KORVAN_REALDATA:-$top/../shared/realdata}"
korvan="$build/src/driver/korvan"
import="$build/tools/import/korvan-import"
for p in "$korvan" "$import"; do
  [ -x "$p" ] || { echo "$p is not built (cmake --build $build --target korvan korvan-import)" >&2; exit 1; }
done
[ -f "$data/SiC_Zn.dat" ] || { echo "$data/SiC_Zn.dat is missing" >&2; exit 1; }
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a whole number from 1" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$import" -q "$data/SiC_Zn.dat" "$work/sic_zn.dat"
times=()
for ((i = 1; i <= runs; i++)); do
  run="$work/run$i"
  mkdir "$run"
  cp "$top/examples/real/sic_zn.inp" "$run/"
  cp "$work/sic_zn.dat" "$run/"
  t0=$(date +%s%N)
  (cd "$run" && "$korvan" sic_zn.inp > sic_zn.lst 2>&1) || { echo "run $i failed:" >&2; tail -5 "$run/sic_zn.lst" >&2; exit 1; }
  t1=$(date +%s%N)
  ms=$(( (t1 - t0) / 1000000 ))
  times+=("$ms")
  printf 'run %d: %d ms\n' "$i" "$ms"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}')
cycles=$(grep -c "^  Fit in cycle.*:$" "$work/run$runs/sic_zn.lst" || true)
echo "SiC + Zn, whole run of korvan ($cycles cycles), $runs runs: median $median ms"
