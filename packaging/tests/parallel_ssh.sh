#!/usr/bin/env bash
# grade --sshlogin, run for real: two judge hosts, each an sshd of its own on
# a loopback address (127.0.0.2, 127.0.0.3) and a high port, with a
# throwaway host key, logged into as a user of its own with a throwaway key,
# and the package unpacked in that user's home. grade spreads 12
# submissions with awkward names over both (a name with a blank and one with
# a quote, the same base name in two languages, the same file name in two
# folders); judge2's daemon is stopped by its pid once a few results are
# back. Every submission must come back under its own name with the verdicts
# of a single-machine run, the page must show no host's paths, and a grading
# on a host that is down must name what is missing and fail.
#
# Nothing leaves loopback; the daemons (and the sessions they started) are
# stopped by their pids and the users removed at the end, also on failure.
# The client side reads only the files made here (ssh -F, its own
# known_hosts, HOME in the temporary folder), never the user's own ~/.ssh.
source "$(dirname "$0")/lib.sh"
for tool in sshd ssh ssh-keygen parallel rsync useradd userdel runuser bwrap dpkg-deb python3; do
  command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] ||
    skip "$tool is not installed (Debian's openssh-server, openssh-client, parallel, rsync)"
done
((EUID == 0)) || skip "starting sshd and adding the judge users needs root"
chmod 755 "$tmp"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls "$tmp"/pkg/gradekit_*.deb)

