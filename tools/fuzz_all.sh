#!/usr/bin/env bash
# Fuzzes every target of the fuzz build at once for a chosen time, each on a
# working copy of its seed corpus, with the limits CI uses, and reports per
# target the executions, the coverage reached and any finding.
#
#   tools/fuzz_all.sh [SECONDS] [OUT]
#
# SECONDS defaults to 1800, OUT to fuzz_out/. Run `cmake --workflow --preset
# fuzz` first. Each target writes OUT/<name>.log, grows OUT/corpus/<name>/
# (start from fuzz/corpus/<name>/ too) and leaves crashing, leaking or slow
# inputs as OUT/findings/<name>/crash-*, leak-*, timeout-*, oom-*. A finding
# reproduces with `build/fuzz/fuzz/fuzz_<name> <file>`; minimise it with
# `-minimize_crash=1 -runs=10000 <file>`. Exits non-zero when any target found
# something. ZO_KVO_FUZZ_TARGETS="frame ae_run" picks targets;
# ZO_KVO_FUZZ_JOBS=N runs at most N targets at once (default: all at once),
# each still for SECONDS, so that more targets than jobs take longer.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-1800}"
out="${2:-fuzz_out}"
bin=build/fuzz/fuzz
limits=(-timeout=1 -max_len=4096 -rss_limit_mb=2048)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

targets=()
if [ -n "${ZO_KVO_FUZZ_TARGETS:-}" ]; then
    for name in $ZO_KVO_FUZZ_TARGETS; do targets+=("$bin/fuzz_$name"); done
else
    for t in "$bin"/fuzz_*; do [ -x "$t" ] && targets+=("$t"); done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets under $bin" >&2; exit 2; }

jobs_max="${ZO_KVO_FUZZ_JOBS:-${#targets[@]}}"
[[ "$jobs_max" =~ ^[1-9][0-9]*$ ]] || { echo "ZO_KVO_FUZZ_JOBS must be a positive number" >&2; exit 2; }

mkdir -p "$out"
for target in "${targets[@]}"; do
    # A free slot first: wait for any running target to end.
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n; done
    name="$(basename "$target")"
    name="${name#fuzz_}"
    mkdir -p "$out/corpus/$name" "$out/findings/$name"
    seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
    # -fork keeps a target running past its first finding so that one long
    # run reports them all.
    "$target" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" "${limits[@]}" -print_final_stats=1 \
        -artifact_prefix="$out/findings/$name/" \
        "$out/corpus/$name" "${seeds[@]}" >"$out/$name.log" 2>&1 &
done
wait

found=0
printf '%-16s %14s %8s %8s %9s\n' target executions cov ft findings
for target in "${targets[@]}"; do
    name="$(basename "$target")"
    name="${name#fuzz_}"
    log="$out/$name.log"
    # The fork mode's status lines carry the totals: the last one counts.
    last="$(grep -E '^#[0-9]+' "$log" | tail -n 1)"
    execs="$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")"
    cov="$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$last")"
    ft="$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$last")"
    n="$(find "$out/findings/$name" -type f | wc -l)"
    [ "$n" -gt 0 ] && found=1
    printf '%-16s %14s %8s %8s %9s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$n"
done
for f in "$out"/findings/*/*; do [ -f "$f" ] && echo "finding: $f"; done
exit "$found"
