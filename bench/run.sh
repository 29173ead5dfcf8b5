#!/usr/bin/env bash
# Measures zelvorn against readelf, llvm-dwarfdump and cat on the generated
# inputs (see make-input.sh) and on a tiny real file, and prints a table, the
# ratios and the targets.
#
# usage: bench/run.sh [small] [medium] [large]     (default: all three)
# environment: RUNS (timed runs per command, default 5, after one warm-up),
#              TINY_RUNS (default 21), ZELVORN_BENCH_CACHE (input cache),
#              ZELVORN_BENCH_BUILD (build directory, default build-bench),
#              ZELVORN_BENCH_REV (build that commit, exported with git archive,
#              instead of the work tree with its uncommitted changes),
#              ZELVORN_BENCH_PGO=0 (plain -O2 instead of the release build).
# The report is also written to <build directory>/bench-report.txt.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=${ZELVORN_BENCH_BUILD:-$root/build-bench}
cache=${ZELVORN_BENCH_CACHE:-$HOME/.cache/zelvorn-bench}
export ZELVORN_BENCH_CACHE=$cache
runs=${RUNS:-5}
tiny_runs=${TINY_RUNS:-21}
jobs=$(nproc 2>/dev/null || echo 2)
tiny=$root/tests/fixtures/real/sample.elf

sizes=()
for arg in "$@"; do
  case $arg in
    small|medium|large) sizes+=("$arg") ;;
    *) echo "usage: $0 [small] [medium] [large]" >&2; exit 2 ;;
  esac