# A port free on both addresses.
port=$(python3 -c '
import socket
for _ in range(50):
    a = socket.socket(); a.bind(("127.0.0.2", 0)); port = a.getsockname()[1]
    b = socket.socket()
    try:
        b.bind(("127.0.0.3", port)); print(port); break
    except OSError:
        pass
    finally:
        a.close(); b.close()
')
[[ -n $port ]] || fail "no port free on both 127.0.0.2 and 127.0.0.3"

client=$tmp/client
mkdir -p "$client/home/.parallel"
touch "$client/home/.parallel/will-cite"
ssh-keygen -q -t ed25519 -N '' -C kit-test-client -f "$client/id"
: >"$client/known_hosts"
cat >"$client/ssh_config" <<EOF
Host *
  Port $port
  IdentityFile $client/id
  IdentitiesOnly yes
  UserKnownHostsFile $client/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ControlMaster no
  ConnectTimeout 10
EOF

# The privilege separation folder that Debian's init scripts make at boot;
# a container without them lacks it, and sshd refuses to start.
[[ -d /run/sshd ]] || install -d -m 755 /run/sshd

sshd_pids=()
users=()
# The processes of a judge user, by pid: the sessions a stopped daemon left.
user_pids() {
  local uid
  uid=$(id -u "$1") || return 0
  awk -v uid="$uid" '$1 == "Uid:" && $2 == uid { split(FILENAME, p, "/"); print p[3] }' /proc/[0-9]*/status 2>/dev/null
}
cleanups+=('for p in "${sshd_pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done')
cleanups+=('for u in "${users[@]}"; do for p in $(user_pids "$u"); do kill -9 "$p" 2>/dev/null; done; done')
cleanups+=('for u in "${users[@]}"; do userdel "$u" 2>/dev/null || { sleep 1; userdel "$u"; }; done')

for n in 1 2; do
  judge=judge$n
  address=127.0.0.$((n + 1))
  user=kitjudge$n-$$
  home=$tmp/$judge/home
  mkdir -p "$home"
  useradd -M -d "$home" -s /bin/bash -p '*' -K UID_MIN=20000 "$user"
  users+=("$user")
  dpkg-deb -x "$deb" "$home/pkg"
  chown -R "$user:" "$home"
  chmod 700 "$home"

  # A judge is an ordinary user, whose boxes need user namespaces.
  if ((n == 1)) && ! runuser -u "$user" -- bwrap --unshare-user --ro-bind / / true 2>/dev/null; then
    skip "bwrap does not run for an ordinary user here (unprivileged user namespaces are off)"
  fi
  ssh-keygen -q -t ed25519 -N '' -C "kit-test-$judge" -f "$tmp/$judge/host_key"
  # The package's bin first on the PATH, as if it were installed.
  echo "environment=\"PATH=$home/pkg/usr/bin:/usr/bin:/bin\" $(cat "$client/id.pub")" \
    >"$tmp/$judge/authorized_keys"
  echo "[$address]:$port $(cut -d' ' -f1,2 "$tmp/$judge/host_key.pub")" >>"$client/known_hosts"
  cat >"$tmp/$judge/sshd_config" <<EOF
ListenAddress $address:$port
HostKey $tmp/$judge/host_key
PidFile $tmp/$judge/sshd.pid
AuthorizedKeysFile $tmp/$judge/authorized_keys
AllowUsers $user
PermitRootLogin no
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitUserEnvironment PATH
AllowTcpForwarding no
X11Forwarding no
MaxStartups 64
MaxSessions 64
LogLevel VERBOSE
EOF
  /usr/sbin/sshd -t -f "$tmp/$judge/sshd_config" || fail "sshd refuses the configuration of $judge"
  /usr/sbin/sshd -D -f "$tmp/$judge/sshd_config" -E "$tmp/$judge/sshd.log" &
  sshd_pids+=($!)
  printf 'Host %s\n  HostName %s\n  User %s\n' "$judge" "$address" "$user" >>"$client/ssh_config.hosts"
done
cat "$client/ssh_config.hosts" "$client/ssh_config" >"$client/ssh_config.all"
mv "$client/ssh_config.all" "$client/ssh_config"

export HOME=$client/home
export PARALLEL_SSH="ssh -F $client/ssh_config"
for judge in judge1 judge2; do
  for _ in $(seq 50); do
    $PARALLEL_SSH "$judge" true 2>/dev/null && continue 2
    sleep 0.2
  done
  cat "$tmp/$judge/sshd.log"
  fail "no ssh login to $judge"
done
for judge in judge1 judge2; do
  [[ $($PARALLEL_SSH "$judge" 'command -v grade') == "$tmp/$judge/home/pkg/usr/bin/grade" ]] ||
    fail "$judge does not run its own unpacked grade"
done

# 12 submissions with the names that a spread grading must keep apart.
work=$tmp/work
subs=$work/submissions
mkdir -p "$subs/alice" "$subs/bob"
ex=$src/examples/darabol
cp "$ex/greedy.c" "$subs/alice/sol.c"
cp "$ex/crash.c" "$subs/bob/sol.c"
cp "$ex/correct.cpp" "$subs/my solution.cpp"
cp "$ex/bottomup.cpp" "$subs/o'neil.cpp"
cp "$ex/correct.cpp" "$ex/correct.py" "$ex/bottomup.cpp" "$ex/greedy.c" "$ex/oneline.c" "$ex/silent.c" \
  "$ex/crash.c" "$subs/"
g++ -O2 -static -o "$subs/erin" "$ex/correct.cpp"
subs_given=("$subs"/*.* "$subs/erin" "$subs/alice/sol.c" "$subs/bob/sol.c")
((${#subs_given[@]} == 12)) || fail "${#subs_given[@]} submissions, not 12"
chmod -R a+rX "$work"

# The coordinating machine has a package of its own, so that any path of a
# judge on the page is one that came back from a host.
dpkg-deb -x "$deb" "$tmp/coordinator"
grade=$tmp/coordinator/usr/bin/grade
logins() { grep -c 'Accepted publickey' "$tmp/$1/sshd.log" || true; }
logins_before=("$(logins judge1)" "$(logins judge2)")
cd "$work"
start=$(date +%s%N)
"$grade" darabol "${subs_given[@]}" --sshlogin 2/judge1,2/judge2 --out spread >"$tmp/spread.log" 2>&1 &
coordinator=$!
cleanups=('kill "$coordinator" 2>/dev/null && wait "$coordinator"' "${cleanups[@]}")
# judge2 goes down once three results are back: a host that dies midway.
for _ in $(seq 1200); do
  returned=$(find spread/.spread -maxdepth 1 -name 'j*.out' 2>/dev/null | wc -l || true)
  ((returned >= 3)) && break
  kill -0 "$coordinator" 2>/dev/null || break
  sleep 0.25
done
(($(logins judge2) > logins_before[1])) || fail "judge2 ran nothing before it was stopped"
kill "${sshd_pids[1]}"
wait "${sshd_pids[1]}" 2>/dev/null || true
rc=0
wait "$coordinator" || rc=$?
two_hosts=$((($(date +%s%N) - start) / 1000000))
((rc == 0)) || { cat "$tmp/spread.log"; fail "grade --sshlogin ended with exit $rc"; }

# The single-machine run as judge1's user with judge1's grade, so that the
# two runs differ only in being spread.
install -d -o "${users[0]}" "$tmp/single"
start=$(date +%s%N)
runuser -u "${users[0]}" -- env HOME="$tmp/judge1/home" PATH="$tmp/judge1/home/pkg/usr/bin:/usr/bin:/bin" \
  grade darabol "${subs_given[@]}" --out "$tmp/single/out" >"$tmp/single.log" 2>&1 ||
  { cat "$tmp/single.log"; fail "the single-machine run failed"; }
one_machine=$((($(date +%s%N) - start) / 1000000))

(($(logins judge1) > logins_before[0])) || fail "grade never logged in to judge1"
left=$(cd "$tmp/judge1/home" && find . -path ./pkg -prune -o ! -type d -print)
[[ -z $left ]] || fail "judge1 keeps $left after its jobs"

# verdicts FOLDER...: "submission test verdict" lines of the results.json files.
verdicts() {
  python3 -c '
import json, sys
for path in sys.argv[1:]:
    for s in json.load(open(path))["submissions"]:
        for t in s["tests"]:
            print(s["name"], t["test"], t["verdict"])
' "${@/%//results.json}" | sort
}
[[ $(verdicts "$tmp/single/out" | wc -l) == 180 ]] ||
  fail "the single-machine run holds $(verdicts "$tmp/single/out" | wc -l) verdicts, not 12 x 15"
diff <(verdicts "$tmp/single/out") <(verdicts spread) >"$tmp/verdicts.diff" ||
  { cat "$tmp/verdicts.diff"; fail "the two-host verdicts differ from the single-machine run"; }
while IFS= read -r name; do
  cmp "$tmp/single/out/$name/DARABOL.ERT" "spread/$name/DARABOL.ERT" || fail "$name: the result tables differ"
done < <(python3 -c 'import json, sys; print("\n".join(json.load(open(sys.argv[1]))["submissions"]))' spread/grade.json)
for path in "$tmp/judge" .parallel/tmp; do
  ! grep -qF "$path" spread/results.html || { grep -F "$path" spread/results.html | head -3; fail "the page shows the path $path"; }
done
echo "parallel-ssh: judge2 stopped after $(logins judge2) logins; $(grep 'per host' "$tmp/spread.log")"
printf 'parallel-ssh: 12 submissions: two hosts %d.%d s (judge2 stopped midway), one machine %d.%d s; verdicts equal\n' \
  $((two_hosts / 1000)) $((two_hosts % 1000 / 100)) $((one_machine / 1000)) $((one_machine % 1000 / 100))

# A grading on the stopped host alone names what did not come back.
rc=0
"$grade" darabol "$subs/my solution.cpp" "$subs/alice/sol.c" --sshlogin 1/judge2 --out down \
  >"$tmp/down.log" 2>&1 || rc=$?
((rc == 113)) || { cat "$tmp/down.log"; fail "a grading on a host that is down ended with exit $rc, not 113"; }
for name in "my solution" "sol"; do
  grep -q "missing: $name" "$tmp/down.log" || { cat "$tmp/down.log"; fail "\"$name\" is not named as missing"; }
done
echo "parallel-ssh: a grading on the stopped host names both submissions as missing"

