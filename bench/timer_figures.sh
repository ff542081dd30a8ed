#!/usr/bin/env bash
# What the timers cost the simulator (optimised build), as figure lines:
#   - a firmware that never touches a timer (Pellory's main loop, simulated
#     cycles per host second from its first serial byte on) on this tree's
#     simulator against the revision before the timers were modelled (the
#     parent of the commit that added src/models/timer.cpp; BASE=<revision>
#     for another), built by base_sim.sh;
#   - host seconds for one simulated second of a 20 kHz PWM on PA6
#     (bench/image/pwm.cpp), unwatched and watched (--vcd), against its twin
#     with the timer stopped.
# Runs interleave within each round (each runner once a round), ratios are
# taken within their round, reported as the median with the lowest and
# highest; host times as boardsim measures them inside the run (--stats).
#   timer_figures.sh [SIMULATOR [IMAGE_DIR]]
# ROUNDS (default 5). Exit status 0; 1 an image or simulator is missing or
# the base did not build; 2 usage.
set -euo pipefail
sim=${1:-build/host-release/tools/boardsim/boardsim}
dir=${2:-build/firmware/bench/image}
pellory=${PELLORY_ELF:-build/firmware/pellory.elf}
rounds=${ROUNDS:-5}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "usage: [ROUNDS=N] [BASE=REV] timer_figures.sh [SIMULATOR [IMAGE_DIR]]" >&2; exit 2; }
for f in "$sim" "$dir"/pwm_on.elf "$dir"/pwm_off.elf "$pellory"; do
    [ -e "$f" ] || { echo "timer_figures.sh: $f not built (make firmware sim-release)" >&2; exit 1; }
done
base_rev=${BASE:-}
if [ -z "$base_rev" ]; then
    added=$(git log --format=%H --diff-filter=A -1 -- tools/boardsim/src/models/timer.cpp)
    [ -n "$added" ] || { echo "timer_figures.sh: no commit adds src/models/timer.cpp: give BASE" >&2; exit 1; }
    base_rev="$added^"
fi
base=$(JOBS=${JOBS:-4} bash bench/base_sim.sh "$base_rev" build/bench-base) || exit 1
base_name=$(git rev-parse --short "$base_rev^{commit}")

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
samples=$out/samples
: > "$samples"

# The rounds' helpers: host_s, ratio, stat and figure.
source "$(dirname "$0")/round_stats.sh"
# loop_rate SIMULATOR: Pellory's main loop speed, M cycles per host second.
loop_rate() {
    "$1" --until-ms 3000 --stats --serial USART1=none "$pellory" 2>&1 > /dev/null |
        sed -n 's/.*speed \([0-9.]*\) M cycles\/s from the first serial byte on.*/\1/p'
}

for ((round = 0; round < rounds; round++)); do
    echo "round $((round + 1)) of $rounds" >&2
    this=$(loop_rate "$sim") before=$(loop_rate "$base")
    [ -n "$this" ] && [ -n "$before" ] && echo "untouched $(ratio "$this" "$before")" >> "$samples"
    off=$(host_s pwm_done "$dir"/pwm_off.elf)
    on=$(host_s pwm_done "$dir"/pwm_on.elf)
    watched=$(host_s pwm_done "$dir"/pwm_on.elf --vcd "$out/pwm.vcd")
    grep -q '^#' "$out/pwm.vcd" || { echo "timer_figures.sh: the VCD has no edges" >&2; exit 1; }
    echo "off $off" >> "$samples"
    echo "on $(ratio "$on" "$off")" >> "$samples"
    echo "watched $(ratio "$watched" "$off")" >> "$samples"
    echo "watched-s $watched" >> "$samples"
done

figure "timers: a firmware without timers, this tree over the revision before ($base_name)" x untouched ">= 0.97"
figure "timers: host time of one simulated second, timer stopped" s off
figure "timers: 20 kHz PWM on an unwatched pin over the timer stopped" x on
figure "timers: 20 kHz PWM watched (--vcd) over the timer stopped" x watched
figure "timers: host time of one simulated second of a watched 20 kHz PWM" s watched-s
