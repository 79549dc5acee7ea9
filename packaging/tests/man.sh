#!/usr/bin/env bash
# grade(1) renders with man -l and no warnings, and documents every option
# that grade --help lists.
source "$(dirname "$0")/lib.sh"
command -v man >/dev/null || skip "man (Debian's man-db) is not installed"

MANWIDTH=80 LC_ALL=C man --warnings -l "$src/packaging/grade.1" >"$tmp/page" 2>"$tmp/err" ||
  fail "man -l failed"
[[ ! -s $tmp/err ]] || { cat "$tmp/err"; fail "the man page renders with warnings"; }
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "GRADE REPORT" FILES "EXIT STATUS" EXAMPLES; do
  grep -qx "$section" "$tmp/page" || fail "the man page has no section $section"
done
options=$(help_options "$build/grade/grade")
[[ -n $options ]] || fail "grade --help lists no options"
for option in $options; do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" "$tmp/page" || fail "the man page does not document $option"
done
echo "man: $(wc -w <<<"$options") options documented"
