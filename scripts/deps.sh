#!/usr/bin/env bash
# Installs the Debian packages of the named groups of scripts/dependencies.txt
# (or single packages of it) that are not installed yet:
#   bash scripts/deps.sh build run test
# As root it uses apt-get; otherwise it says what to run and fails.
set -euo pipefail
list=$(dirname "$0")/dependencies.txt
wanted=()
for word in "$@"; do
  group=$(awk -v group="$word" -F': *' '$1 == group { print $2 }' "$list")
  if [[ -n $group ]]; then
    read -ra packages <<<"$group"
    wanted+=("${packages[@]}")
  elif sed -n 's/^[a-z-]*://p' "$list" | tr ' ' '\n' | grep -qxF -- "$word"; then
    wanted+=("$word")
  else
    echo "deps: fatal: $word is neither a group nor a package of $list" >&2
    exit 1
  fi
done
missing=()
for p in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
((${#missing[@]})) || exit 0
if [[ $(id -u) -ne 0 ]]; then
  echo "deps: fatal: missing Debian packages; install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "deps: installing ${missing[*]}"
# A package's daemon (openssh-server's sshd) must not start, and listen
# beyond loopback, because the tests need its program: invoke-rc.d asks
# policy-rc.d, and 101 means "do not start".
if [[ ! -e /usr/sbin/policy-rc.d ]]; then
  printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
  trap 'rm -f /usr/sbin/policy-rc.d' EXIT
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
