#!/usr/bin/env bash
# How long `make test` takes from a fresh clone of the current commit
# (figure lines, bench/fresh_clone.sh): on every core of this machine, and
# on two (taskset), as CI has them. Slow: two full builds.
#   test_time.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/fresh_clone.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

seconds=$(fresh_clone_seconds "$work" test "$cores") &&
    echo "figure: make test from a fresh clone, $cores cores = $seconds s"
seconds=$(fresh_clone_seconds "$work" test 2 taskset -c 0-1) &&
    echo "figure: make test from a fresh clone, 2 cores = $seconds s (budget <= 900)"
exit 0
