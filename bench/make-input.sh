#!/usr/bin/env bash
# Builds the benchmark inputs (small, medium, large) from the deterministic
# sources that gen.py writes, and checks that each one carries only DWARF 2
# and 3 units. The results live in a cache outside the repository and are
# rebuilt only when missing or when the generator changed.
#
# A size with the suffix -dw4 or -dw5 (large-dw5) is the same sources and
# code built with GCC's -gdwarf-4 or its plain -g (DWARF 5 from GCC 11 on)
# instead of -gdwarf-3 -gstrict-dwarf; its units must all be of that
# version, and its code must be that of the plain size, which is its
# reference.
#
# usage: bench/make-input.sh [--force] [small|medium|large[-dw4|-dw5]]...
# Prints nothing but progress on standard error; the inputs end up as
# $ZELVORN_BENCH_CACHE/<size>.elf (default ~/.cache/zelvorn-bench).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache=${ZELVORN_BENCH_CACHE:-$HOME/.cache/zelvorn-bench}
jobs=$(nproc 2>/dev/null || echo 2)

force=0
sizes=()
for arg in "$@"; do
  case $arg in
    --force) force=1 ;;
    small|medium|large|small-dw[45]|medium-dw[45]|large-dw[45]) sizes+=("$arg") ;;
    *) echo "usage: $0 [--force] [small|medium|large[-dw4|-dw5]]..." >&2; exit 2 ;;
  esac
done
[ ${#sizes[@]} -eq 0 ] && sizes=(small medium large)

for tool in python3 make arm-linux-gnueabi-g++ arm-linux-gnueabi-gcc readelf llvm-dwarfdump; do
  if ! command -v "$tool" >/dev/null; then
    echo "make-input: $tool is missing (apt-get install g++-arm-linux-gnueabi gcc-arm-linux-gnueabi binutils llvm python3 make)" >&2
    exit 1
  fi
done

mkdir -p "$cache"

# What the inputs depend on: the generator and the compilers.
stamp_text=$( { sha256sum "$here/gen.py" "$here/make-input.sh" | awk '{print $1}';
               arm-linux-gnueabi-g++ --version | head -n1;
               arm-linux-gnueabi-gcc --version | head -n1; } )

# Size in bytes of a section, from readelf's wide section table.
section_size() {
  local hex
  hex=$(readelf -SW "$1" | awk -v name="$2" '{ for (i = 1; i < NF; i++) if ($i == name) { print $(i + 4); exit } }')
  [ -n "$hex" ] && echo $((16#$hex))
}

# The code of a file: its allocated sections' bytes, one after the other,
# but the build ID, which is a hash over the debugging sections too.
code_of() {
  local names
  names=$(readelf -SW "$1" | awk '/^ *\[ *[0-9]+\]/ { sub(/^ *\[ *[0-9]+\] */, "");
                                  if ($7 ~ /A/ && $1 != ".note.gnu.build-id") print $1 }')
  for n in $names; do
    echo "== $n"
    arm-linux-gnueabi-objcopy -O binary --only-section="$n" "$1" /dev/stdout | sha256sum
  done
}

for size in "${sizes[@]}"; do
  out=$cache/$size.elf
  stamp=$cache/$size.stamp
  base=${size%-dw[45]}
  flavour=${size#"$base"}
  if [ -n "$flavour" ]; then
    # The reference first: the flavour is checked against its code.
    "$0" "$base"
  fi
  if [ $force -eq 0 ] && [ -f "$out" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; then
    echo "make-input: $size is up to date: $out" >&2
    continue
  fi
  src=$cache/src-$size
  echo "make-input: generating $size in $src" >&2
  python3 "$here/gen.py" "$base" "$src"
  echo "make-input: compiling $size with $jobs jobs" >&2
  case $flavour in
    -dw4) make -C "$src" -s -j"$jobs" FLAGS='-O1 -gdwarf-4 -fdebug-prefix-map=$(CURDIR)=/bench' input.elf ;;
    -dw5) make -C "$src" -s -j"$jobs" FLAGS='-O1 -g -fdebug-prefix-map=$(CURDIR)=/bench' input.elf ;;
    *) make -C "$src" -s -j"$jobs" input.elf ;;
  esac

  info=$(section_size "$src/input.elf" .debug_info)
  if [ -z "$info" ] || [ "$info" -eq 0 ]; then
    echo "make-input: $size has no .debug_info" >&2
    exit 1
  fi
  # Every unit must be DWARF 2 or 3; the static libraries bring no debug
  # information with Debian's cross toolchain, but check rather than trust.
  versions=$(llvm-dwarfdump --debug-info "$src/input.elf" | grep -o 'version = 0x[0-9a-f]*' | sort | uniq -c)
  case $flavour in
    -dw4) wanted='version = 0x0004$'; what="DWARF 4" ;;
    -dw5) wanted='version = 0x0005$'; what="DWARF 5" ;;
    *) wanted='version = 0x000[23]$'; what="DWARF 2/3" ;;
  esac
  if echo "$versions" | grep -qv "$wanted"; then
    echo "make-input: $size has units other than $what:" >&2
    echo "$versions" >&2
    exit 1
  fi
  if [ -n "$flavour" ] && ! cmp -s <(code_of "$src/input.elf") <(code_of "$cache/$base.elf"); then
    echo "make-input: $size's code differs from $base's:" >&2
    diff <(code_of "$src/input.elf") <(code_of "$cache/$base.elf") | head -20 >&2
    exit 1
  fi
  if [ "$size" = large ] && { [ "$info" -lt 25000000 ] || [ "$info" -gt 40000000 ]; }; then
    echo "make-input: large has $info bytes of .debug_info, outside 25-40 MB" >&2
    exit 1
  fi
  cp "$src/input.elf" "$out.tmp"
  mv "$out.tmp" "$out"
  echo "$info" > "$cache/$size.debug_info"
  echo "$stamp_text" > "$stamp"
  echo "make-input: $size: $out, .debug_info $info bytes, units:" $versions >&2
done
