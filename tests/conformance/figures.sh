#!/usr/bin/env bash
# The conformance figure: how many probe lines a runner gets equal to the
# expected value (the architecture's; on QEMU the marked departures count as
# disagreeing), out of every expected line.
#
#   figures.sh IMAGE_DIR qemu
#   figures.sh IMAGE_DIR boardsim BOARDSIM
#
# IMAGE_DIR holds <probe>.elf for every expected/<probe>.txt. Prints each
# probe's count, then
#   figure: conformance lines on RUNNER agreeing with the reference (of M) = N lines [(budget >= M)]
# The simulator's figure has every line as its budget; QEMU's none (its
# marked departures from the architecture cannot agree).
# Exit status 0 (a figure is reported, not judged here), 2 on bad usage or a
# missing image.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: $0 IMAGE_DIR qemu | $0 IMAGE_DIR boardsim BOARDSIM" >&2; exit 2; }
dir=$1; shift
runner=("$@")
agree=0; total=0
for expect in "$here"/expected/*.txt; do
  name=$(basename "$expect" .txt)
  elf=$dir/$name.elf
  [ -r "$elf" ] || { echo "$0: no image $elf" >&2; exit 2; }
  line=$(bash "$here/check.sh" "${runner[@]}" "$expect" "$elf" | tail -1)
  read -r _ n _ m <<< "$line"
  [[ "$n" =~ ^[0-9]+$ && "$m" =~ ^[0-9]+$ ]] || { echo "$0: $name: no count from check.sh" >&2; exit 2; }
  echo "$name on ${runner[0]}: $n of $m"
  agree=$((agree + n)); total=$((total + m))
done
budget=""
[ "${runner[0]}" = boardsim ] && budget=" (budget >= $total)"
echo "figure: conformance lines on ${runner[0]} agreeing with the reference (of $total) = $agree lines$budget"
