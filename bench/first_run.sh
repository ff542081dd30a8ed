#!/usr/bin/env bash
# The first run of a new user (figure lines): `make run` in a fresh clone of
# the current commit, build and the default run included, once with 16 jobs
# and once with 2. The packages are taken as installed (make deps finds them).
# Uncommitted changes are not in the clone.
#   first_run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "note: uncommitted changes are not in the clone of $(git rev-parse --short HEAD)" >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for jobs in 16 2; do
    rm -rf "$work/clone"
    git clone --quiet --no-checkout . "$work/clone"
    git -C "$work/clone" checkout --quiet --detach "$commit"
    start=$(date +%s.%N)
    # As from a shell of its own: nothing of the make that runs this script.
    if ! (cd "$work/clone" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u BASE make run JOBS="$jobs") \
        > "$work/run.log" 2>&1; then
        tail -20 "$work/run.log" >&2
        echo "note: make run failed in the clone with $jobs jobs" >&2
        continue
    fi
    end=$(date +%s.%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
    if [ "$jobs" -eq 16 ]; then
        echo "figure: make run from a fresh clone, 16 jobs = $seconds s (budget <= 20)"
    else
        echo "figure: make run from a fresh clone, 2 jobs = $seconds s"
    fi
done
