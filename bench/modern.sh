#!/usr/bin/env bash
# Modern mode against the default mode on the same code: the DWARF 5 and
# DWARF 4 builds of a benchmark input converted with "-dwarf5", against its
# strict DWARF 3 build converted without options (and with "-dwarf5", the
# cost of the mode alone). For each: the median and fastest wall time and
# the largest peak resident set of RUNS runs (after one warm-up), and the
# instructions of one run (perf stat where the machine counts them, else
# valgrind --tool=callgrind, else none).
#
# usage: bench/modern.sh [small|medium|large]      (default large)
#   RUNS=9                 timed runs per row (default 5)
#   ZELVORN=path           a converter already built (default: the release
#                          build, tools/build-release, in build-bench/)
# The inputs come from bench/make-input.sh SIZE-dw5 SIZE-dw4 (which builds
# SIZE too); the report also goes to build-bench/modern-SIZE.txt.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
size=${1:-large}
runs=${RUNS:-5}
cache=${ZELVORN_BENCH_CACHE:-$HOME/.cache/zelvorn-bench}
build=$root/build-bench
mkdir -p "$build"

"$here/make-input.sh" "$size-dw5" "$size-dw4"
zelvorn=${ZELVORN:-}
if [ -z "$zelvorn" ]; then
  "$root/tools/build-release" "$build" 2>"$build/build.log" || { cat "$build/build.log" >&2; exit 1; }
  zelvorn=$build/zelvorn
fi
measure=$build/bench-measure
cc -O2 -Wall -Wextra -o "$measure" "$here/measure.c"

if perf stat -x, -e instructions true 2>&1 | grep -q '^[0-9]'; then counter=perf
elif command -v valgrind >/dev/null; then counter=callgrind
else counter=none
fi

# The instructions of one run of the command, or "-".
instructions() {
  case $counter in
    perf) perf stat -x, -e instructions -- "$@" 2>&1 >/dev/null | awk -F, '$3 == "instructions" { print $1 }' ;;
    callgrind)
      local out=$scratch/callgrind.out
      valgrind --tool=callgrind --callgrind-out-file="$out" -- "$@" >/dev/null 2>&1 || true
      awk '/^summary:/ { print $2 }' "$out"; rm -f "$out" ;;
    *) echo - ;;
  esac
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
report=$build/modern-$size.txt
{
  echo "zelvorn $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD || echo ' (uncommitted changes)'), $size input, $runs runs, instructions by $counter"
  printf '%-26s %8s %10s %10s %9s %15s %s\n' input options median_s fastest_s peak_MiB instructions ""
} | tee "$report"
row() {  # flavour options...
  local file=$cache/$1.elf; shift
  local result=$scratch/result
  : > "$result"
  (cd "$scratch" && "$measure" /dev/null "$zelvorn" "$@" -o out.kfo "$file" >/dev/null)
  for _ in $(seq "$runs"); do
    (cd "$scratch" && "$measure" "$result" "$zelvorn" "$@" -o out.kfo "$file" >"$scratch/console")
  done
  local status
  status=$(awk '$1 != 0 { print $1; exit }' "$result")
  local ir
  ir=$(cd "$scratch" && instructions "$zelvorn" "$@" -o out.kfo "$file")
  awk -v name="$(basename "$file")" -v opts="${*:-(none)}" -v ir="$ir" -v status="$status" \
      -v last="$(tail -n1 "$scratch/console")" '
    { t[NR] = $2; if ($3 > peak) peak = $3 }
    END {
      n = NR
      median = n % 2 ? t[(n + 1) / 2] : (t[n / 2] + t[n / 2 + 1]) / 2
      printf "%-26s %8s %10.3f %10.3f %9.1f %15s %s\n", name, opts, median, t[1], peak / 1024, ir,
             status == "" ? "" : "EXIT " status ": " last
    }' <(sort -k2,2n "$result") | tee -a "$report"
}
row "$size"
row "$size" -dwarf5
row "$size-dw4" -dwarf5
row "$size-dw5" -dwarf5
echo "report: $report" >&2
