#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A plan of 12 files run by GNU parallel over SSH to two "hosts" (two logins
# to an sshd this test starts on 127.0.0.1 with keys it makes), first with a
# worker killed in the middle of a file, then again to the end: every file
# converts exactly once, whole, and nothing half written is left. Exits 77 (skipped) when sshd, ssh or parallel is not installed.
#
#   plan_over_ssh.sh KOLMO_CONVERT KOLMO_MAKE_CLIP
set -euo pipefail

convert=$1 make_clip=$2
sshd=/usr/sbin/sshd
for tool in "$sshd" ssh ssh-keygen parallel; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/kolmo-plan-ssh.XXXXXX)
sshd_pid=
cleanup() {
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAILED: $*"; exit 1; }

# Keys, and an sshd of the test's own on a free loopback port.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd  # its privilege separation folder
start_sshd() {
  cat > "$work/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $1
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
MaxStartups 20
CONF
  "$sshd" -D -e -f "$work/sshd_config" 2>> "$work/sshd.log" &
  sshd_pid=$!
}
cat_ssh_config() {
  for host in host1 host2; do
    printf 'Host %s\n  HostName 127.0.0.1\n  Port %s\n  User %s\n  IdentityFile %s\n  IdentitiesOnly yes\n  BatchMode yes\n  StrictHostKeyChecking no\n  UserKnownHostsFile %s\n  LogLevel ERROR\n' \
      "$host" "$1" "$(id -un)" "$work/user_key" "$work/known_hosts"
  done > "$work/ssh_config"
}
reachable=
for try in 1 2 3 4 5; do
  port=$(( 20000 + RANDOM % 30000 ))
  start_sshd "$port"
  cat_ssh_config "$port"
  for wait in $(seq 50); do
    if ssh -F "$work/ssh_config" host1 true 2> /dev/null; then reachable=yes; break; fi
    kill -0 "$sshd_pid" 2> /dev/null || break  # the port was taken: another one
    sleep 0.1
  done
  [ -n "$reachable" ] && break
  kill "$sshd_pid" 2> /dev/null || true
  wait "$sshd_pid" 2> /dev/null || true
  sshd_pid=
done
[ -n "$reachable" ] || { cat "$work/sshd.log"; fail "the test's sshd did not answer"; }

# Twelve clips on the "shared" folder, one long enough to be killed in.
export HOME=$work/home KOLMO_CONFIG_DIR=$work/config XDG_STATE_HOME=$work/state
mkdir -p "$HOME" "$work/in" "$work/out"
"$make_clip" "$work/in/long.mp4" --duration 30 > /dev/null
"$make_clip" "$work/in/clip01.mp4" --duration 1 > /dev/null
for i in $(seq -w 2 11); do cp "$work/in/clip01.mp4" "$work/in/clip$i.mp4"; done

"$convert" --plan --profile 0 --out "$work/out" "$work/in" > "$work/plan.txt"
[ "$(wc -l < "$work/plan.txt")" -eq 12 ] || fail "the plan has not 12 lines: $(cat "$work/plan.txt")"

run_plan() {
  parallel --will-cite --ssh "ssh -F $work/ssh_config" --sshlogin 2/host1,2/host2 --workdir "$work" \
    --env HOME --env KOLMO_CONFIG_DIR --env XDG_STATE_HOME < "$work/plan.txt" > "$work/parallel.log" 2>&1
}

# First round: the worker converting the long file is killed once its output is begun.
run_plan &
parallel_pid=$!
killed=
for wait in $(seq 600); do
  if [ -s "$work/out/long_(new).mp4" ]; then
    for pid in $(pgrep -f -- "$work/in/long.mp4" || true); do
      if [ "$(readlink "/proc/$pid/exe" 2> /dev/null)" = "$(readlink -f "$convert")" ]; then
        kill -KILL "$pid" && killed=$pid
      fi
    done
    [ -n "$killed" ] && break
  fi
  sleep 0.05
done
wait "$parallel_pid" || true  # the killed job fails
[ -n "$killed" ] || fail "no worker was converting the long file"

# Second round: the files done are passed over, the killed one converts.
run_plan || { cat "$work/parallel.log"; fail "the second round failed"; }
passed=$(grep -c 'Passed over .*: converted already' "$work/parallel.log" || true)
[ "$passed" -eq 11 ] || { cat "$work/parallel.log"; fail "$passed files passed over in the second round, not 11"; }

# Exactly one whole output per file, nothing else.
expected=$(cd "$work/in" && for f in *.mp4; do echo "${f%.mp4}_(new).mp4"; done | sort)
actual=$(cd "$work/out" && ls | sort)
[ "$actual" = "$expected" ] || fail "outputs differ: $actual"
for f in "$work"/in/*.mp4; do
  name=$(basename "$f" .mp4)
  want=$("$convert" --info "$f" | sed -n 's/^Duration: //p')
  got=$("$convert" --info "$work/out/${name}_(new).mp4" 2> /dev/null | sed -n 's/^Duration: //p')
  [ "${want:0:8}" = "${got:0:8}" ] || fail "$name: the output lasts '$got', the source '$want'"
done
done_lines=$(grep -c '^done' "$work/out/.kolmo-watch-record")
[ "$done_lines" -eq 12 ] || fail "the record has $done_lines conversions, not 12"
echo "12 files converted once each over two SSH logins, one worker killed"
