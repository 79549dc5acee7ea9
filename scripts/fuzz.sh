#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a
# bounded time with a fixed seed; fails on any finding.
#
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_TARGETS   targets to run (default: all five)
#   CMAKE_ARGS     further arguments to cmake (say -DKIT_WERROR=ON)
#   BUILD_JOBS     compiler jobs (default: one per core)
#
# Each target starts from its committed seeds (fuzz/corpus/<target>) and
# grows a working corpus in build-fuzz/corpus/<target>, kept between runs.
# A finding is left as build-fuzz/findings/<target>-crash-... ; make it a
# fixture under fuzz/regress/<target>/, where the replay tests
# (fuzz/replay_test.cpp) run it in every build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-fuzz
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-"textio_reader darabol harom darabol_ert harom_ert"}

# shellcheck disable=SC2086
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKIT_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target fuzz_targets -j"${BUILD_JOBS:-$(nproc)}"

# The harnesses of the two programs write their files into a scratch
# directory of their own and make it the current one, so every path handed
# to libFuzzer is absolute.
mkdir -p "$build/findings"
status=0
summary=()
for target in $targets; do
  corpus=$build/corpus/$target
  log=$build/findings/$target.log
  mkdir -p "$corpus"
  seeds=("$root/fuzz/corpus/$target")
  [[ -d $root/fuzz/regress/$target ]] && seeds+=("$root/fuzz/regress/$target")
  echo "fuzz: $target for ${seconds}s"
  if "$build/fuzz/fuzz_$target" -seed=1 -max_total_time="$seconds" -max_len=8192 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -dict="$root/fuzz/dict/$target.dict" \
      -artifact_prefix="$build/findings/$target-" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    result=ok
  else
    result=FINDING
    status=1
    grep -E "fuzz property broken|ERROR:|SUMMARY:|  input:|  detail:|Test unit written" "$log" | head -20 || true
  fi
  done_line=$(grep -E "DONE|^#[0-9]+" "$log" | tail -1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  summary+=("$(printf '%-14s %-8s runs %-10s exec/s %-8s cov %s' "$target" "$result" "${runs:-?}" "${rate:-?}" "${cov:-?}")")
done
printf '%s\n' "${summary[@]}"
exit $status
