#!/usr/bin/env bash
# The README's "What you should see" against the run `make run` makes: the
# lines of its first text block must be the first lines the simulator
# prints for Pellory with make's own RUN_ARGS, as written.
#   what_you_see_test.sh BOARDSIM PELLORY, run from the top of the tree.
set -u
sim=$1 pellory=$2
expected=$(awk '/^### What you should see/ { section = 1; next }
                section && /^#/ { exit }
                section && /^```text$/ { block = 1; next }
                block && /^```$/ { exit }
                block { print }' README.md)
[ -n "$expected" ] || { echo "FAIL: README.md has no text block under '### What you should see'"; exit 1; }
args=$(env -u MAKEFLAGS -u MAKELEVEL make -s --no-print-directory \
    --eval 'what-you-see-args: ; @echo $(RUN_ARGS)' what-you-see-args) || { echo "FAIL: cannot read RUN_ARGS"; exit 1; }
[ -n "$args" ] || { echo "FAIL: the Makefile has no RUN_ARGS"; exit 1; }
lines=$(printf '%s\n' "$expected" | wc -l)
# shellcheck disable=SC2086 # RUN_ARGS is a list of options
# Pellory ends its lines with CR LF: a terminal shows the CR as nothing.
actual=$("$sim" $args "$pellory" 2> /dev/null | tr -d '\r' | head -n "$lines")
if [ "$actual" != "$expected" ]; then
    echo "FAIL: make run's first $lines lines are not the README's"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual")
    exit 1
fi
echo "ok: the README's $lines lines, with $args"
