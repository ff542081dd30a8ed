#!/usr/bin/env bash
# The first run of a new user (figure lines): `make run` in a fresh clone of
# the current commit, build and the default run included, once with 16 jobs
# and once with 2 (bench/fresh_clone.sh).
#   first_run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/fresh_clone.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for jobs in 16 2; do
    seconds=$(fresh_clone_seconds "$work" run "$jobs") || continue
    if [ "$jobs" -eq 16 ]; then
        echo "figure: make run from a fresh clone, 16 jobs = $seconds s (budget <= 20)"
    else
        echo "figure: make run from a fresh clone, 2 jobs = $seconds s"
    fi
done
