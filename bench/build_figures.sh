#!/usr/bin/env bash
# Build and table figures (figure lines): a firmware build from clean on two
# cores, and the size of the built-in font table.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
start=$(date +%s.%N)
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake -DTAMSEL_TARGET=firmware \
      -DCMAKE_BUILD_TYPE=MinSizeRel > /dev/null
cmake --build "$dir" --parallel 2 > /dev/null
end=$(date +%s.%N)
echo "figure: firmware build from clean on 2 cores = $(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", b - a}') s (budget <= 60)"
# 5 column bytes per glyph, 256 glyphs: count the table's byte literals.
bytes=$(sed -n '/font\[/,/^};/p' Library/Src/glcdfont.h | sed 's://.*::' | grep -o '0x[0-9A-Fa-f][0-9A-Fa-f]' | wc -l)
echo "figure: built-in font table = $bytes B (budget <= 1280)"
