#!/usr/bin/env bash
# Builds the kit in build/ (or BUILD_DIR) and its Debian package in
# build/package/. With --install it then installs the package with apt-get,
# and grades the correct and greedy samples of both tasks with the installed
# grade, from a temporary folder, on the installed test sets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build run
build=${BUILD_DIR:-build}
# A new build folder is made without the tests, which need GoogleTest; one
# that has them keeps them.
tests=()
[[ -f $build/CMakeCache.txt ]] || tests=(-DKIT_TESTS=OFF)
cmake -S . -B "$build" "${tests[@]}" >/dev/null
cmake --build "$build" -j"${BUILD_JOBS:-$(nproc)}"
rm -rf "$build/package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package" >/dev/null
deb=$(ls "$PWD/$build"/package/gradekit_*.deb)
echo "package: $deb ($(stat -c %s "$deb") bytes)"
[[ ${1:-} == --install ]] || exit 0

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "$deb"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grade --version
for task in darabol harom; do
  (cd "$work" && grade "$task" "$OLDPWD/examples/$task/correct.c"* "$OLDPWD/examples/$task/greedy.c" \
    --out "$task") | tee "$work/$task.log"
  grep -q "tests from /usr/share/gradekit/data/$task," "$work/$task.log"
done
man -l /usr/share/man/man1/grade.1.gz >/dev/null
echo "package: installed, and grades from /usr/share/gradekit"
