#!/usr/bin/env bash
# Times the number fields and a whole run at the limits with the digits from
# the float's mantissa (korvan_bench) and from the exact expansion
# (korvan_bench_exact_fields, the way the fields were first written), and
# gives the ratios.
#   bash bench/exact_fields.sh [BUILD]      (default: build)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
cmake --build "$build" -j 6 --target korvan_bench korvan_bench_exact_fields >/dev/null
filter='BM_Fields|BM_PlotLine|BM_WholeRunAtTheLimits'
# Real time of each benchmark, by name: "NAME TIME UNIT ...".
times() { "$1" --benchmark_filter="$filter" 2>/dev/null | awk '/^BM_/ {sub(/\/.*/, "", $1); print $1, $2, $3}'; }
fast=$(times "$build/bench/korvan_bench")
exact=$(times "$build/bench/korvan_bench_exact_fields")
echo "$fast"
echo "$exact"
ratio() {  # the benchmark of the mantissa, the one of the exact expansion
  awk -v a="$(echo "$fast" | awk -v n="$1" '$1 == n {print $2}')" \
      -v b="$(echo "$exact" | awk -v n="$2" '$1 == n {print $2}')" -v what="$3" \
      'BEGIN {printf "%s: exact expansion / mantissa = %.2f\n", what, b / a}'
}
ratio BM_FieldsFromTheMantissa BM_FieldsFromTheExactExpansion "six fields a value"
ratio BM_PlotLineFromTheMantissa BM_PlotLineFromTheExactExpansion "a plot line"
ratio BM_WholeRunAtTheLimits BM_WholeRunAtTheLimitsExactFields "a whole run at the limits"
