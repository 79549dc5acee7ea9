#!/usr/bin/env bash
# The kit in one command: builds grade, the two solutions and the two
# evaluators in build/ (or BUILD_DIR), not the tests, then grades the sample
# submissions in examples/ of both tasks on the bundled test sets in data/,
# one box per core, and prints what grade prints, both scoreboards included.
# Extra arguments go to both grade runs (say --jobs 1). BUILD_JOBS caps the
# compiler jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
bash scripts/deps.sh build run

build=${BUILD_DIR:-build}
log=$build/demo-build.log
mkdir -p "$build"
# A new build folder is made without the tests, which need GoogleTest; one
# that has them keeps them, and only the five programs are built.
tests=()
[[ -f $build/CMakeCache.txt ]] || tests=(-DKIT_TESTS=OFF)
echo "demo: building the kit in $build/ (log: $log)"
if ! { cmake -S . -B "$build" "${tests[@]}" &&
  cmake --build "$build" -j"${BUILD_JOBS:-$(nproc)}" --target grade darabol harom darabol_ert harom_ert; } >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "demo: fatal: the build failed; the whole log is $log" >&2
  exit 1
fi

out=$build/demo
rm -rf "$out"
mkdir -p "$out"
for task in darabol harom; do
  # By name, the correct sample first, so that the scoreboard opens with it.
  samples=(examples/"$task"/correct.c*)
  while IFS= read -r s; do
    samples+=("$s")
  done < <(printf '%s\n' examples/"$task"/*.c examples/"$task"/*.cpp | grep -v '/correct\.' | LC_ALL=C sort)
  echo
  echo "demo: grading ${#samples[@]} sample submissions of $task on data/$task"
  "$build/grade/grade" "$task" "${samples[@]}" --tests "data/$task" --out "$out/$task" --jobs "$(nproc)" "$@"
done
echo
echo "demo: the records of every run, the CSV, the JSON and the results page (results.html) are under $out/"
