#!/usr/bin/env bash
# How long `make test` takes from a fresh clone of the current commit
# (figure lines, bench/fresh_clone.sh): on every core of this machine, and
# on two (taskset), as CI has them; TEST_TIME_CORES="4 2" in the environment
# names other counts (a shared machine). Slow: a full build for each.
#   test_time.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/fresh_clone.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

for n in ${TEST_TIME_CORES:-$cores 2}; do
    pin=()
    [ "$n" -lt "$cores" ] && pin=(taskset -c "0-$((n - 1))")
    seconds=$(fresh_clone_seconds "$work" test "$n" "${pin[@]}") || continue
    if [ "$n" -eq 2 ]; then
        echo "figure: make test from a fresh clone, 2 cores = $seconds s (budget <= 900)"
    else
        echo "figure: make test from a fresh clone, $n cores = $seconds s"
    fi
done
