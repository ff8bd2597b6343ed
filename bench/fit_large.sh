#!/usr/bin/env bash
# Times korvan-new and korvan-fit on a synthetic synchrotron scan of 100 000
# points (LaB6 and Si, tests/synth/make_large; Si as F m -3 m, the generator
# knows the F centring only, not the d glide), from a start 0.02 % off the
# true cells: the wall time of each program and of each stage of the fit
# (korvan-fit's summary), and the cells it ends with against the truth.
#   bash bench/fit_large.sh [POINTS]
# BUILD (default build) names the build folder; KEEP=1 keeps the folder of
# the run and prints its name.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
points="${1:-100001}"
build="${BUILD:-$top/build}"
case "$build" in /*) ;; *) build="$top/$build" ;; esac
make_large="$build/tests/synth/make_large"
for p in "$make_large" "$build/bin/korvan-new" "$build/bin/korvan-fit" "$build/src/driver/korvan"; do
  [ -x "$p" ] || { echo "$p is not built (cmake --build $build)" >&2; exit 1; }
done
[[ "$points" =~ ^[1-9][0-9]*$ ]] || { echo "POINTS must be a whole number" >&2; exit 2; }

work="$(mktemp -d)"
if [ "${KEEP:-0}" = 1 ]; then echo "the run is in $work"; else trap 'rm -rf "$work"' EXIT; fi
cd "$work"
"$make_large" . "$points" >/dev/null
export KORVAN_BIN_KORVAN="$build/src/driver/korvan"
ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

t0=$(date +%s%N)
"$build/bin/korvan-new" large.dat --phase LaB6:Pm-3m:4.15606 --phase Si:Fm-3m:5.43210 \
  --wavelength 0.413128 --synchrotron -o scan.inp > new.out 2>&1 || { cat new.out >&2; exit 1; }
echo "korvan-new: $(ms "$t0") ms"
t0=$(date +%s%N)
status=0
"$build/bin/korvan-fit" --no-plot scan.inp > fit.out 2>&1 || status=$?
echo "korvan-fit: $(ms "$t0") ms, exit status $status"
# The stage table and the result lines of the summary.
sed -n '/^stage /,$p' fit.out
echo "truth:"
cat large.truth
