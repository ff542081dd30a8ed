#!/usr/bin/env bash
# Board simulator speed, from the optimised build (figure lines), on two images:
#   Pellory's main loop, mostly the busy wait of delay() (Pellory prints its
#     first line right after init, so what follows its first serial byte is
#     the main loop): simulated cycles per host second;
#   bench.elf, compute-bound kernels with nothing to skip: instructions and
#     simulated cycles per host second up to bench_done, and its cycles per
#     instruction under the simulator's cycle model.
# Each simulator given runs both images three times, the simulators taking
# turns, and the best run of each counts (the host is shared; the best run is
# the one least disturbed). The host times are those boardsim measures inside
# the run (--stats), without loading and start-up.
# QEMU's TCG (qemu-system-arm -M mps2-an386, when installed) runs bench.elf
# in the same turns, and bench-startup.elf, the same image without its
# rounds, for QEMU's own start-up: its rate is bench.elf's instruction count
# as this tree's simulator counts it over QEMU's time for bench.elf less its
# start-up, best runs of each.
#   sim_figures.sh [LABEL SIMULATOR]...   default: "this tree" and the
#   host-release simulator of this tree; LABEL names the figures. The first
#   simulator's figures carry the budgets.
set -euo pipefail
pellory=${PELLORY_ELF:-build/firmware/pellory.elf}
bench=${BENCH_ELF:-build/firmware/bench/image/bench.elf}
bench_startup=${BENCH_STARTUP_ELF:-build/firmware/bench/image/bench-startup.elf}
runs=3
[ $# -gt 0 ] || set -- "this tree" build/host-release/tools/boardsim/boardsim
if [ $(($# % 2)) -ne 0 ]; then
    echo "usage: sim_figures.sh [LABEL SIMULATOR]..." >&2
    exit 2
fi
for f in "$pellory" "$bench"; do
    [ -f "$f" ] || { echo "sim_figures.sh: $f not built (make firmware)" >&2; exit 1; }
done

labels=() sims=()
while [ $# -gt 0 ]; do labels+=("$1"); sims+=("$2"); shift 2; done
label0=${labels[0]}

# The best run so far of each image and simulator ("pellory 0", "bench 1"):
# its host seconds and its figure.
declare -A best_host best_value
keep() {  # key host value
    if [ -z "${best_host[$1]:-}" ] || awk -v a="$2" -v b="${best_host[$1]}" 'BEGIN { exit !(a < b) }'; then
        best_host[$1]=$2 best_value[$1]=$3
    fi
}
field() { sed -n "$1" <<< "$2"; }  # sed-expression stats

qemu_time() {  # image: QEMU's wall seconds for the whole run, or nothing
    local start end
    start=$(date +%s.%N)
    timeout 60 qemu-system-arm -M mps2-an386 -nographic -semihosting -kernel "$1" > /dev/null 2>&1 || return 0
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
have_qemu=false
command -v qemu-system-arm > /dev/null && [ -f "$bench_startup" ] && have_qemu=true

instructions="" cycles_bench=""
for ((run = 0; run < runs; run++)); do
    if $have_qemu; then
        t=$(qemu_time "$bench"); [ -n "$t" ] && keep "qemu bench" "$t" "$t"
        t=$(qemu_time "$bench_startup"); [ -n "$t" ] && keep "qemu startup" "$t" "$t"
    fi
    for i in "${!sims[@]}"; do
        sim=${sims[$i]}
        if ! stats=$("$sim" --until-ms 3000 --stats --serial USART1=none "$pellory" 2>&1 >/dev/null); then
            echo "note: $sim failed on $pellory" >&2
            sed 's/^/        /' <<< "$stats" >&2
            continue
        fi
        [ "$run" -eq 0 ] && [ "$i" -eq 0 ] && sed 's/^/        /' <<< "$stats"
        host=$(field 's/.*simulated 3000.000 ms, host \([0-9.]*\) s.*/\1/p' "$stats")
        loop=$(field 's/.*speed \([0-9.]*\) M cycles\/s from the first serial byte on.*/\1/p' "$stats")
        [ -n "$host" ] && [ -n "$loop" ] || { echo "note: no Pellory figures from $sim" >&2; continue; }
        keep "pellory $i" "$host" "$loop"

        if ! stats=$("$sim" --until-symbol bench_done --stats --serial USART1=none "$bench" 2>&1 >/dev/null); then
            echo "note: $sim did not reach bench_done in $bench" >&2
            sed 's/^/        /' <<< "$stats" >&2
            continue
        fi
        [ "$run" -eq 0 ] && [ "$i" -eq 0 ] && sed 's/^/        /' <<< "$stats"
        count=$(field 's/.*, instructions \([0-9]*\),.*/\1/p' "$stats")
        cycles=$(field 's/^boardsim: cycles \([0-9]*\),.*/\1/p' "$stats")
        host=$(field 's/.*, host \([0-9.]*\) s.*/\1/p' "$stats")
        [ -n "$count" ] && [ -n "$host" ] || { echo "note: no benchmark figures from $sim" >&2; continue; }
        if [ "$i" -eq 0 ]; then instructions=$count cycles_bench=$cycles; fi
        keep "bench $i" "$host" "$(awk -v n="$count" -v t="$host" 'BEGIN { printf "%.1f", n / t / 1e6 }')"
        keep "bench cycles $i" "$host" "$(awk -v n="$cycles" -v t="$host" 'BEGIN { printf "%.1f", n / t / 1e6 }')"
    done
done

budget() { [ "$1" -eq 0 ] && echo " (budget $2)"; }  # index, "op limit": on the first simulator's figures
for i in "${!sims[@]}"; do
    label=${labels[$i]}
    if [ -n "${best_host[pellory $i]:-}" ]; then
        echo "figure: simulator speed on Pellory's main loop, mostly busy-wait ($label) = ${best_value[pellory $i]} Mcycles/s$(budget "$i" ">= 300")"
        echo "figure: host time for Pellory's first 3 simulated seconds ($label) = ${best_host[pellory $i]} s$(budget "$i" "<= 5")"
    fi
    if [ -n "${best_host[bench $i]:-}" ]; then
        echo "figure: simulator speed on bench.elf, compute-bound ($label) = ${best_value[bench $i]} Minstr/s$(budget "$i" ">= 200")"
        echo "figure: simulated cycles per host second on bench.elf ($label) = ${best_value[bench cycles $i]} Mcycles/s"
    fi
done
[ -z "$instructions" ] || echo "figure: bench.elf instructions to bench_done = $instructions instr"
if [ -n "$instructions" ] && [ -n "$cycles_bench" ]; then
    echo "figure: bench.elf cycles per instruction under the cycle model ($label0) = $(awk -v c="$cycles_bench" -v n="$instructions" 'BEGIN { printf "%.3f", c / n }') CPI"
fi
if [ -n "$instructions" ] && [ -n "${best_host[qemu bench]:-}" ] && [ -n "${best_host[qemu startup]:-}" ]; then
    qemu_work=$(awk -v a="${best_host[qemu bench]}" -v b="${best_host[qemu startup]}" 'BEGIN { printf "%.4f", a - b }')
    if awk -v w="$qemu_work" 'BEGIN { exit !(w > 0.001) }'; then
        qemu_rate=$(awk -v n="$instructions" -v t="$qemu_work" 'BEGIN { printf "%.1f", n / t / 1e6 }')
        echo "figure: QEMU TCG speed on bench.elf, without its start-up = $qemu_rate Minstr/s"
        [ -n "${best_host[bench 0]:-}" ] &&
            echo "figure: simulator speed on bench.elf relative to QEMU TCG ($label0) = $(awk -v s="${best_value[bench 0]}" -v q="$qemu_rate" 'BEGIN { printf "%.3f", s / q }') x$(budget 0 ">= 0.3")"
    else
        echo "note: QEMU's run of bench.elf took no longer than its start-up; no QEMU figure" >&2
    fi
elif ! $have_qemu; then
    echo "note: no qemu-system-arm or no $bench_startup: no QEMU figure" >&2
fi
