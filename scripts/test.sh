#!/usr/bin/env bash
# Builds the kit with its tests and runs every test.
# BUILD_DIR and CMAKE_ARGS select another build, such as the sanitizer one;
# CTEST_ARGS are further arguments to ctest (say -LE plain-only); BUILD_JOBS
# caps the compiler jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
# The tests hand grade samples and programs of this tree by their full
# paths, and grade takes only what the boxes' user can read: a checkout in
# a private folder (root's home is mode 700) fails them all.
if ((EUID == 0)) && ! setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
    test -r "$PWD/examples/darabol/correct.cpp" 2>/dev/null; then
  echo "test: fatal: the boxes' user (nobody) cannot read $PWD/examples/darabol/correct.cpp;" >&2
  echo "  check the kit out where every user can read it (say /srv/kit), or let others" >&2
  echo "  through the folders above it (chmod o+x)" >&2
  exit 1
fi
bash scripts/deps.sh build run test
build=${BUILD_DIR:-build}
# KIT_TESTS on, also in a build folder that the demo made without the tests.
# shellcheck disable=SC2086
cmake -S . -B "$build" -DKIT_TESTS=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"${BUILD_JOBS:-$(nproc)}"
# shellcheck disable=SC2086
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-}
