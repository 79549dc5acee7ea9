#!/usr/bin/env bash
# Builds the kit and runs every test.
# BUILD_DIR and CMAKE_ARGS select another build, such as the sanitizer one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake g++ make libgtest-dev bubblewrap libseccomp-dev libtomlplusplus-dev \
  nlohmann-json3-dev nettle-dev chromium \
  python3 man-db bash-completion openssh-server openssh-client parallel rsync
build=${BUILD_DIR:-build}
# shellcheck disable=SC2086
cmake -S . -B "$build" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
