#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A plan of 12 files run as Slurm job arrays on a one-node cluster this test
# starts (munge, slurmctld and slurmd on 127.0.0.1, in a folder of its own):
# the plan is submitted twice at once, so two arrays compete for every file,
# and still every file converts exactly once, whole. Exits 77 (skipped) when
# Slurm or munge is not installed.
#
#   plan_on_slurm.sh KOLMO_CONVERT KOLMO_MAKE_CLIP
set -euo pipefail

convert=$1 make_clip=$2
for tool in munged mungekey slurmctld slurmd sbatch squeue sinfo; do
  command -v "$tool" > /dev/null || [ -x "/usr/sbin/$tool" ] || { echo "skipped: $tool is not installed"; exit 77; }
done
PATH=$PATH:/usr/sbin

work=$(mktemp -d /tmp/kolmo-plan-slurm.XXXXXX)
daemons=()
cleanup() {
  for pid in "${daemons[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${daemons[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  tail -n 20 "$work"/*.log 2> /dev/null || true
  exit 1
}

# munge with a key of its own, then the controller and the node.
mungekey -c -k "$work/munge.key"
chmod 600 "$work/munge.key"
munged -F -f --socket="$work/munge.sock" --key-file="$work/munge.key" --log-file="$work/munged.log" \
  --pid-file="$work/munged.pid" --seed-file="$work/munged.seed" 2>> "$work/munged.log" &
daemons+=($!)
port=$(( 20000 + RANDOM % 30000 ))
mkdir -p "$work/state" "$work/spool"
cat > "$work/slurm.conf" <<CONF
ClusterName=kolmotest
SlurmctldHost=$(hostname)(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$(( port + 1 ))
AuthType=auth/munge
AuthInfo=socket=$work/munge.sock
CredType=cred/munge
SlurmUser=$(id -un)
SlurmdUser=root
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
SwitchType=switch/none
NodeName=kolmonode NodeHostname=$(hostname) NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=test Nodes=kolmonode Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
for wait in $(seq 50); do [ -S "$work/munge.sock" ] && break; sleep 0.1; done
slurmctld -D -f "$SLURM_CONF" > "$work/slurmctld.out.log" 2>&1 &
daemons+=($!)
slurmd -D -f "$SLURM_CONF" -N kolmonode > "$work/slurmd.out.log" 2>&1 &
daemons+=($!)
for wait in $(seq 100); do
  [ "$(sinfo -h -o %T 2> /dev/null)" = idle ] && break
  sleep 0.2
done
[ "$(sinfo -h -o %T 2> /dev/null)" = idle ] || fail "the test's Slurm node did not come up"

# Twelve clips, the plan, and two arrays over it at once.
export HOME=$work/home KOLMO_CONFIG_DIR=$work/config XDG_STATE_HOME=$work/kolmo-state
mkdir -p "$HOME" "$work/in" "$work/out"
"$make_clip" "$work/in/clip01.mp4" --duration 1 > /dev/null
for i in $(seq -w 2 12); do cp "$work/in/clip01.mp4" "$work/in/clip$i.mp4"; done
"$convert" --plan --profile 0 --out "$work/out" "$work/in" > "$work/plan.txt"
n=$(wc -l < "$work/plan.txt")
[ "$n" -eq 12 ] || fail "the plan has $n lines, not 12"
for round in a b; do
  sbatch --quiet --array=1-"$n" --chdir="$work" --output="$work/job-$round-%a.log" \
    --wrap 'eval "$(sed -n "${SLURM_ARRAY_TASK_ID}p" plan.txt)"'
done
for wait in $(seq 600); do
  [ -z "$(squeue -h 2> /dev/null)" ] && break
  sleep 0.2
done
[ -z "$(squeue -h)" ] || fail "the arrays did not end"

# Exactly one whole output per file; every task ended well (converted or passed over).
expected=$(cd "$work/in" && for f in *.mp4; do echo "${f%.mp4}_(new).mp4"; done | sort)
actual=$(cd "$work/out" && ls | sort)
[ "$actual" = "$expected" ] || fail "outputs differ: $actual"
for f in "$work"/out/*.mp4; do
  got=$("$convert" --info "$f" 2> /dev/null | sed -n 's/^Duration: //p')
  [ "${got:0:8}" = "00:00:01" ] || fail "$f lasts '$got'"
done
done_lines=$(grep -c '^done' "$work/out/.kolmo-watch-record")
[ "$done_lines" -eq 12 ] || fail "the record has $done_lines conversions, not 12"
failed=$(grep -l 'failed' "$work"/job-*.log || true)
[ -z "$failed" ] || fail "tasks failed: $failed"
echo "12 files converted once each by two competing Slurm job arrays"
