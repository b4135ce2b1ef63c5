#!/usr/bin/env bash
# A manifest run as a Slurm job array on a single-node cluster of this machine, two array tasks with a shard
# each, against one run in one go: the PDFs must be the same bytes, and the reports must cover every job once.
# Starts munged, slurmctld and slurmd of its own (private key, socket, ports, spool and state under a temporary
# folder, as the user who runs it) and stops exactly those when it ends, however it ends.
#   scripts/test_cluster.sh PICTAVO_CONVERT
set -euo pipefail
tool=$(realpath "$1")
for program in munged slurmctld slurmd sbatch convert; do
    command -v "$program" >/dev/null || { echo "test-cluster: $program is missing (scripts/bootstrap installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/pictavo-cluster.XXXXXX)
chmod 700 "$work"
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop_all EXIT
fail() {
    echo "test-cluster: $*"
    for log in "$work"/*.log; do [[ -s $log ]] && { echo "--- $log"; tail -20 "$log"; }; done
    exit 1
}

user=$(id -un)
host=$(hostname -s)
# Ports of our own, clear of a cluster that may run here.
base_port=$((20000 + RANDOM % 20000))

# munge: a key and a socket of our own.
mkdir -p "$work/munge"
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$work/munge/munge.socket" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munge/munge.seed" \
    >"$work/munged.out.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -S $work/munge/munge.socket ]] && break; sleep 0.1; done
[[ -S $work/munge/munge.socket ]] || fail "munged did not start"

mkdir -p "$work/state" "$work/spool"
cpus=$(nproc)
cat >"$work/slurm.conf" <<EOF
ClusterName=pictavo-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$base_port
SlurmdPort=$((base_port + 1))
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$work/slurm.conf

slurmctld -D -i -f "$SLURM_CONF" >"$work/slurmctld.out.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$host" >"$work/slurmd.out.log" 2>&1 &
pids+=($!)
ready=""
for _ in $(seq 100); do
    if sinfo -h -N -o '%T' 2>/dev/null | grep -qE '^(idle|mixed|allocated)'; then ready=1; break; fi
    sleep 0.2
done
[[ -n $ready ]] || fail "the node did not come up ($(sinfo -h -N -o '%T' 2>&1))"

# Eight jobs of pictures made here, written as a manifest with paths relative to its folder.
mkdir -p "$work/data/in" "$work/data/out" "$work/single/out"
manifest=""
for i in $(seq 8); do
    convert -size $((200 + 10 * i))x150 plasma:red-blue -seed "$i" "$work/data/in/p$i.jpg"
    convert -size 60x60 xc:white xc:black "$work/data/in/t$i.tif"
    manifest+="out/j$i.pdf	in/p$i.jpg	in/t$i.tif"$'\n'
done
printf '%s' "$manifest" >"$work/data/jobs.tsv"
cp "$work/data/jobs.tsv" "$work/single/jobs.tsv"
ln -s "$work/data/in" "$work/single/in"
export SOURCE_DATE_EPOCH=1700000000
XDG_CONFIG_HOME=$work/config "$tool" --batch "$work/single/jobs.tsv" --quiet

cat >"$work/shard.sh" <<EOF
#!/bin/sh
exec env XDG_CONFIG_HOME=$work/config SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH "$tool" --batch "$work/data/jobs.tsv" \\
    --shard "\$SLURM_ARRAY_TASK_ID/\$SLURM_ARRAY_TASK_COUNT" --skip-existing --quiet --jobs 1 \\
    --report-json "$work/data/report-\$SLURM_ARRAY_TASK_ID.jsonl"
EOF
chmod +x "$work/shard.sh"
sbatch --wait --array=1-2 --cpus-per-task=1 --output="$work/task-%a.log" --chdir="$work" "$work/shard.sh" \
    >"$work/sbatch.log" 2>&1 || fail "the job array failed ($(cat "$work/sbatch.log"))"

for i in $(seq 8); do
    cmp "$work/single/out/j$i.pdf" "$work/data/out/j$i.pdf" || fail "j$i.pdf differs from the single run"
done
jobs=$(cat "$work/data/report-1.jsonl" "$work/data/report-2.jsonl" |
    python3 -c 'import json,sys; print(" ".join(str(j) for j in sorted(json.loads(l)["job"] for l in sys.stdin)))')
[[ $jobs == "1 2 3 4 5 6 7 8" ]] || fail "the reports hold the jobs $jobs"
tasks=$(cat "$work/data/report-1.jsonl" | python3 -c 'import json,sys; print(" ".join(str(json.loads(l)["job"]) for l in sys.stdin))')
[[ $tasks == "1 3 5 7" ]] || fail "array task 1 ran the jobs $tasks"
echo "test-cluster: two array tasks made the 8 PDFs of one run, byte for byte"
