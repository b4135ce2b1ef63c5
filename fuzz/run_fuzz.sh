#!/usr/bin/env bash
# Runs fuzz targets, at most $FUZZ_JOBS at a time, each over a working copy of its corpus.
# Usage: fuzz/run_fuzz.sh BUILD_DIR target[:seconds] ...   (seconds default: $FUZZ_SECONDS, else 180)
# New corpus entries go to BUILD_DIR/corpus/<target>, crash artifacts to BUILD_DIR/artifacts/<target>/,
# logs to BUILD_DIR/logs/<target>.log. Exit status 1 when any target found something.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
shift
jobs=${FUZZ_JOBS:-2}
default_seconds=${FUZZ_SECONDS:-180}

run_one() {
    local target=${1%%:*} seconds=${1#*:}
    [[ "$seconds" == "$1" ]] && seconds=$default_seconds
    local bin="$build/fuzz/$target" work="$build/corpus/$target" artifacts="$build/artifacts/$target"
    mkdir -p "$work" "$artifacts" "$build/logs"
    cp -n "$root/fuzz/corpus/$target"/* "$work"/ 2>/dev/null || true
    find "$root/fuzz/regressions/$target" -type f ! -name .gitkeep -exec cp -n {} "$work"/ \; 2>/dev/null
    "$bin" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$work" >"$build/logs/$target.log" 2>&1
    echo "$?" >"$build/logs/$target.rc"
}
export -f run_one
export build root default_seconds

printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}

status=0
for spec in "$@"; do
    target=${spec%%:*}
    log="$build/logs/$target.log"
    last=$(grep -E '^#[0-9]+' "$log" | tail -1)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' <<<"$last")
    ft=$(grep -o 'ft: [0-9]*' <<<"$last")
    corp=$(grep -o 'corp: [0-9]*/[0-9a-zA-Z]*' <<<"$last")
    found=$(ls "$build/artifacts/$target" 2>/dev/null | wc -l)
    result=ok
    if [[ "$(cat "$build/logs/$target.rc" 2>/dev/null)" != 0 || $found -gt 0 ]]; then
        result="FOUND SOMETHING ($found artifacts, see $log)"
        status=1
    fi
    printf '%-16s execs %-10s exec/s %-7s %-10s %-10s %-16s %s\n' "$target" "${execs:-?}" "${speed:-?}" \
        "$cov" "$ft" "$corp" "$result"
done
exit $status
