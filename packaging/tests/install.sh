#!/usr/bin/env bash
# cmake --install into a prefix that is then moved: the moved grade grades
# from another folder on its own test sets and evaluators, says the version
# of the build, and where something is missing names exactly what it
# searched, never the build tree. The build tree's grade falls back to the
# source tree's test sets.
source "$(dirname "$0")/lib.sh"

cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log"
for f in bin/grade bin/darabol bin/harom bin/darabol_ert bin/harom_ert \
    share/gradekit/data/darabol/DARABOL1.BE share/gradekit/data/harom/HAROMf.KI \
    share/man/man1/grade.1.gz share/bash-completion/completions/grade \
    share/doc/gradekit/README.md; do
  [[ -e $tmp/prefix/$f ]] || fail "cmake --install left out $f"
done
# The language table, once the source tree ships one.
if [[ -f $src/grade/languages.toml ]]; then
  cmp -s "$src/grade/languages.toml" "$tmp/prefix/share/gradekit/languages.toml" ||
    fail "the language table is not installed as share/gradekit/languages.toml"
fi
cmp -s <(cd "$src/data" && find . -type f -exec md5sum {} + | sort) \
  <(cd "$tmp/prefix/share/gradekit/data" && find . -type f -exec md5sum {} + | sort) ||
  fail "the installed test sets differ from data/"

mv "$tmp/prefix" "$tmp/moved"
moved=$tmp/moved
mkdir "$tmp/elsewhere"
grade_samples "$moved/bin/grade" "$tmp/elsewhere"

# The project version, and the commit of a checkout, "-dirty" with changes.
want="grade (gradekit) $(sed -n 's/^project(grading_kit VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  want+=", git $(git -C "$src" rev-parse --short=12 HEAD)"
  git -C "$src" diff --quiet HEAD -- || want+=-dirty
fi
got=$("$moved/bin/grade" --version)
[[ $got == "$want" ]] || fail "grade --version says \"$got\", not \"$want\" (is the build older than the checkout?)"

# What is missing, and the one place searched.
rm -r "$moved/share/gradekit/data/harom"
rm "$moved/bin/darabol_ert"
expect_refusal() {
  local task=$1 text=$2 rc=0
  (cd "$tmp/elsewhere" && "$moved/bin/grade" "$task" "$src/examples/$task/correct.c"* --out x) \
    >"$tmp/refusal" 2>&1 || rc=$?
  ((rc == 100)) || { cat "$tmp/refusal"; fail "$task with a part missing: exit $rc, not 100"; }
  grep -qF "$text" "$tmp/refusal" || { cat "$tmp/refusal"; fail "the refusal is not \"$text\""; }
}
expect_refusal harom "grade: fatal: test folder of harom not found; searched $moved/share/gradekit/data/harom (name one with --tests)"
expect_refusal darabol "grade: fatal: evaluator darabol_ert not found; searched $moved/bin/darabol_ert (build it, or name it with --evaluator)"

# Inside the build tree, the source tree's test sets are the fallback.
(cd "$tmp/elsewhere" && "$build/grade/grade" harom "$src/examples/harom/correct.c" --out in-build) \
  >"$tmp/in-build.log" 2>&1 || { cat "$tmp/in-build.log"; fail "the build tree's grade failed"; }
grep -q "tests from $src/data/harom," "$tmp/in-build.log" ||
  { cat "$tmp/in-build.log"; fail "the build tree's grade did not fall back to $src/data/harom"; }
echo "install: the moved prefix grades on its own test sets"
