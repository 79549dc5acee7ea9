#!/usr/bin/env bash
# All the benchmarks, one after another so that none disturbs another's
# timings: start-up of the two solutions, one evaluation of darabol, the four
# programs against their I/O floor, and the runner's overhead per test. Each
# prints ratios to a baseline.
set -euo pipefail
cd "$(dirname "$0")"
for bench in programs evaluator floor grade; do
  echo "== $bench"
  bash "$bench.sh"
done
