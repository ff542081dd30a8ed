#!/usr/bin/env bash
# tools/board/flash.sh against a probe selector that cannot match, so no
# board that happens to be attached is ever programmed: it must exit 1 with
# nothing on standard output and exactly one line on standard error that
# says no probe was found and names the log, with the tool's output in the
# log.
#   no_probe_test.sh SCRIPT MODE FLASHER IMAGE DIR
set -u
script=$1 mode=$2 flasher=$3 image=$4 dir=$5
serial=TAMSEL-NO-SUCH-PROBE-0
rm -rf "$dir" && mkdir -p "$dir"
bash "$script" "$mode" "$image" --flasher "$flasher" --serial "$serial" --log-dir "$dir/log" \
  > "$dir/stdout" 2> "$dir/stderr" < /dev/null
status=$?
what=flash
[ "$mode" = debug ] && what=debug-board
log=$dir/log/$mode.log
bad() { echo "FAIL: $*"; echo "--- stdout"; cat "$dir/stdout"; echo "--- stderr"; cat "$dir/stderr"; exit 1; }
[ $status -eq 1 ] || bad "exit status $status, not 1"
[ ! -s "$dir/stdout" ] || bad "standard output is not empty"
[ "$(wc -l < "$dir/stderr")" -eq 1 ] || bad "not one line on standard error"
line=$(cat "$dir/stderr")
case $line in
  "$what: no ST-Link probe with serial $serial found: "*"(log: $log)") ;;
  *) bad "unexpected message" ;;
esac
[ -s "$log" ] || bad "the tool's output is not in $log"
echo "ok: $line"
