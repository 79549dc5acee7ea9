#!/usr/bin/env bash
# The four programs against their I/O floor.
#
# The kit's programs read and write in 128-byte blocks, so what they cannot
# go below is the cost of those calls, not that of a program that does
# nothing. For each program this traces one run (strace) and hands its opens,
# reads, preads, writes and closes of files, with their flags, sizes and
# offsets, to bench_floor, which makes the same calls and computes nothing.
# The calls the program makes besides those (the stats of a name, the fstat
# and fcntl of an open that no first fetch answers, and the directory
# listings of a name matched without regard to case) count as the program's
# own cost. bench_alternate then times the program and its floor in
# turn, one run of each per round, every run in a directory without the
# files the program writes; the figure is the ratio of the medians,
# program / floor. The aim is at most 1.2 for each.
#
#   darabol      1000 pieces
#   harom        a triangle of side 24
#   darabol_ert  15 tests of 1000 pieces, each contestant output the reference
#   harom_ert    15 tests of side 24, each contestant output the reference
#
# Usage: bench/floor.sh [build-dir [programs-build-dir]]
# Without an argument the build is made under the source tree. The four
# programs come from programs-build-dir when it is given (the build of an
# earlier commit, say), the floor and the timer always from build-dir.
# ROUNDS (default 300) sets the rounds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
rounds=${ROUNDS:-300}
bash "$root/scripts/deps.sh" strace

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DKIT_STATIC=ON -DKIT_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target darabol harom darabol_ert harom_ert bench_floor bench_alternate \
  -j"$(nproc)" >/dev/null
build=$(cd "$build" && pwd)
floor=$build/bench/bench_floor
alternate=$build/bench/bench_alternate
if [ -n "${2:-}" ]; then
  cmake --build "$2" --target darabol harom darabol_ert harom_ert -j"$(nproc)" >/dev/null
  build=$(cd "$2" && pwd)
fi

scratch=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
cd "$scratch"

# The programs and the floor are timed from copies made here one after
# another: how the kernel holds a binary in its page cache moves the start
# of a run by about 100 us, 3% of an evaluator's run (a copy of a linked
# binary, held in larger pieces, starts that much sooner), so every binary
# timed is written the same way at the same time.
mkdir bin
cp "$floor" bin/bench_floor
floor=$scratch/bin/bench_floor
for program in darabol harom darabol_ert harom_ert; do cp "$build/$program/$program" bin/; done

# Fixed inputs, the same under any awk (a Park-Miller generator rather than
# awk's own rand), with CR LF line ends as the contest data has them.
pieces() {  # seed
  awk -v seed="$1" 'function next_random(bound) { seed = seed * 16807 % 2147483647; return seed % bound }
    BEGIN { printf "1000\r\n"
            for (i = 1; i <= 1000; i++) printf "%d%s", next_random(65536), (i % 20 ? " " : "\r\n") }'
}
triangle() {  # seed
  awk -v seed="$1" 'function next_random(bound) { seed = seed * 16807 % 2147483647; return seed % bound }
    BEGIN { printf "24\r\n"
            for (r = 1; r <= 24; r++) {
              for (c = 1; c <= r; c++) printf "%s%d", (c > 1 ? " " : ""), next_random(256)
              printf "\r\n"
            } }'
}

# One directory per program. An evaluator's holds a base directory with 15
# test inputs and references (each what the solution writes), the same
# outputs as the contestant's, and stopwatch records of 1.0 s, status 0.
tests=123456789abcdef
for task in darabol harom; do
  mkdir -p "$task" "${task}_ert/base"
  if [ $task = darabol ]; then make_input=pieces; else make_input=triangle; fi
  $make_input 1 >"$task/$task.be"
  prefix=$(tr a-z A-Z <<<"$task")
  for i in $(seq 1 15); do
    c=${tests:i-1:1}
    $make_input $((i + 1)) >"$task/$task.be.$c"
    (cd "$task" && cp "$task.be.$c" "$task.be" && "$build/$task/$task")
    [ -s "$task/$task.ki" ] || { echo "floor: fatal: $task wrote no answer for test $c" >&2; exit 1; }
    cp "$task/$task.be" "${task}_ert/base/$prefix$c.BE"
    cp "$task/$task.ki" "${task}_ert/base/$prefix$c.KI"
    cp "$task/$task.ki" "${task}_ert/$prefix$c.KI"
    printf '\012\000\000\000\000\000\000\000' >"${task}_ert/$prefix$c.STP"
    rm "$task/$task.be.$c"
  done
  $make_input 1 >"$task/$task.be"
  rm -f "$task/$task.ki"
