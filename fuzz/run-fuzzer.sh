#!/bin/sh
# Runs one fuzz target from fresh seeds: run-fuzzer.sh TARGET MAKE_SEEDS KIND DICT.
# PCX_FUZZ_SECONDS (default 60) bounds the run and PCX_FUZZ_WORKERS (default 1)
# sets how many processes fuzz at once. Exits non-zero when the target finds a
# fault; the input that shows it is left as fuzz-KIND/crash-* (or leak-*, oom-*,
# timeout-*) in the current folder. Inputs that reach new code collect in
# fuzz-KIND/corpus and are used again by the next run.
set -eu
target=$1 make_seeds=$2 kind=$3 dict=$4
seconds=${PCX_FUZZ_SECONDS:-60}
workers=${PCX_FUZZ_WORKERS:-1}
work=$PWD/fuzz-$kind
rm -rf "$work/seeds" "$work/tmp"
mkdir -p "$work/seeds" "$work/corpus" "$work/tmp"
# Work files of the targets, and whatever a crashed process leaves of them.
export TMPDIR="$work/tmp"
"$make_seeds" "$kind" "$work/seeds"
parallel=
[ "$workers" -gt 1 ] && parallel=-fork=$workers
# No single allocation of a run may exceed 256 MiB: the inputs stay far smaller.
exec "$target" $parallel -max_total_time="$seconds" -timeout=20 -malloc_limit_mb=256 -dict="$dict" \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" "$work/seeds"
