#!/usr/bin/env bash
# The README's GNU parallel command, run for real: two judge hosts, each an
# sshd of its own on a loopback address (127.0.0.2, 127.0.0.3) and a high
# port, with a throwaway host key, logged into as a user of its own with a
# throwaway key, and the package unpacked in that user's home. parallel
# spreads 12 submissions over both; every verdict and result table must
# equal a single-machine run of the same submissions, and grade report
# merges the returned folders.
#
# Nothing leaves loopback; the daemons are stopped by their pids and the
# users removed at the end, also on failure. The client side reads only the
# files made here (ssh -F, its own known_hosts, HOME in the temporary folder),
# never the user's own ~/.ssh.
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
cleanups+=('for p in "${sshd_pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done')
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

# 12 submissions: the darabol samples, four more under other names, and
# the correct one as a prebuilt executable.
work=$tmp/work
mkdir -p "$work/submissions"
cp "$src"/examples/darabol/*.c* "$work/submissions/"
cp "$src/examples/darabol/correct.cpp" "$work/submissions/alice.cpp"
cp "$src/examples/darabol/greedy.c" "$work/submissions/bob.c"
cp "$src/examples/darabol/crash.c" "$work/submissions/carol.c"
cp "$src/examples/darabol/bottomup.cpp" "$work/submissions/dave.cpp"
g++ -O2 -static -o "$work/submissions/erin" "$src/examples/darabol/correct.cpp"
count=$(ls "$work/submissions" | wc -l)
((count == 12)) || fail "$count submissions, not 12"
chmod -R a+rX "$work"

logins() { grep -c 'Accepted publickey' "$tmp/$1/sshd.log" || true; }
logins_before=("$(logins judge1)" "$(logins judge2)")
cd "$work"
start=$(date +%s%N)
parallel --sshlogin 2/judge1,2/judge2 --workdir ... --transferfile {} --return {/.}.out --cleanup \
  grade darabol {} --out {/.}.out ::: submissions/* >"$tmp/parallel.log" 2>&1 ||
  { cat "$tmp/parallel.log"; fail "parallel over ssh failed"; }
two_hosts=$((($(date +%s%N) - start) / 1000000))

# The single-machine run as judge1's user with judge1's grade, so that the
# two runs differ only in being spread.
install -d -o "${users[0]}" "$tmp/single"
start=$(date +%s%N)
runuser -u "${users[0]}" -- env HOME="$tmp/judge1/home" PATH="$tmp/judge1/home/pkg/usr/bin:/usr/bin:/bin" \
  grade darabol submissions/* --out "$tmp/single" >"$tmp/single.log" 2>&1 ||
  { cat "$tmp/single.log"; fail "the single-machine run failed"; }
one_machine=$((($(date +%s%N) - start) / 1000000))

# Both judges ran some, and cleaned up after themselves.
for n in 1 2; do
  (($(logins judge$n) > logins_before[n - 1])) || fail "parallel never logged in to judge$n"
  left=$(cd "$tmp/judge$n/home" && find . -path ./pkg -prune -o ! -type d -print)
  [[ -z $left ]] || fail "judge$n keeps $left after --cleanup"
done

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
returned=(*.out)
((${#returned[@]} == 12)) || fail "${#returned[@]} result folders came back, not 12"
diff <(verdicts "$tmp/single") <(verdicts "${returned[@]}") >"$tmp/verdicts.diff" ||
  { cat "$tmp/verdicts.diff"; fail "the two-host verdicts differ from the single-machine run"; }
for r in "${returned[@]}"; do
  name=${r%.out}
  cmp "$tmp/single/$name/DARABOL.ERT" "$r/$name/DARABOL.ERT" || fail "$name: the result tables differ"
done
[[ $(verdicts "$tmp/single" | wc -l) == 180 ]] ||
  fail "the single-machine run holds $(verdicts "$tmp/single" | wc -l) verdicts, not 12 x 15"
slowest=$(python3 -c '
import json, sys
subs = json.load(open(sys.argv[1]))["submissions"]
s = max(subs, key=lambda s: sum(t["wall_ms"] for t in s["tests"]))
print(s["name"], sum(t["wall_ms"] for t in s["tests"]) // 100 / 10, "s")
' "$tmp/single/results.json")
echo "parallel-ssh: the longest submission on its own: $slowest"
printf 'parallel-ssh: 12 submissions: two hosts %d.%d s, one machine %d.%d s; verdicts equal\n' \
  $((two_hosts / 1000)) $((two_hosts % 1000 / 100)) $((one_machine / 1000)) $((one_machine % 1000 / 100))

# The merge, with the package's grade.
rc=0
"$tmp/judge1/home/pkg/usr/bin/grade" report "${returned[@]}" --out merged >"$tmp/report.log" 2>&1 || rc=$?
if ((rc == 100)) && grep -q 'unknown task "report"' "$tmp/report.log"; then
  skip "this grade has no grade report yet; everything before the merge passed"
fi
((rc == 0)) || { cat "$tmp/report.log"; fail "grade report failed with exit $rc"; }
diff <(verdicts "$tmp/single") <(verdicts merged) >"$tmp/merged.diff" ||
  { cat "$tmp/merged.diff"; fail "the merged verdicts differ from the single-machine run"; }
echo "parallel-ssh: grade report merged the 12 folders into the single-machine verdicts"
