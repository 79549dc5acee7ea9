#!/usr/bin/env bash
# Cost of one evaluation of task "darabol": darabol_ert over 15 tests of 1000
# pieces each, every contestant output being the reference output that the
# darabol solution wrote for the test.
#
# 1. Median wall time (hyperfine) of the whole evaluation as a ratio to
#    bench_noop, a static program that does nothing, built and linked like
#    the kit's programs.
# 2. With callgrind, the share of all instructions of the evaluation spent in
#    the checker's replay of the cut lines and its match of the pieces: the
#    code of darabol_ert/plan_replay.cpp and length_counts.h/.cpp, counted by
#    source file so that inlined code is counted too. (They were two linear
#    scans for the first position of a length, which took 86% of the
#    instructions, then an index of positions, 32%.)
#
# Usage: bench/evaluator.sh [build-dir]
# Without an argument the build is made under the source tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench-evaluator}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DKIT_STATIC=ON >/dev/null
fi
cmake --build "$build" --target darabol_ert darabol bench_noop -j"$(nproc)" >/dev/null

noop=$build/bench/bench_noop
darabol=$build/darabol/darabol
evaluator=$build/darabol_ert/darabol_ert

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/base" "$scratch/solve"
cd "$scratch"

# 15 tests of 1000 pieces, CR LF line ends; each reference is what darabol
# writes for its test, and the contestant handed in the same file.
tests=123456789abcdef
for i in $(seq 1 15); do
  c=${tests:i-1:1}
  awk -v seed="$i" 'BEGIN { srand(seed); printf "1000\r\n";
      for (k = 1; k <= 1000; k++) printf "%d%s", int(rand() * 65536), (k % 20 ? " " : "\r\n") }' \
    >"base/DARABOL$c.BE"
  cp "base/DARABOL$c.BE" solve/darabol.be
  (cd solve && "$darabol")
  [ -s solve/darabol.ki ] || { echo "darabol wrote no answer for test $c" >&2; exit 1; }
  cp solve/darabol.ki "base/DARABOL$c.KI"
  cp solve/darabol.ki "DARABOL$c.KI"
  # Stopwatch record: time 10 tenths, status 0, little-endian.
  printf '\012\000\000\000\000\000\000\000' >"DARABOL$c.STP"
done

"$evaluator" base 15 100 >/dev/null
expected=$(printf '  1%.0s' $(seq 1 15))
if [ "$(tr -d '\r' <DARABOL.ERT)" != "$expected"$'\n'"$expected" ]; then
  echo "the evaluation did not credit every test:" >&2
  cat DARABOL.ERT >&2
  exit 1
fi

# Each run starts without the files an evaluation writes, as in the fresh
# directory of a contestant; overwriting them would add the file system's
# cost of truncating a file that holds data (see bench/programs.sh).
outputs="DARABOL.ERT"
for i in $(seq 1 15); do outputs="$outputs DARABOL${tests:i-1:1}.IDO"; done
hyperfine --shell=none --style none --warmup 20 --runs 300 \
  --prepare "rm -f $outputs" \
  --export-csv "$scratch/times.csv" \
  --command-name noop "$noop" \
  --command-name darabol_ert "$evaluator base 15 100" >/dev/null 2>&1
echo "Static build: $build"
echo "Median wall time, darabol_ert over 15 tests of 1000 pieces:"
awk -F, 'NR > 1 { median[$1] = $4 }
         END {
           printf "  %-12s %10.1f us\n", "noop", median["noop"] * 1e6
           printf "  %-12s %10.1f us   ratio to noop %.1f\n", "darabol_ert",
                  median["darabol_ert"] * 1e6, median["darabol_ert"] / median["noop"]
         }' "$scratch/times.csv"

# Instructions by source file; the replay is plan_replay.cpp and length_counts.*.
valgrind --tool=callgrind --compress-strings=no --compress-pos=no \
  --callgrind-out-file="$scratch/callgrind.out" "$evaluator" base 15 100 >/dev/null 2>&1
awk '
  /^fl=/ { file = substr($0, 4); current = file; next }
  /^f[ie]=/ { current = substr($0, 4); next }
  /^fn=/ { current = file; next }
  /^calls=/ { skip = 1; next }
  /^[0-9]+ [0-9]+$/ {
    if (skip) { skip = 0; next }
    total += $2
    if (current ~ /darabol_ert\/(plan_replay\.cpp|length_counts\.(h|cpp))$/) searches += $2
  }
  END {
    printf "Instructions (callgrind): %d in all, %d in the replay: %.1f%%\n",
           total, searches, 100 * searches / total
  }' "$scratch/callgrind.out"