done

# The steps of bench_floor from a trace in which read, pread64, write and
# close show their arguments as numbers. Directories opened to match a name
# are left out with their reads and closes; runs of equal reads or writes
# become one step, and so do runs of preads of one size each starting where
# the one before ended.
steps_of() {  # trace
  awk '
    function flush() {
      if (run != "") print run "*" count (run ~ /^p/ ? "@" run_offset : "")
      run = ""
    }
    function number(text) { return text ~ /^0x/ ? strtonum_(text) : text + 0 }
    function strtonum_(hex,   i, value) {
      value = 0
      for (i = 3; i <= length(hex); i++) value = value * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
      return value
    }
    /^openat\(/ {
      result = $0; sub(/.*\) += /, "", result); result += 0  # "= -1 ENOENT (...)" fails
      if (result < 0 || $0 ~ /O_DIRECTORY/) next
      path = $0; sub(/^openat\(AT_FDCWD, "/, "", path); sub(/", .*/, "", path)
      mode = "r"
      if ($0 ~ /O_RDWR/) mode = "r+"; else if ($0 ~ /O_WRONLY/) mode = "w"
      flush(); print "o" result "=" mode ":" path; open[result] = 1; next
    }
    /^pread64\(/ {
      line = $0; sub(/^pread64\(/, "", line); split(line, part, /[,)] */)
      fd = number(part[1]); size = number(part[3]); offset = number(part[4])
      result = $0; sub(/.*\) += /, "", result); result = number(result)
      if (fd > 2 && !(fd in open)) next
      # A run goes on while each pread starts where the one before ended.
      if (run != "" && fd == run_fd && size == run_size && offset == run_next) {
        count++; run_next = offset + result; next
      }
      flush(); run = "p" fd "=" size; run_fd = fd; run_size = size; run_offset = offset
      run_next = offset + result; count = 1; next
    }
    /^(read|write)\(/ {
      line = $0; kind = substr(line, 1, 1)
      sub(/^[a-z]+\(/, "", line); split(line, part, /[,)] */)
      fd = number(part[1]); size = number(part[3])
      if (fd > 2 && !(fd in open)) next
      step = kind fd "=" size
      if (step == run) { count++; next }
      flush(); run = step; count = 1; next
    }
    /^close\(/ {
      line = $0; sub(/^close\(/, "", line); sub(/\).*/, "", line)
      fd = number(line)
      if (!(fd in open)) next
      flush(); print "c" fd; delete open[fd]; next
    }
    END { flush() }' "$1"
}

echo "Programs of $build ($rounds rounds, medians)"
printf '  %-12s %10s %10s %7s\n' program us floor_us ratio
for program in darabol harom darabol_ert harom_ert; do
  task=${program%_ert}
  prefix=$(tr a-z A-Z <<<"$task")
  if [ "$program" = "$task" ]; then
    arguments=()
    written="$task.ki"
  else
    arguments=(base 15 100)
    written="$prefix.ERT"
    for i in $(seq 1 15); do written="$written,$prefix${tests:i-1:1}.IDO"; done
  fi
  cd "$scratch/$program"
  rm -f ${written//,/ }
  strace -o "$scratch/$program.trace" -e trace=openat,read,pread64,write,close \
    -e raw=read,pread64,write,close \
    "$scratch/bin/$program" "${arguments[@]}" >/dev/null
  mapfile -t steps < <(steps_of "$scratch/$program.trace")
  rm -f ${written//,/ }
  "$floor" "${steps[@]}" >/dev/null
  "$alternate" "$rounds" 20 "$written" \
    -- "$program" "$scratch/bin/$program" "${arguments[@]}" \
    -- floor "$floor" "${steps[@]}" >"$scratch/$program.times"
  awk -v program="$program" '{ median[$1] = $2 }
    END { printf "  %-12s %10.1f %10.1f %7.2f\n", program, median[program], median["floor"],
                 median[program] / median["floor"] }' "$scratch/$program.times"
done
