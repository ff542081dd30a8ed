#!/usr/bin/env bash
# What the ADC costs the simulator (optimised build), as figure lines: host
# seconds for one simulated second of ADC1 converting PA0 continuously at
# 1.4 million conversions a second (bench/image/adc.cpp), its results moved
# by DMA2 or read by a polling loop, against its twin with the ADC never
# started. Runs interleave within each round (each image once a round),
# ratios are taken within their round, reported as the median with the
# lowest and highest; host times as boardsim measures them inside the run
# (--stats).
#   analog_figures.sh [SIMULATOR [IMAGE_DIR]]
# ROUNDS (default 5). Exit status 0; 1 an image or the simulator is missing
# or a run failed; 2 usage.
set -euo pipefail
sim=${1:-build/host-release/tools/boardsim/boardsim}
dir=${2:-build/firmware/bench/image}
rounds=${ROUNDS:-5}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "usage: [ROUNDS=N] analog_figures.sh [SIMULATOR [IMAGE_DIR]]" >&2; exit 2; }
for f in "$sim" "$dir"/adc_off.elf "$dir"/adc_dma.elf "$dir"/adc_poll.elf; do
    [ -e "$f" ] || { echo "analog_figures.sh: $f not built (make firmware sim-release)" >&2; exit 1; }
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
samples=$out/samples
: > "$samples"

# The rounds' helpers: host_s, ratio, stat and figure.
source "$(dirname "$0")/round_stats.sh"
# adc_s IMAGE: the run's host seconds to adc_done, PA0 at mid-scale.
adc_s() { host_s adc_done "$1" --analog PA0=1.65; }

for ((round = 0; round < rounds; round++)); do
    echo "round $((round + 1)) of $rounds" >&2
    off=$(adc_s "$dir"/adc_off.elf)
    poll=$(adc_s "$dir"/adc_poll.elf)
    dma=$(adc_s "$dir"/adc_dma.elf)
    echo "off $off" >> "$samples"
    echo "poll $(ratio "$poll" "$off")" >> "$samples"
    echo "dma $(ratio "$dma" "$off")" >> "$samples"
    echo "dma-s $dma" >> "$samples"
done

figure "analog: host time of one simulated second, ADC off" s off
figure "analog: ADC continuous at 1.4 MHz read by polling over the ADC off" x poll
figure "analog: ADC continuous at 1.4 MHz with circular DMA over the ADC off" x dma
figure "analog: host time of one simulated second of the ADC with DMA" s dma-s
