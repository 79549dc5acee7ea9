#!/usr/bin/env bash
# The runner's overhead: the median wall time (hyperfine) of grading a no-op
# submission on 15 tests with grade, per test, against running that
# submission once directly, without a sandbox. The grading includes
# everything of a real one: the box of every test, the stopwatch records,
# the evaluator, the tables and files. The same with --no-sandbox shows what
# the sandbox itself costs.
#
# Usage: bench/grade.sh [build-dir]
# Without an argument the build is made under the source tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench-grade}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" >/dev/null
fi
cmake --build "$build" --target grade harom_ert bench_noop -j"$(nproc)" >/dev/null

grade=$build/grade/grade
noop=$build/bench/bench_noop
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
mkdir "$scratch/tests"
tests=123456789abcdef
for i in $(seq 1 15); do
  printf '1\r\n0\r\n' >"$scratch/tests/HAROM${tests:i-1:1}.BE"
  printf '0\r\n' >"$scratch/tests/HAROM${tests:i-1:1}.KI"
done

"$grade" harom "$noop" --tests "$scratch/tests" --out "$scratch/check" >/dev/null
[ "$(grep -c 'no output' <(cd "$scratch" && cat check/results.csv))" = 15 ] ||
  { echo "the no-op submission was not graded on 15 tests" >&2; exit 1; }

hyperfine --shell=none --style none --warmup 3 --runs 30 \
  --prepare "rm -rf $scratch/out" \
  --export-csv "$scratch/times.csv" \
  --command-name direct "$noop" \
  --command-name grade "$grade harom $noop --tests $scratch/tests --out $scratch/out" \
  --command-name no-sandbox "$grade harom $noop --tests $scratch/tests --out $scratch/out --no-sandbox" \
  >/dev/null 2>&1
echo "Build: $build ($(id -un))"
echo "Median wall time per test, a no-op submission on 15 tests:"
awk -F, 'NR > 1 { median[$1] = $4 }
         END {
           d = median["direct"]; g = median["grade"] / 15; n = median["no-sandbox"] / 15
           printf "  %-22s %8.2f ms\n", "direct (one run)", d * 1e3
           printf "  %-22s %8.2f ms   ratio to direct %.1f\n", "grade", g * 1e3, g / d
           printf "  %-22s %8.2f ms   ratio to direct %.1f\n", "grade --no-sandbox", n * 1e3, n / d
         }' "$scratch/times.csv"
