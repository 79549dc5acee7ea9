#!/usr/bin/env bash
# What a box costs, against the kernel's namespaces alone, timed in turn
# (bench_alternate: one run of each per round, so that the machine's load
# falls on every command alike):
#
# 1. Per test: grade grading a no-op static submission on 15 tests at
#    --jobs 1, against a loop of 15 runs of the same program under
#    `unshare -m -p -f -i -u -n --mount-proc`. The grading includes
#    everything of a real one (the boxes, the records, the evaluator, the
#    tables); its time is divided by 15. Goal: at most 1.3x.
# 2. Scaling: 15 honest harom programs (the kit's solution, which reads the
#    kit's CRLF files as they are: --strict-line-ends) on 15 tests at
#    --jobs 1, 4, 8 and 15, each as a speed-up over --jobs 1, against the
#    speed-up of as many parallel loops running the same 225 runs under
#    unshare. Goal: at 8 and 15 slots at least 0.9 of theirs.
#
# Usage: bench/grade.sh [grade-build-dir [rounds]]
# The timing tool and the no-op program are built under the source tree;
# grade and harom come from grade-build-dir (default: the same build), so a
# build of an older tree can be measured with the same script. Needs root
# (unshare's namespaces, grade's control groups).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tools=$root/build-bench-grade
build=${1:-$tools}
rounds=${2:-5}

if [ ! -f "$tools/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$tools" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$tools" --target bench_noop bench_alternate -j6 >/dev/null
if [ "$build" = "$tools" ]; then
  cmake --build "$tools" --target grade harom harom_ert -j6 >/dev/null
fi

grade=$build/grade/grade
harom=$build/harom/harom
noop=$tools/bench/bench_noop
alternate=$tools/bench/bench_alternate
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
chars=123456789abcdef

# 1. The per-test cost -------------------------------------------------------
mkdir "$scratch/noop-tests"
for i in $(seq 1 15); do
  printf '1\r\n0\r\n' >"$scratch/noop-tests/HAROM${chars:i-1:1}.BE"
  printf '0\r\n' >"$scratch/noop-tests/HAROM${chars:i-1:1}.KI"
done
# Each grading writes a folder of its own (the shell's pid names it), so that
# what is timed is the grading, not the removal of the last one's folder.
cat >"$scratch/grade-noop.sh" <<EOF
exec "$grade" harom "$noop" --tests "$scratch/noop-tests" --out "$scratch/noop-out-\$\$" --jobs 1 \
  --no-check-tests --quiet
EOF
cat >"$scratch/unshare-noop.sh" <<EOF
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
  unshare -m -p -f -i -u -n --mount-proc "$noop"
done
EOF
"$grade" harom "$noop" --tests "$scratch/noop-tests" --out "$scratch/noop-out" --jobs 1 \
  --no-check-tests --quiet >/dev/null 2>&1
[ "$(grep -c 'no output' "$scratch/noop-out/results.csv")" = 15 ] ||
  { echo "bench: the no-op submission was not graded on 15 tests" >&2; exit 1; }

"$alternate" $((rounds * 6)) 3 - \
  -- grade /bin/sh "$scratch/grade-noop.sh" \
  -- unshare /bin/sh "$scratch/unshare-noop.sh" >"$scratch/cost.times"

# 2. Scaling ----------------------------------------------------------------
mkdir "$scratch/tests" "$scratch/subs"
cp "$root"/data/harom/HAROM*.BE "$root"/data/harom/HAROM*.KI "$scratch/tests/"
for s in $(seq -w 1 15); do cp "$harom" "$scratch/subs/h$s"; done
# A folder per loop and test: the loops write harom.ki side by side.
for l in $(seq 0 14); do
  for t in $(seq 1 15); do
    d=$scratch/loops/$l/$t
    mkdir -p "$d"
    cp "$scratch/tests/HAROM${chars:t-1:1}.BE" "$d/harom.be"
  done
done
cat >"$scratch/unshare-loops.sh" <<EOF
# J loops share the 225 runs: loop l runs l, l+J, l+2J, ...
jobs=\$1
for l in \$(seq 0 \$((jobs - 1))); do
  (
    k=\$l
    while [ \$k -lt 225 ]; do
      cd "$scratch/loops/\$l/\$((k % 15 + 1))"
      unshare -m -p -f -i -u -n --mount-proc "$harom"
      k=\$((k + jobs))
    done
  ) &
done
wait
EOF
cat >"$scratch/grade-jobs.sh" <<EOF
exec "$grade" harom "$scratch"/subs/h* --tests "$scratch/tests" --out "$scratch/out-\$1-\$\$" \
  --jobs "\$1" --no-check-tests --strict-line-ends --quiet
EOF
"$grade" harom "$scratch"/subs/h* --tests "$scratch/tests" --out "$scratch/out-15" --jobs 15 \
  --no-check-tests --strict-line-ends --quiet >/dev/null 2>&1
accepted=$(grep -c ',accepted,' "$scratch/out-15/results.csv" || true)
[ "$accepted" = 225 ] ||
  { echo "bench: the kit's solution was accepted on $accepted of 225 runs" >&2; exit 1; }

commands=()
for j in 1 4 8 15; do
  commands+=(-- "grade-$j" /bin/sh "$scratch/grade-jobs.sh" "$j" -- "unshare-$j" /bin/sh "$scratch/unshare-loops.sh" "$j")
done
"$alternate" "$rounds" 1 - "${commands[@]}" >"$scratch/scaling.times"

# The figures ----------------------------------------------------------------
echo "grade: $grade"
echo "load: $(uptime | sed 's/.*load average: //')   cores: $(nproc)   rounds: $rounds"
awk '{ median[$1] = $2 }
     END {
       g = median["grade"] / 15; u = median["unshare"] / 15
       printf "per test, a no-op on 15 tests at --jobs 1:\n"
       printf "  grade %.2f ms   unshare %.2f ms   ratio %.2f (goal <= 1.3)\n", g / 1e3, u / 1e3, g / u
     }' "$scratch/cost.times"
awk '{ median[$1] = $2 }
     END {
       printf "15 harom programs x 15 tests (speed-up over one slot):\n"
       printf "  %5s %10s %10s %10s %8s\n", "jobs", "grade s", "grade x", "unshare x", "ratio"
       split("1 4 8 15", js, " ")
       for (i = 1; i <= 4; ++i) {
         j = js[i]
         gx = median["grade-1"] / median["grade-" j]; ux = median["unshare-1"] / median["unshare-" j]
         printf "  %5d %10.2f %10.2f %10.2f %8.2f\n", j, median["grade-" j] / 1e6, gx, ux, gx / ux
       }
       printf "  (goal at 8 and 15: ratio >= 0.9)\n"
     }' "$scratch/scaling.times"
