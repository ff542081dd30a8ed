#!/usr/bin/env bash
# Image-size figures of the firmware build, as figure lines (see run.sh).
set -euo pipefail
dir=${1:-build/firmware}

# From the section table: flash holds everything loaded there (vector table,
# code, constants, the init arrays and the .data image); static RAM is .data
# plus .bss, the heap-and-stack reservation aside.
sections() { arm-none-eabi-size -A "$1"; }

report() {  # name elf flash_budget ram_budget
    local name=$1 elf=$2 flash_budget=$3 ram_budget=$4
    [ -f "$elf" ] || { echo "note: $elf not built" >&2; return 0; }
    local flash ram
    flash=$(sections "$elf" | awk '$1 ~ /^\.(isr_vector|text|rodata|ARM|ARM\.extab|ARM\.exidx|preinit_array|init_array|fini_array|data)$/ {s += $2} END {print s + 0}')
    ram=$(sections "$elf" | awk '$1 == ".data" || $1 == ".bss" {s += $2} END {print s + 0}')
    if [ -n "$flash_budget" ]; then
        echo "figure: $name flash = $flash B (budget <= $flash_budget)"
    else
        echo "figure: $name flash = $flash B"
    fi
    if [ -n "$ram_budget" ]; then
        echo "figure: $name static RAM = $ram B (budget <= $ram_budget)"
    elif [ -z "$flash_budget" ]; then
        echo "figure: $name static RAM = $ram B"
    fi
}

# sizes.sh --image NAME ELF: that one image's figures, without a budget.
if [ "${1:-}" = --image ]; then
    report "$2" "$3" "" ""
    exit 0
fi

report "foundation image (start-up, GPIO, 3 IO objects)" "$dir/tests/image/images/io_only/io_only.elf" 1024 ""
report "Pellory" "$dir/pellory.elf" 2560 288
