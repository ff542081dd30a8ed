#!/usr/bin/env bash
# The Makefile's builds, quiet: the whole log in build/log/NAME.log, and on
# the terminal one line per image or program the build linked this time,
# with the flash it takes for a firmware image:
#   firmware: built pellory.elf (2964 B of flash)
# or, with --summary, one line for the whole build (a tree of test
# programs). When the build fails: its last lines and where the whole log
# is. V=1 in the environment shows the whole log as it goes instead.
#
#   quiet_build.sh [--summary] NAME COMMAND...
#
# Exit status: the build's (2 for a usage error here).
set -uo pipefail

summary=0
if [ "${1:-}" = --summary ]; then summary=1; shift; fi
[ $# -ge 2 ] || { echo "usage: quiet_build.sh [--summary] NAME COMMAND..." >&2; exit 2; }
name=$1
shift
mkdir -p build/log || exit 2
log=build/log/$name.log

if [ "${V:-0}" != 0 ]; then
    "$@" 2>&1 | tee "$log"
    exit "${PIPESTATUS[0]}"
fi

"$@" > "$log" 2>&1
status=$?
# "Linking CXX executable pellory.elf", then the size tool's line for it:
# "text data bss dec hex /path/pellory.elf" (flash: text and the .data image).
awk -v name="$name" -v summary="$summary" -v logfile="$log" '
    /Linking (C|CXX) executable / { linked[++count] = $NF }
    NF == 6 && $1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ && $3 ~ /^[0-9]+$/ && $6 ~ /\.elf$/ {
        file = $6; sub(/.*\//, "", file); flash[file] = $1 + $2
    }
    END {
        if (summary) {
            if (count) printf "%s: built %d programs (log: %s)\n", name, count, logfile
            else printf "%s: up to date (log: %s)\n", name, logfile
            exit
        }
        for (i = 1; i <= count; i++) {
            file = linked[i]; sub(/.*\//, "", file)
            if (file in flash) printf "%s: built %s (%d B of flash)\n", name, linked[i], flash[file]
            else printf "%s: built %s\n", name, linked[i]
        }
    }' "$log"
if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "$name: the build failed (status $status); the whole log: $log (V=1 shows it as it goes)" >&2
fi
exit "$status"
