#!/usr/bin/env bash
# The sample output in the README: grade on the darabol samples of
# examples/ and the bundled test set, in the form that does not change from
# machine to machine (the source tree's and the output folder's paths left
# out, and the lines with the time of the test set's check and with what
# grade found of the machine's clocks). Prints it; with
# --update writes it into README.md between its two sample-output markers.
# The test Readme.SampleOutputIsWhatTheScriptPrints compares the two.
#
#   GRADE   the grade to run (default: build/grade/grade)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
grade=${GRADE:-$root/build/grade/grade}
[[ -x $grade ]] || { echo "sample-output: fatal: no grade at $grade; build first, or set GRADE" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The demo's order: the correct sample first, the others by name.
samples=(examples/darabol/correct.c*)
while IFS= read -r s; do samples+=("$s"); done < <(
  printf '%s\n' examples/darabol/*.c examples/darabol/*.cpp | grep -v '/correct\.' | LC_ALL=C sort)
"$grade" darabol "${samples[@]}" --tests data/darabol --out "$tmp/results/darabol" --jobs 2 >"$tmp/said" 2>&1 ||
  { cat "$tmp/said" >&2; echo "sample-output: fatal: grade failed" >&2; exit 1; }
sed -e "s|$root/||g" -e "s|$tmp/||g" "$tmp/said" | grep -v -e '^test set checked in ' -e '^clocks: ' >"$tmp/sample"

if [[ ${1:-} != --update ]]; then
  cat "$tmp/sample"
  exit 0
fi
python3 - "$tmp/sample" README.md <<'PY'
import sys
sample, readme = open(sys.argv[1]).read(), sys.argv[2]
text = open(readme).read()
start, end = "<!-- sample-output: begin -->\n", "<!-- sample-output: end -->"
a, b = text.index(start) + len(start), text.index(end)
open(readme, "w").write(text[:a] + "```\n" + sample + "```\n" + text[b:])
PY
echo "sample-output: README.md updated"
