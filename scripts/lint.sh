#!/usr/bin/env bash
# Static analysis of the kit's own code (not its tests): clang-tidy with the
# checked-in .clang-tidy over the compile commands of build-lint/, then
# cppcheck. Fails on any finding. A finding is fixed, or suppressed on its
# line with the reason: // NOLINT(check) reason, or
# // cppcheck-suppress id ; reason, on the line before.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-lint
folders="textio darabol harom evalkit darabol_ert harom_ert grade grade/box grade/run grade/report"

cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

files=()
for folder in $folders; do
  for file in "$folder"/*.cpp; do [[ -e $file ]] && files+=("$root/$file"); done
done
regex="^$root/($(tr ' ' '|' <<<"$folders"))/[^/]+\\.cpp\$"

status=0
echo "lint: clang-tidy over ${#files[@]} files"
# clang 14 reads libstdc++ without std::source_location; the fuzz build's
# stand-in supplies it (see fuzz/compat/source_location.h).
if ! run-clang-tidy -quiet -p "$build" -j "${BUILD_JOBS:-$(nproc)}" \
    -extra-arg="-include$root/fuzz/compat/source_location.h" "$regex" >"$build/clang-tidy.log" 2>&1; then
  status=1
fi
# run-clang-tidy prints every command line; keep the findings.
sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" |
  grep -E "^/.*: (warning|error): |^Error while processing" | sed "s|$root/||" | sort -u || true

echo "lint: cppcheck"
includes=()
for folder in $folders; do includes+=(-I "$folder"); done
# The machine the kit runs on (the box filter is x86-64 only).
# useStlAlgorithm: raw loops over fixed tables are the house style.
# constParameter: it asks for const on functions that hand out a mutable
# reference into their argument (test_flags), and is style, not a fault.
if ! cppcheck --std=c++20 --language=c++ --enable=warning,style,performance,portability \
    --inline-suppr --error-exitcode=1 -q -j "${BUILD_JOBS:-$(nproc)}" \
    -D__x86_64__ -D__linux__ \
    --suppress=missingIncludeSystem --suppress=useStlAlgorithm --suppress=constParameter \
    "${includes[@]}" "${files[@]}"; then
  status=1
fi

if ((status == 0)); then echo "lint: clean"; fi
exit $status