done
[ ${#sizes[@]} -eq 0 ] && sizes=(small medium large)
if [ "$runs" -lt 1 ] || [ "$tiny_runs" -lt 1 ]; then
  echo "run: RUNS and TINY_RUNS must be at least 1" >&2
  exit 2
fi

for tool in cmake cc readelf llvm-dwarfdump; do
  command -v "$tool" >/dev/null || { echo "run: $tool is missing" >&2; exit 1; }
done

source_dir=$root
rev=${ZELVORN_BENCH_REV:-}
if [ -n "$rev" ]; then
  commit=$(git -C "$root" rev-parse --verify "$rev^{commit}")
  source_dir=$build/source-$commit
  if [ ! -d "$source_dir" ]; then
    mkdir -p "$source_dir.tmp"
    git -C "$root" archive "$commit" | tar -x -C "$source_dir.tmp"
    mv "$source_dir.tmp" "$source_dir"
  fi
  build=$build/build-$commit
fi
mkdir -p "$build"
# The release build (tools/build-release: -O2 with profile-guided
# optimisation trained on the committed real files), or with
# ZELVORN_BENCH_PGO=0, and for commits without that script, plain -O2.
if [ "${ZELVORN_BENCH_PGO:-1}" != 0 ] && [ -x "$source_dir/tools/build-release" ]; then
  echo "run: building zelvorn (release, -O2 with profile) from $source_dir in $build" >&2
  "$source_dir/tools/build-release" "$build" 2>"$build/build.log" || { cat "$build/build.log" >&2; exit 1; }
  rm -f "$build/build.log"
else
  echo "run: building zelvorn (Release, -O2) from $source_dir in $build" >&2
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DZELVORN_TESTS=OFF -DZELVORN_PGO=OFF >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
  rm -f "$build/configure.log"
  cmake --build "$build" --target clean >/dev/null 2>&1 || true
  cmake --build "$build" --target zelvorn -j"$jobs" >/dev/null
fi
zelvorn=$build/zelvorn
measure=$build/bench-measure
cc -O2 -Wall -Wextra -o "$measure" "$here/measure.c"

"$here/make-input.sh" "${sizes[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/work"
results=$scratch/results.tsv
: >"$results"

section_size() {
  local hex
  hex=$(readelf -SW "$1" | awk -v name="$2" '{ for (i = 1; i < NF; i++) if ($i == name) { print $(i + 4); exit } }')
  if [ -n "$hex" ]; then echo $((16#$hex)); else echo 0; fi
}

# bench SIZE KEY RUNS COMMAND...: one warm-up, then RUNS timed runs in the
# scratch directory with standard output to /dev/null. The warm-up keeps the
# tail of the output, so a failure can be shown with its message.
bench() {
  local size=$1 key=$2 n=$3
  shift 3
  local res=$scratch/res.$size.$key
  : >"$res"
  (cd "$scratch/work" && "$measure" /dev/null "$@" 2>&1 | tail -c 2000 >"$scratch/out.$size.$key")
  local i
  for ((i = 0; i < n; i++)); do
    (cd "$scratch/work" && "$measure" "$res" "$@" >/dev/null 2>&1)
  done
  # status: the first non-zero exit status of the timed runs, else 0.
  sort -k2,2g "$res" | awk -v size="$size" -v key="$key" -v info="$info_bytes" -v file="$file_bytes" '
    { t[NR] = $2; if ($3 > peak) peak = $3; if ($1 != 0 && status == 0) status = $1 }
    END {
      med = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      printf "%s\t%s\t%d\t%.6f\t%.6f\t%d\t%d\t%d\t%d\n", size, key, status, med, t[1], peak, info, file, NR
    }' >>"$results"
  printf '.' >&2
}

bench_file() {
  local size=$1 file=$2 n=$3
  local name
  name=$(basename "$file")
  ln -sf "$file" "$scratch/work/$name"
  info_bytes=$(section_size "$file" .debug_info)
  file_bytes=$(stat -L -c %s "$file")
  echo "run: $size ($name, .debug_info $info_bytes bytes, $n runs each)" >&2
  bench "$size" zelvorn "$n" "$zelvorn" "$name"
  local kfo=${name%.*}.kfo
  if [ -f "$scratch/work/$kfo" ]; then
    stat -c %s "$scratch/work/$kfo" >"$scratch/kfo.$size"
    rm -f "$scratch/work/$kfo"
  fi
  bench "$size" zelvorn-s "$n" "$zelvorn" -s "$name"
  bench "$size" readelf "$n" readelf --debug-dump=info,line,loc "$name"
  bench "$size" llvm-dwarfdump "$n" llvm-dwarfdump --debug-info --debug-line "$name"
  bench "$size" cat "$n" cat "$name"
  echo >&2
}

# The same input with its debugging sections compressed by objcopy, zlib and
# zstd: the conversion of the uncompressed file plus the decompression. Its
# sizes are those of the uncompressed file, which the memory bound counts.
bench_compressed() {
  local size=$1 file=$2 n=$3 z name
  for z in zlib zstd; do
    name=$size.$z.elf
    if [ ! -f "$cache/$name" ] || [ "$file" -nt "$cache/$name" ]; then
      arm-linux-gnueabi-objcopy --compress-debug-sections=$z "$file" "$cache/$name.tmp"
      mv "$cache/$name.tmp" "$cache/$name"
    fi
    ln -sf "$cache/$name" "$scratch/work/$name"
    echo "run: $size with $z-compressed debugging sections ($n runs)" >&2
    bench "$size" "zelvorn-$z" "$n" "$zelvorn" "$name"
    rm -f "$scratch/work/${name%.*}.kfo"
  done
  echo >&2
}

bench_file tiny "$tiny" "$tiny_runs"
for size in "${sizes[@]}"; do
  bench_file "$size" "$cache/$size.elf" "$runs"
  bench_compressed "$size" "$cache/$size.elf" "$runs"
done

report=$build/bench-report.txt
{
  if [ -n "$rev" ]; then
    version="$(git -C "$root" rev-parse --short "$commit") (exported commit)"
  else
    version="$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"
    [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ] && version="$version + uncommitted changes of the work tree"
  fi
  echo "zelvorn $version," \
    "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //')"
  echo "median of $runs timed runs after a warm-up ($tiny_runs for tiny); MB = 10^6 bytes of .debug_info; peak = largest peak RSS of the runs"
  echo
  awk -F'\t' -v scratch="$scratch" '
    function mb(b) { return b / 1e6 }
    {
      size = $1; key = $2
      if (!(size in seen)) {
        seen[size] = 1
        order[++nsizes] = size
        line = ""
        if ((getline line < (scratch "/kfo." size)) > 0) kfo[size] = line + 0
        close(scratch "/kfo." size)
      }
      status[size, key] = $3; med[size, key] = $4; low[size, key] = $5; peak[size, key] = $6
      info[size] = $7; file[size] = $8
    }
    END {
      split("zelvorn zelvorn-s readelf llvm-dwarfdump cat", keys, " ")
      label["zelvorn"] = "zelvorn FILE"
      label["zelvorn-s"] = "zelvorn -s FILE"
      label["readelf"] = "readelf --debug-dump=info,line,loc"
      label["llvm-dwarfdump"] = "llvm-dwarfdump --debug-info --debug-line"
      label["cat"] = "cat FILE"
      split("zelvorn-zlib zelvorn-zstd", zkeys, " ")
      label["zelvorn-zlib"] = "zelvorn FILE, zlib-compressed"
      label["zelvorn-zstd"] = "zelvorn FILE, zstd-compressed"
      for (s = 1; s <= nsizes; s++) {
        size = order[s]
        printf "== %s: file %.2f MB, .debug_info %.3f MB", size, mb(file[size]), mb(info[size])
        if (size in kfo) printf ", object %.3f MB", mb(kfo[size])
        printf "\n"
        printf "  %-42s %-9s %10s %10s %10s %10s %10s\n", "command", "status", "median s", "min s", "peak MiB", "MB/s", "ms/MB"
        for (k = 1; k <= 5; k++) {
          key = keys[k]
          st = status[size, key] ? sprintf("EXIT %d", status[size, key]) : "ok"
          rate = size != "tiny" && info[size] ? sprintf("%10.1f", mb(info[size]) / med[size, key]) : sprintf("%10s", "-")
          per = size != "tiny" && info[size] ? sprintf("%10.2f", 1000 * med[size, key] / mb(info[size])) : sprintf("%10s", "-")
          if (status[size, key]) { rate = sprintf("%10s", "failed"); per = sprintf("%10s", "failed") }
          printf "  %-42s %-9s %10.4f %10.4f %10.1f %s %s\n", label[key], st, med[size, key], low[size, key],
            peak[size, key] / 1024, rate, per
        }
        for (k = 1; k <= 2; k++) {
          key = zkeys[k]
          if (!((size, key) in status)) continue
          st = status[size, key] ? sprintf("EXIT %d", status[size, key]) : "ok"
          more = sprintf("+%.0f ms", 1000 * (med[size, key] - med[size, "zelvorn"]))
          if (status[size, "zelvorn"] || status[size, key]) more = "-"
          printf "  %-42s %-9s %10.4f %10.4f %10.1f %10s %10s\n", label[key], st, med[size, key], low[size, key],
            peak[size, key] / 1024, "-", more
        }
        for (k = 1; k <= 2; k++) {
          key = keys[k]
          if (!status[size, key]) continue
          msg = ""
          path = scratch "/out." size "." key
          while ((getline line < path) > 0) if (line != "") msg = line
          close(path)
          printf "  !! %s failed with exit status %d; its last output line: %s\n", label[key], status[size, key], msg
        }
        if (hollow(size)) printf "  !! %s\n", hollow(size)
        printf "  ratios (zelvorn time / other time):\n"
        ratio(size, "zelvorn", "readelf")
        ratio(size, "zelvorn", "llvm-dwarfdump")
        ratio(size, "zelvorn", "cat")
        ratio(size, "zelvorn-s", "readelf")
        ratio(size, "zelvorn-s", "llvm-dwarfdump")
        printf "\n"
      }
      targets()
    }
    function ratio(size, a, b,   x) {
      if (status[size, a]) { printf "    %-10s / %-15s n/a: %s failed (exit %d)\n", a, b, label[a], status[size, a]; return }
      if (status[size, b]) { printf "    %-10s / %-15s n/a: %s failed (exit %d)\n", a, b, b, status[size, b]; return }
      x = med[size, b] / med[size, a]
      printf "    %-10s / %-15s %8.4f   (%s)\n", a, b, med[size, a] / med[size, b],
        (x >= 1 ? sprintf("%.1fx faster", x) : sprintf("%.1fx slower", 1 / x))
    }
    function verdict(ok) { return ok ? "PASS" : "FAIL" }
    function target(text, cond, measured, failed) {
      if (failed != "") printf "  %-58s %-5s %s\n", text, "FAIL", failed
      else printf "  %-58s %-5s %s\n", text, verdict(cond), measured
    }
    # A conversion that exits 0 but writes next to nothing for megabytes of
    # debug information measured no conversion at all.
    function hollow(size) {
      if (size == "tiny" || status[size, "zelvorn"] || info[size] < 100000) return ""
      if (!(size in kfo)) return "zelvorn FILE wrote no object file"
      if (kfo[size] * 100 < info[size])
        return sprintf("the object has only %d bytes for %.1f MB of .debug_info: nothing was converted", kfo[size], mb(info[size]))
      return ""
    }
    function why(size, key) {
      if (!((size, key) in status)) return "not measured"
      if (status[size, key]) return sprintf("%s exits %d", label[key], status[size, key])
      return hollow(size)
    }
    function targets(   f, x, limit, g) {
      printf "== targets\n"
      if (("large", "zelvorn") in status) {
        f = why("large", "zelvorn")
        x = f == "" ? med["large", "readelf"] / med["large", "zelvorn"] : 0
        target("large: binary >= 40x faster than readelf", x >= 40, sprintf("%.1fx", x), f)
        x = f == "" ? med["large", "llvm-dwarfdump"] / med["large", "zelvorn"] : 0
        target("large: binary >= 40x faster than llvm-dwarfdump", x >= 40, sprintf("%.1fx", x), f)
        g = why("large", "zelvorn-s")
        x = g == "" ? med["large", "readelf"] / med["large", "zelvorn-s"] : 0
        target("large: listing >= 10x faster than readelf", x >= 10, sprintf("%.1fx", x), g)
        limit = file["large"] + 64 * 1048576
        target("large: binary peak memory <= input + 64 MiB", peak["large", "zelvorn"] * 1024 <= limit,
          sprintf("%.1f MiB, limit %.1f MiB", peak["large", "zelvorn"] / 1024, limit / 1048576), f)
        target("large: listing peak memory <= input + 64 MiB", peak["large", "zelvorn-s"] * 1024 <= limit,
          sprintf("%.1f MiB, limit %.1f MiB", peak["large", "zelvorn-s"] / 1024, limit / 1048576), g)
        for (k = 1; k <= 2; k++) {
          key = zkeys[k]
          if (!(("large", key) in status)) continue
          x = status["large", key] ? sprintf("%s exits %d", label[key], status["large", key]) : ""
          target(sprintf("large, %s: peak <= uncompressed input + 64 MiB", substr(key, 9)),
            peak["large", key] * 1024 <= limit,
            sprintf("%.1f MiB, limit %.1f MiB", peak["large", key] / 1024, limit / 1048576), x)
        }
        if (("small", "zelvorn") in status) {
          if (f == "") f = why("small", "zelvorn")
          x = f == "" ? (med["large", "zelvorn"] / info["large"]) / (med["small", "zelvorn"] / info["small"]) : 0
          target("binary time per MB, large / small <= 1.3", x <= 1.3, sprintf("%.2f", x), f)
          if (g == "") g = why("small", "zelvorn-s")
          x = g == "" ? (med["large", "zelvorn-s"] / info["large"]) / (med["small", "zelvorn-s"] / info["small"]) : 0
          target("listing time per MB, large / small <= 1.3", x <= 1.3, sprintf("%.2f", x), g)
        } else {
          printf "  %-58s %s\n", "time per MB, large / small", "n/a: small not measured"
        }
      } else {
        printf "  %-58s %s\n", "large-input targets", "n/a: large not measured"
      }
      f = why("tiny", "zelvorn")
      target("tiny: binary conversion < 5 ms", med["tiny", "zelvorn"] < 0.005,
        sprintf("%.2f ms", 1000 * med["tiny", "zelvorn"]), f)
    }' "$results"
} | tee "$report"
echo "run: report written to $report" >&2
