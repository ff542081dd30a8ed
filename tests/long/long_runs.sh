#!/usr/bin/env bash
# Long runs of Pellory on the release simulator (make soak; too long for make
# test, and the sanitizer build's shadow memory would blur the memory figure):
#   memory   the peak resident memory after 60 simulated seconds is within
#            1.2 times the peak after 5 (--stats): nothing grows with time
#   20 min   a run of 20 simulated minutes (past the 1054 s where the
#            engine's full code buffer once crashed the simulator) ends with
#            status 0, its VCD written to the end and its statistics printed
#   long_runs.sh SIMULATOR PELLORY.elf
# Ends with "N passed, N failed"; exit status 0 when every check holds, 1
# when one fails, 2 usage.
set -uo pipefail
if [ $# -ne 2 ] || [ ! -x "$1" ] || [ ! -f "$2" ]; then
    echo "usage: long_runs.sh SIMULATOR PELLORY.elf" >&2
    exit 2
fi
sim=$1 image=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
passed=0 failed=0
check() {  # name condition-status detail
    if [ "$2" -eq 0 ]; then
        echo "ok: $1 ($3)"; passed=$((passed + 1))
    else
        echo "FAILED: $1 ($3)"; failed=$((failed + 1))
    fi
}
peak() { sed -n 's/^boardsim: peak resident memory \([0-9.]*\) MB$/\1/p' "$1"; }

for ms in 5000 60000; do
    "$sim" --until-ms "$ms" --stats --serial USART1=none "$image" > /dev/null 2> "$out/$ms.err"
    echo "status $?" >> "$out/$ms.err"
done
short=$(peak "$out/5000.err") long=$(peak "$out/60000.err")
if [ -n "$short" ] && [ -n "$long" ]; then
    awk -v s="$short" -v l="$long" 'BEGIN { exit !(l <= 1.2 * s) }'
    check "memory: peak after 60 s within 1.2 times the peak after 5 s" $? "$long MB against $short MB"
else
    check "memory: both runs print their peak" 1 "$(tail -n 3 "$out/5000.err" "$out/60000.err" | tr '\n' ' ')"
fi

"$sim" --until-ms 1200000 --stats --serial USART1=none --pins PC6,PC13 --vcd "$out/long.vcd" "$image" \
    > /dev/null 2> "$out/long.err"
status=$?
check "20 min: status 0" "$status" "status $status"
# The VCD's last time stamp: 1200 s in its nanosecond steps, or near it.
last=$(grep '^#' "$out/long.vcd" 2> /dev/null | tail -n 1 | tr -d '#')
[ -n "$last" ] && [ "$last" -ge 1199000000000 ] 2> /dev/null
check "20 min: the VCD runs to the end" $? "last time stamp ${last:-none}"
grep -q '^boardsim: simulated 1200000.000 ms' "$out/long.err"
check "20 min: the statistics are printed" $? "$(grep -E 'peak|flushes' "$out/long.err" | tr '\n' ' ')"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
