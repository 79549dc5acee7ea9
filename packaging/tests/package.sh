#!/usr/bin/env bash
# cpack -G DEB: the package declares what grade starts, unpacks with
# dpkg-deb -x, and its grade grades from another folder on the unpacked
# test sets; its man page renders.
source "$(dirname "$0")/lib.sh"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack -G DEB failed"; }
debs=("$tmp"/pkg/gradekit_*.deb)
[[ -f ${debs[0]} ]] || { cat "$tmp/cpack.log"; fail "cpack made no gradekit_*.deb"; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == gradekit ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$("$build/grade/grade" --version | sed -n 's/^grade (gradekit) \([^,]*\).*/\1/p')" ]] ||
  fail "Version: $(field Version) is not grade's"
for dep in bubblewrap gcc g++ python3; do
  tr ',' '\n' <<<"$(field Depends)" | sed 's/^ *//; s/ .*//' | grep -qx -- "$dep" ||
    fail "Depends: $(field Depends) lacks $dep"
done
[[ $(field Suggests) == *default-jdk-headless* ]] || fail "Suggests: $(field Suggests) lacks Java"

# Nothing but the kit's own places.
stray=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' |
  grep -vE '^\./usr/(bin/(grade|darabol|harom|darabol_ert|harom_ert)|share/(gradekit|doc/gradekit)/.+|share/man/man1/grade\.1\.gz|share/bash-completion/completions/grade)$' || true)
[[ -z $stray ]] || fail "the package holds more than the kit: $stray"
dpkg-deb -x "$deb" "$tmp/root"
mkdir "$tmp/elsewhere"
grade_samples "$tmp/root/usr/bin/grade" "$tmp/elsewhere"
if command -v man >/dev/null; then
  MANWIDTH=80 LC_ALL=C man --warnings -l "$tmp/root/usr/share/man/man1/grade.1.gz" 2>"$tmp/man.err" |
    grep -q "grade report" || fail "the packaged man page does not render"
  [[ ! -s $tmp/man.err ]] || { cat "$tmp/man.err"; fail "the packaged man page renders with warnings"; }
fi
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, $(du -sk "$tmp/root" | cut -f1) KiB unpacked"
