#!/usr/bin/env bash
# How long `make test` takes from a fresh clone of the current commit
# (figure lines): on every core of this machine, and on two (taskset), as
# CI has them. The packages are taken as installed. Uncommitted changes are
# not in the clone. Slow: two full builds.
#   test_time.sh
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "note: uncommitted changes are not in the clone of $(git rev-parse --short HEAD)" >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

for n in "$cores" 2; do
    rm -rf "$work/clone"
    git clone --quiet --no-checkout . "$work/clone"
    git -C "$work/clone" checkout --quiet --detach "$commit"
    pin=()
    [ "$n" -lt "$cores" ] && pin=(taskset -c "0-$((n - 1))")
    start=$(date +%s.%N)
    # As from a shell of its own: nothing of the make that runs this script.
    if ! (cd "$work/clone" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL "${pin[@]}" make test JOBS="$n") \
        > "$work/test.log" 2>&1; then
        tail -20 "$work/test.log" >&2
        echo "note: make test failed in the clone on $n cores" >&2
        continue
    fi
    end=$(date +%s.%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }')
    if [ "$n" -eq 2 ]; then
        echo "figure: make test from a fresh clone, 2 cores = $seconds s (budget <= 900)"
    else
        echo "figure: make test from a fresh clone, $n cores = $seconds s"
    fi
done
