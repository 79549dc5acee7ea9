#!/usr/bin/env bash
# All the benchmarks, one after another so that none disturbs another's
# timings: start-up of the two solutions, one evaluation of darabol, and the
# runner's overhead per test. Each prints ratios to a baseline.
set -euo pipefail
cd "$(dirname "$0")"
for bench in programs evaluator grade; do
  echo "== $bench"
  bash "$bench.sh"
done
