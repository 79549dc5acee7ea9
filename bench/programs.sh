#!/usr/bin/env bash
# Start-up cost of the two solutions, which run once per test.
#
# 1. Median wall time (hyperfine) of darabol on 1000 pieces and of harom on
#    a triangle of side 24, each as a ratio to bench_noop, a static program
#    that does nothing, built and linked like them: what starting them costs.
#    bench/floor.sh holds them to their I/O floor instead.
# 2. Heap check: valgrind's "total heap usage" of each program beside that of
#    bench_noop. valgrind cannot see malloc in a static binary, so this uses
#    a second build linked dynamically (-DKIT_STATIC=OFF); the programs should
#    show nothing beyond what the C++ runtime allocates at start-up.
#
# Usage: bench/programs.sh [static-build-dir [dynamic-build-dir]]
# Without arguments both builds are made under the source tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
static_build=${1:-$root/build-bench}
dynamic_build=${2:-$root/build-bench-dynamic}
targets=(darabol harom bench_noop)

build() {  # build-dir extra-cmake-arguments...
  local dir=$1
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" "$@" >/dev/null
  fi
  cmake --build "$dir" --target "${targets[@]}" -j"$(nproc)" >/dev/null
}

build "$static_build" -DKIT_STATIC=ON
build "$dynamic_build" -DKIT_STATIC=OFF
static_build=$(cd "$static_build" && pwd)
dynamic_build=$(cd "$dynamic_build" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# Fixed inputs, the same under any awk (a Park-Miller generator rather than
# awk's own rand), with CR LF line ends as the contest data has them.
awk 'function next_random(bound) { seed = seed * 16807 % 2147483647; return seed % bound }
     BEGIN { seed = 1; printf "1000\r\n"
             for (i = 1; i <= 1000; i++) printf "%d%s", next_random(65536), (i % 20 ? " " : "\r\n") }' \
  >darabol.be
awk 'function next_random(bound) { seed = seed * 16807 % 2147483647; return seed % bound }
     BEGIN { seed = 2; printf "24\r\n"
             for (r = 1; r <= 24; r++) {
               for (c = 1; c <= r; c++) printf "%s%d", (c > 1 ? " " : ""), next_random(256)
               printf "\r\n"
             } }' \
  >harom.be

program() { echo "$1/$2"; }
noop_static=$(program "$static_build" bench/bench_noop)
darabol_static=$(program "$static_build" darabol/darabol)
harom_static=$(program "$static_build" harom/harom)

# A run that leaves no answer would time nothing useful.
"$darabol_static" && [ -s darabol.ki ] || { echo "darabol wrote no answer" >&2; exit 1; }
"$harom_static" && [ -s harom.ki ] || { echo "harom wrote no answer" >&2; exit 1; }

# Each case runs the three programs under the same conditions: once with no
# output file left from the run before (as in a fresh test directory), once
# overwriting it. On ext4 the second costs a few hundred microseconds more,
# in the kernel: truncating a file that holds data makes its close start the
# write-out of the new data (auto_da_alloc).
measure() {  # title, then extra hyperfine arguments
  local title=$1
  shift
  hyperfine --shell=none --style none --warmup 100 --runs 2000 "$@" \
    --export-csv "$scratch/times.csv" \
    --command-name noop "$noop_static" \
    --command-name darabol "$darabol_static" \
    --command-name harom "$harom_static" >/dev/null 2>&1
  echo "Median wall time, $title:"
  awk -F, 'NR > 1 { median[$1] = $4 }
           END {
             printf "  %-8s %8.1f us\n", "noop", median["noop"] * 1e6
             split("darabol harom", names, " ")
             for (n = 1; n <= 2; n++)
               printf "  %-8s %8.1f us   ratio to noop %.2f\n", names[n], median[names[n]] * 1e6,
                      median[names[n]] / median["noop"]
           }' "$scratch/times.csv"
}

echo "Static build: $static_build"
measure "no output file before the run" --prepare "rm -f darabol.ki harom.ki"
measure "output file of the run before overwritten"

echo
echo "valgrind heap usage, dynamic build ($dynamic_build):"
noop_usage=
for name in bench/bench_noop darabol/darabol harom/harom; do
  usage=$(valgrind "$(program "$dynamic_build" "$name")" 2>&1 | sed -n 's/^==[0-9]*== *total heap usage: //p')
  [ -n "$noop_usage" ] || noop_usage=$usage
  verdict="same as bench_noop"
  [ "$usage" = "$noop_usage" ] || verdict="DIFFERS from bench_noop"
  printf "  %-10s %-50s %s\n" "$(basename "$name")" "$usage" "$verdict"
done
