# What the packaging tests share: a temporary folder removed at exit, the
# one message form, and the check that a grade grades the samples right.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
# Under /tmp, never under the build tree: a grade inside the build tree
# would also look there, and hide a fault of the installed layout.
tmp=$(mktemp -d /tmp/kit-packaging.XXXXXX)
cleanups=()
cleanup() {
  local c
  for c in "${cleanups[@]}"; do eval "$c" || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
skip() {
  echo "SKIP: $*"
  exit 77
}

# grade_samples GRADE WHERE: GRADE, started in WHERE with no --tests and no
# --evaluator, grades the correct and the greedy sample of both tasks. It
# must use the test sets of its own prefix (checked from what it prints),
# give the correct sample every flag and the greedy one not.
grade_samples() {
  local grade=$1 where=$2 task prefix
  local share
  share=$(cd "$(dirname "$grade")/../share/gradekit" && pwd)
  for task in darabol harom; do
    prefix=${task^^}
    (cd "$where" && "$grade" "$task" "$src/examples/$task/correct.c"* "$src/examples/$task/greedy.c" \
      --out "out-$task") >"$where/$task.log" 2>&1 || { cat "$where/$task.log"; fail "$grade $task failed"; }
    grep -q "tests from $share/data/$task," "$where/$task.log" ||
      { cat "$where/$task.log"; fail "$grade $task did not use $share/data/$task"; }
    flags_are "$where/out-$task/correct/$prefix.ERT" all || fail "$task: correct is not accepted by $grade"
    flags_are "$where/out-$task/greedy/$prefix.ERT" some || fail "$task: greedy is accepted by $grade"
  done
}

# flags_are ERT all|some: every flag of the 15 tests in the result table is
# 1, or at least one of them is 0.
flags_are() {
  local flags
  flags=$(tr -d '\r' <"$1" | tr -s ' \n' '\n\n' | grep -c . || true)
  ((flags % 15 == 0 && flags > 0)) || fail "$1 holds $flags flags"
  if [[ $2 == all ]]; then ! tr -s ' \r\n' '\n\n\n' <"$1" | grep -qx 0; else tr -s ' \r\n' '\n\n\n' <"$1" | grep -qx 0; fi
}

# help_options GRADE: the options of grade --help's table (its lines that
# start with blanks and an option), one a line: "-l" and "--limit".
help_options() {
  "$1" --help | grep -E '^ +-' | sed -E 's/^ +//; s/  .*//; s/ [A-Z][A-Z]*( |$)/ /g' |
    tr ', ' '\n\n' | grep -E '^--?[a-z]' | sort -u
}
