#!/usr/bin/env bash
# Board simulator speed, from the optimised build (figure lines), on two images:
#   Pellory's main loop, mostly the busy wait of delay(), which the simulator
#     fast-forwards: simulated cycles per host second;
#   bench.elf, compute-bound kernels with nothing to skip: instructions per
#     host second up to bench_done.
# Each simulator given runs both images three times, the simulators taking
# turns, and the best run of each counts (the host is shared; the best run is
# the one least disturbed). The host times are those boardsim measures inside
# the run (--stats), without loading and start-up.
#   sim_figures.sh [LABEL SIMULATOR]...   default: "this tree" and the
#   host-release simulator of this tree; LABEL names the figures.
set -euo pipefail
pellory=${PELLORY_ELF:-build/firmware/pellory.elf}
bench=${BENCH_ELF:-build/firmware/bench/image/bench.elf}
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

# The best run so far of each image and simulator ("pellory 0", "bench 1"):
# its host seconds and its figure.
declare -A best_host best_value
keep() {  # key host value
    if [ -z "${best_host[$1]:-}" ] || awk -v a="$2" -v b="${best_host[$1]}" 'BEGIN { exit !(a < b) }'; then
        best_host[$1]=$2 best_value[$1]=$3
    fi
}
field() { sed -n "$1" <<< "$2"; }  # sed-expression stats

instructions=""
for ((run = 0; run < runs; run++)); do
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
        host=$(field 's/.*, host \([0-9.]*\) s.*/\1/p' "$stats")
        [ -n "$count" ] && [ -n "$host" ] || { echo "note: no benchmark figures from $sim" >&2; continue; }
        [ "$i" -eq 0 ] && instructions=$count
        keep "bench $i" "$host" "$(awk -v n="$count" -v t="$host" 'BEGIN { printf "%.1f", n / t / 1e6 }')"
    done
done

for i in "${!sims[@]}"; do
    label=${labels[$i]}
    if [ -n "${best_host[pellory $i]:-}" ]; then
        echo "figure: simulator speed on Pellory's main loop, mostly busy-wait ($label) = ${best_value[pellory $i]} Mcycles/s (budget >= 100)"
        echo "figure: host time for Pellory's first 3 simulated seconds ($label) = ${best_host[pellory $i]} s (budget <= 5)"
    fi
    if [ -n "${best_host[bench $i]:-}" ]; then
        echo "figure: simulator speed on bench.elf, compute-bound ($label) = ${best_value[bench $i]} Minstr/s"
    fi
done
[ -z "$instructions" ] || echo "figure: bench.elf instructions to bench_done = $instructions instr"
