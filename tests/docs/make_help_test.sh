#!/usr/bin/env bash
# `make help` lists every target of the Makefile's .PHONY list, each with
# its text, and nothing else: a target added without a "## text" on its line
# fails here, and so does one missing from .PHONY (a file of its name would
# keep it from running).
#   make_help_test.sh, run from the top of the tree.
set -u
help=$(env -u MAKEFLAGS -u MAKELEVEL make -s --no-print-directory help) || { echo "FAIL: make help failed"; exit 1; }
targets=$(sed -n '/^\.PHONY:/,/[^\\]$/p' Makefile | sed 's/^\.PHONY://; s/\\$//' | tr -s ' \t' '\n' | sed '/^$/d')
[ -n "$targets" ] || { echo "FAIL: no .PHONY list in the Makefile"; exit 1; }
missing=0
for t in $targets; do
    printf '%s\n' "$help" | grep -Eq "^  $t +[^ ]" || { echo "FAIL: make help does not list $t"; missing=1; }
done
for t in $(printf '%s\n' "$help" | sed -n 's/^  \([a-z][a-z0-9-]*\) .*/\1/p'); do
    printf '%s\n' "$targets" | grep -qx "$t" || { echo "FAIL: $t is not in .PHONY"; missing=1; }
done
[ $missing -eq 0 ] && echo "ok: make help lists all $(printf '%s\n' "$targets" | wc -l) targets"
exit $missing
