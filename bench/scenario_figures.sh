#!/usr/bin/env bash
# What the scenario runner (boardsim --scenario) costs, as figure lines, on
# the optimised simulator:
#   a one-minute scenario on Pellory (a wait for PC6 at the end of every
#     pass, then the rest of the minute) against the same minute run
#     without it (--until-ms 60000), interleaved round by round: the
#     overhead, the median of the rounds' ratios, and its spread;
#   a suite of 16 scenarios (Pellory's first pass each) with -j 1 and with
#     -j N: the wall time of each and their ratio.
# Wall times from the shell (each run is a whole command), in the same run.
#   scenario_figures.sh [SIMULATOR [IMAGE [JOBS]]]
set -euo pipefail
sim=${1:-build/host-release/tools/boardsim/boardsim}
image=${2:-build/firmware/pellory.elf}
jobs=${3:-4}
rounds=3
for f in "$sim" "$image"; do
    [ -e "$f" ] || { echo "scenario_figures.sh: $f not built (make firmware sim-release)" >&2; exit 1; }
done
work=build/bench/scenario
rm -rf "$work" && mkdir -p "$work/suite"

# The minute: PC6 changes at the end of each pass of about a second.
{
    echo "name: one minute of Pellory"
    echo "steps:"
    for ((s = 1; s < 60; s++)); do
        level=$([ $((s % 2)) -eq 1 ] && echo high || echo low)
        echo "  - wait-pin: {pin: PC6, level: $level, between: [$((s * 1000 - 3))ms, $((s * 1000 + 3))ms]}"
    done
    echo "  - wait-until: 60s"
} > "$work/minute.yaml"
for ((k = 0; k < 16; k++)); do
    cat > "$work/suite/pass-$k.yaml" <<YAML
name: Pellory's first pass, seed $k
board: {seed: $k}
steps:
  - wait-serial: {port: USART1, line: "3", between: [0ms, 2ms], next: true}
  - wait-serial: {port: USART1, line: "C", gap: [499ms, 501ms], next: true}
  - wait-serial: {port: USART1, regex: "^[0-9A-F]$", gap: [499ms, 501ms], next: true}
YAML
done

# seconds COMMAND...: the wall time of one run, which must succeed.
seconds() {
    local start end
    start=$(date +%s.%N)
    if ! "$@" > "$work/last.log" 2>&1; then
        echo "scenario_figures.sh: failed: $*" >&2
        sed 's/^/        /' "$work/last.log" >&2
        return 1
    fi
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

ratios=()
for ((r = 0; r < rounds; r++)); do
    plain=$(seconds "$sim" --until-ms 60000 --serial USART1=none "$image")
    scen=$(seconds "$sim" --scenario "$work/minute.yaml" "$image")
    ratios+=("$(awk -v p="$plain" -v s="$scen" 'BEGIN { printf "%.4f", s / p }')")
done
read -r median low high < <(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }')
pct() { awk -v x="$1" 'BEGIN { printf "%.1f", (x - 1) * 100 }'; }
echo "figure: scenario runner overhead on one minute of Pellory = $(pct "$median") % (budget <= 10 %)"
echo "figure: scenario runner overhead, spread of $rounds rounds = $(pct "$low") to $(pct "$high") %"

one=$(seconds "$sim" --scenario "$work/suite" "$image" -j 1)
many=$(seconds "$sim" --scenario "$work/suite" "$image" -j "$jobs")
echo "figure: suite of 16 scenarios with -j 1 = $one s"
echo "figure: suite of 16 scenarios with -j $jobs = $many s"
echo "figure: suite of 16 scenarios, -j 1 over -j $jobs = $(awk -v a="$one" -v b="$many" 'BEGIN { printf "%.2f", a / b }')"
