#!/usr/bin/env bash
# korvan-new + korvan-fit straight from a synthetic synchrotron scan of the
# LaB6 line standard in a GSAS FXYE file, the wavelength only in its
# comment line (tests/synth/make_synchro: 132 992 points, the TCH
# pseudo-Voigt whose Lorentzian share changes with the angle, the axial
# divergence, one wavelength, tails not cut, counting noise), from a start
# 18 ppm off the true cell: once with profile 9 from the start
# (korvan-new --profile tch) and once from korvan-new's default
# pseudo-Voigt.  For each: the wall time of both programs, korvan-fit's
# stage table and summary, and the final Rwp against the Rwp the noise
# alone gives (Rexp), Gof and the cell's distance from the truth in ppm.
#   bash bench/fit_synchro.sh [POINTS]
# BUILD (default build) names the build folder; KEEP=1 keeps the folder of
# the runs and prints its name; FIT_ARGS adds options to korvan-fit.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
points="${1:-132992}"
build="${BUILD:-$top/build}"
case "$build" in /*) ;; *) build="$top/$build" ;; esac
make_synchro="$build/tests/synth/make_synchro"
for p in "$make_synchro" "$build/bin/korvan-new" "$build/bin/korvan-fit" "$build/src/driver/korvan"; do
  [ -x "$p" ] || { echo "$p is not built (cmake --build $build)" >&2; exit 1; }
done
[[ "$points" =~ ^[1-9][0-9]*$ ]] || { echo "POINTS must be a whole number" >&2; exit 2; }

work="$(mktemp -d)"
if [ "${KEEP:-0}" = 1 ]; then echo "the runs are in $work"; else trap 'rm -rf "$work"' EXIT; fi
cd "$work"
"$make_synchro" . "$points" >/dev/null
export KORVAN_BIN_KORVAN="$build/src/driver/korvan"
ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
truth_a="$(sed -n 's/^LaB6: a = \([0-9.]*\),.*/\1/p' synchro.truth)"
echo "truth:"
cat synchro.truth

for profile in tch pv; do
  mkdir "$profile"
  echo
  echo "== korvan-new --profile $profile"
  t0=$(date +%s%N)
  "$build/bin/korvan-new" synchro.fxye --phase LaB6:Pm-3m:4.1569 --profile "$profile" -o "$profile/scan.inp" \
    > "$profile/new.out" 2>&1 || { cat "$profile/new.out" >&2; exit 1; }
  echo "korvan-new: $(ms "$t0") ms"
  grep -E "wavelength|points|window|U V W" "$profile/new.out" || true
  t0=$(date +%s%N)
  status=0
  # shellcheck disable=SC2086
  "$build/bin/korvan-fit" --no-plot ${FIT_ARGS:-} "$profile/scan.inp" > "$profile/fit.out" 2>&1 || status=$?
  echo "korvan-fit: $(ms "$t0") ms, exit status $status"
  sed -n '/^stage /,$p' "$profile/fit.out"
  # The last stage's agreement and the cell against the truth.
  /usr/bin/python3 - "$profile/fit.out" "$truth_a" <<'EOF'
import re, sys
text = open(sys.argv[1]).read()
truth = float(sys.argv[2])
# The stage table: from its header to the first empty line; the last row
# of a stage that was kept holds the final agreement.
table = text.split("\nstage ", 1)[-1].split("\n\n", 1)[0].splitlines()[1:]
kept = [l for l in table if "not kept" not in l]
if kept:
    nums = [float(v) for v in kept[-1].split() if re.fullmatch(r"-?\d+\.\d+", v)]
    rp, rwp, rexp, gof = nums[:4]
    print(f"result: Rwp {rwp:.2f} against Rexp {rexp:.2f} (Rwp / Rexp {rwp / rexp:.3f}), Gof {gof:.2f}")
m = re.search(r"phase 1 \S+: a = (-?\d+\.\d+)", text)
if m:
    a = float(m.group(1))
    print(f"cell: a = {m.group(1)}, {1e6 * (a / truth - 1):+.1f} ppm from the truth {truth}")
EOF
done
