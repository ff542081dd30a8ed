#!/usr/bin/env bash
# Runs one conformance probe and compares its semihosting output, line by
# line, with the probe's expectation file.
#
#   check.sh qemu EXPECT ELF             on qemu-system-arm -M mps2-an386
#   check.sh boardsim BOARDSIM EXPECT ELF  on our simulator (--semihosting)
#
# EXPECT holds one line per observation, "name: value". A line starting with
# "! " gives the architecture's value where QEMU 7.2 is known to depart from
# it: on QEMU that line must differ from the value (same name, other value;
# a QEMU that starts to agree shows up as a failure), on the simulator it
# must equal it like every other line. The run must also end through
# SYS_EXIT with ADP_Stopped_ApplicationExit (exit status 0).
#
# Prints every disagreement, then "agree: N of M" (N lines equal to the
# expected value, the architecture's, out of M). Exit status: 0 when every
# line is as required, 1 when not, 2 on bad usage or a missing file.
# CONFORMANCE_TIMEOUT (seconds, default 10) bounds one run;
# CONFORMANCE_UNTIL_MS (default 2000) is the simulator's simulated-time bound.
set -uo pipefail

usage() {
  echo "usage: $0 qemu EXPECT ELF | $0 boardsim BOARDSIM EXPECT ELF" >&2
  exit 2
}
[ $# -ge 1 ] || usage
runner=$1; shift
case $runner in
  qemu) [ $# -eq 2 ] || usage; expect=$1; elf=$2 ;;
  boardsim) [ $# -eq 3 ] || usage; boardsim=$1; expect=$2; elf=$3
            [ -x "$boardsim" ] || { echo "$0: no simulator at $boardsim" >&2; exit 2; } ;;
  *) usage ;;
esac
[ -r "$expect" ] || { echo "$0: cannot read $expect" >&2; exit 2; }
[ -r "$elf" ] || { echo "$0: cannot read $elf" >&2; exit 2; }
timeout_s=${CONFORMANCE_TIMEOUT:-10}

out=$(mktemp)
trap 'rm -f "$out"' EXIT
if [ "$runner" = qemu ]; then
  command -v qemu-system-arm > /dev/null || { echo "$0: qemu-system-arm not found" >&2; exit 2; }
  timeout "$timeout_s" qemu-system-arm -M mps2-an386 -nographic -semihosting \
    -kernel "$elf" < /dev/null > "$out" 2>&1
else
  timeout "$timeout_s" "$boardsim" --semihosting --until-ms "${CONFORMANCE_UNTIL_MS:-2000}" \
    "$elf" < /dev/null > "$out"
fi
status=$?

awk -v runner="$runner" -v status="$status" '
  FILENAME == ARGV[1] { sub(/\r$/, ""); exp_line[++m] = $0; next }
  { sub(/\r$/, ""); got[++n] = $0 }
  END {
    bad = 0; agree = 0
    for (i = 1; i <= m; i++) {
      e = exp_line[i]; departs = substr(e, 1, 2) == "! "
      if (departs) e = substr(e, 3)
      g = (i <= n) ? got[i] : "(no line)"
      if (g == e) agree++
      if (runner == "qemu" && departs) {
        # The same observation, another value.
        en = e; gn = g; sub(/: [^:]*$/, "", en); sub(/: [^:]*$/, "", gn)
        if (g == e || en != gn || g !~ /: [^:]*$/) {
          printf "line %d: QEMU departure not seen: expected another value than \"%s\", got \"%s\"\n", i, e, g
          bad = 1
        }
      } else if (g != e) {
        printf "line %d: expected \"%s\", got \"%s\"\n", i, e, g
        bad = 1
      }
    }
    for (i = m + 1; i <= n; i++) { printf "line %d: unexpected \"%s\"\n", i, got[i]; bad = 1 }
    if (status != 0) { printf "exit status %d (0 expected: SYS_EXIT with ADP_Stopped_ApplicationExit)\n", status; bad = 1 }
    printf "agree: %d of %d\n", agree, m
    exit bad
  }' "$expect" "$out"
