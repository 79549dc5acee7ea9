#!/usr/bin/env bash
# The kit in one command: builds everything in build/ (or BUILD_DIR), then
# grades the sample submissions in examples/ of both tasks on the bundled
# test sets in data/ and prints what grade prints, both scoreboards included.
# Extra arguments go to both grade runs (say --jobs 2).
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
bash scripts/deps.sh cmake g++ make libgtest-dev bubblewrap libseccomp-dev libtomlplusplus-dev nlohmann-json3-dev nettle-dev

build=${BUILD_DIR:-build}
log=$build/demo-build.log
mkdir -p "$build"
echo "demo: building the kit in $build/ (log: $log)"
if ! { cmake -S . -B "$build" && cmake --build "$build" -j"$(nproc)"; } >"$log" 2>&1; then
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
  "$build/grade/grade" "$task" "${samples[@]}" --tests "data/$task" --out "$out/$task" "$@"
done
echo
echo "demo: the records of every run, the CSV, the JSON and the results page (results.html) are under $out/"
