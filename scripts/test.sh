#!/usr/bin/env bash
# Builds the kit with its tests and runs every test.
# BUILD_DIR and CMAKE_ARGS select another build, such as the sanitizer one;
# CTEST_ARGS are further arguments to ctest (say -LE plain-only); BUILD_JOBS
# caps the compiler jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build run test
build=${BUILD_DIR:-build}
# KIT_TESTS on, also in a build folder that the demo made without the tests.
# shellcheck disable=SC2086
cmake -S . -B "$build" -DKIT_TESTS=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"${BUILD_JOBS:-$(nproc)}"
# shellcheck disable=SC2086
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-}
