#!/usr/bin/env bash
# The bash completion, run through bash-completion as an interactive shell
# would: a table of command lines (the word under the cursor last) and what
# must and must not be offered.
source "$(dirname "$0")/lib.sh"
loader=/usr/share/bash-completion/bash_completion
[[ -f $loader ]] || skip "bash-completion is not installed"

mkdir -p "$tmp/work/subs" "$tmp/work/data1"
touch "$tmp/work/sol.c" "$tmp/work/subs/a.c" "$tmp/work/d.c"

# complete WORDS...: what the completion offers for the last word, one a line.
complete_line() {
  (cd "$tmp/work" && PATH="$build/grade:$PATH" bash --norc -c '
    source "$1"; source "$2"; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _grade grade "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$loader" "$src/packaging/grade.bash-completion" "$@")
}

# line | offered (all of them, blank-separated) | not offered
cases=(
  "grade |darabol harom report|"
  "grade da|darabol|harom"
  "grade -j 4 ha|harom|"
  "grade darabol --li|--limit|--tests"
  "grade darabol -o |data1 subs|sol.c"
  "grade darabol --tests d|data1|d.c"
  "grade darabol s|sol.c subs|darabol"
  "grade --out data1 harom s|sol.c subs|harom"
  "grade darabol --user roo|root|"
  "grade darabol --limit ||sol.c"
  "grade report --o|--out|"
  "grade report |data1 subs|sol.c"
  "grade report --q|--quiet|"
  "grade darabol --cgroup-root |data1 subs|sol.c"
  "grade darabol --evaluator s|sol.c subs|"
  "grade --tests data1 ha|harom|darabol"
)
for c in "${cases[@]}"; do
  IFS='|' read -r line want unwanted <<<"$c"
  read -ra words <<<"$line"
  [[ $line == *" " ]] && words+=("")
  got=$(complete_line "${words[@]}")
  for w in $want; do
    grep -qx -- "$w/\?" <<<"$got" || fail "\"$line\" does not offer $w (offers: $(tr '\n' ' ' <<<"$got"))"
  done
  for w in $unwanted; do
    ! grep -qx -- "$w/\?" <<<"$got" || fail "\"$line\" offers $w"
  done
done

# Every long option of grade --help is offered after "--", exactly once.
got=$(complete_line grade darabol --)
for option in $(help_options "$build/grade/grade" | grep -- '^--'); do
  [[ $(grep -cx -- "$option=\?" <<<"$got") == 1 ]] || fail "\"grade darabol --\" does not offer $option once"
done
echo "completion: ${#cases[@]} command lines"
