#!/usr/bin/env bash
# What the simulator's outputs cost while it runs (figure lines), on the
# release simulator:
#  - the peak resident memory of the button demo for 10 simulated minutes
#    with its presses, --trace and --vcd: the outputs streamed, nothing of
#    them kept in memory. The trace goes to /dev/null: every line is made
#    and written, the 8 GB of them spared the disk.
#  - Pellory with --vcd against the same run without, in interleaved rounds
#    (the two in turn, their order swapped every round): the ratio of their
#    host times within each round, its median and its spread.
#   streaming_figures.sh SIM PELLORY BUTTON PRESSES   (ROUNDS=5 in the environment)
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: streaming_figures.sh SIM PELLORY BUTTON PRESSES" >&2; exit 2; }
sim=$1 pellory=$2 button=$3 presses=$4
rounds=${ROUNDS:-5}
out=build/bench/streaming
mkdir -p "$out"

# The host time a run reports with --stats.
host_seconds() { sed -n 's/^boardsim: simulated .* ms, host \([0-9.]*\) s, .*/\1/p' "$1"; }

"$sim" --until-ms 600000 --script "$presses" --trace /dev/null --vcd "$out/button.vcd" --serial USART1=none \
    --stats "$button" > /dev/null 2> "$out/button.err"
peak=$(sed -n 's/^boardsim: peak resident memory \([0-9.]*\) MB$/\1/p' "$out/button.err")
echo "figure: button demo for 600 simulated s with --trace and --vcd: peak resident memory = $peak MB (budget <= 64)"

ratios=()
for round in $(seq "$rounds"); do
    order=(plain vcd)
    [ $((round % 2)) -eq 0 ] && order=(vcd plain)
    declare -A took=()
    for mode in "${order[@]}"; do
        extra=()
        [ "$mode" = vcd ] && extra=(--vcd "$out/pellory.vcd")
        "$sim" --until-ms 10000 --serial USART1=none --stats "${extra[@]}" "$pellory" > /dev/null 2> "$out/pellory.err"
        took[$mode]=$(host_seconds "$out/pellory.err")
    done
    ratios+=("$(awk -v a="${took[vcd]}" -v b="${took[plain]}" 'BEGIN { printf "%.4f", a / b }')")
done
sorted=$(printf '%s\n' "${ratios[@]}" | sort -g)
median=$(echo "$sorted" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "figure: Pellory for 10 simulated s, host time with --vcd of the time without, median of $rounds rounds = $median x"
echo "figure: Pellory for 10 simulated s, host time with --vcd of the time without, lowest of $rounds rounds = $(echo "$sorted" | head -1) x"
echo "figure: Pellory for 10 simulated s, host time with --vcd of the time without, highest of $rounds rounds = $(echo "$sorted" | tail -1) x"
