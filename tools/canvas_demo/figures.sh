#!/usr/bin/env bash
# Canvas figures, counted with callgrind on the host-release build:
#   fillScreen 320x240, fillCircle r=100 and one size-1 opaque character,
#   each against a plain loop of as many virtual drawPixel calls.
# Prints `figure:` lines for bench/run.sh; none of them fails the run.
#   figures.sh <path to canvas_figures>
set -euo pipefail
bin=${1:?usage: figures.sh <canvas_figures>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

instructions() {  # measurement -> instructions inside figure_<measurement>
    local out="$work/$1.out"
    valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="figure_$1" \
        "$bin" "$1" > /dev/null 2> "$work/$1.log" || { cat "$work/$1.log" >&2; exit 1; }
    awk '/^(summary|totals):/ { print $2; exit }' "$out"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

"$bin" --pixels
for pair in "fillScreen screenLoop fillScreen_320x240" "fillCircle circleLoop fillCircle_r100" \
            "char charLoop opaque_char_48px"; do
    set -- $pair
    canvas=$(instructions "$1")
    loop=$(instructions "$2")
    echo "figure: canvas $3 instructions = $canvas Ir"
    echo "figure: canvas $3 reference loop instructions = $loop Ir"
    echo "figure: canvas $3 vs plain drawPixel loop = $(ratio "$canvas" "$loop") x (budget <= 3)"
done
