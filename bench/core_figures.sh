#!/usr/bin/env bash
# What the exact core's checks and sleep cost on the board simulator
# (optimised build), as figure lines:
#   bench.elf and bench_mpu.elf (the same kernels with the MPU on and four
#     regions set): instructions per host second, and their ratio;
#   idle_wfi.elf and idle_spin.elf (one simulated second of 1 ms SysTick
#     ticks, idle in WFI or in a polling loop): host seconds per simulated
#     second.
# Best of three runs each (the host is shared), host times as boardsim
# measures them inside the run (--stats).
#   core_figures.sh [SIMULATOR [IMAGE_DIR]]
set -euo pipefail
sim=${1:-build/host-release/tools/boardsim/boardsim}
dir=${2:-build/firmware/bench/image}
runs=3
for f in "$sim" "$dir"/bench.elf "$dir"/bench_mpu.elf "$dir"/idle_wfi.elf "$dir"/idle_spin.elf; do
    [ -e "$f" ] || { echo "core_figures.sh: $f not built (make firmware sim-release)" >&2; exit 1; }
done

# best_host IMAGE SYMBOL: "HOST INSTRUCTIONS", the smallest host time of the
# runs to SYMBOL and the instructions run.
best_host() {
    local best="" stats host count=0
    for ((run = 0; run < runs; run++)); do
        if ! stats=$("$sim" --until-symbol "$2" --stats "$1" 2>&1 >/dev/null); then
            echo "core_figures.sh: $sim did not reach $2 in $1" >&2
            sed 's/^/        /' <<< "$stats" >&2
            return 1
        fi
        host=$(sed -n 's/.*, host \([0-9.]*\) s.*/\1/p' <<< "$stats")
        count=$(sed -n 's/.*, instructions \([0-9]*\),.*/\1/p' <<< "$stats")
        [ -n "$host" ] || { echo "core_figures.sh: no host time from $sim" >&2; return 1; }
        if [ -z "$best" ] || awk -v a="$host" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$host; fi
    done
    echo "$best $count"
}
rate() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.1f", (t > 0 ? n / t / 1e6 : 0) }'; }

read -r off count < <(best_host "$dir"/bench.elf bench_done)
off_rate=$(rate "$count" "$off")
read -r on count < <(best_host "$dir"/bench_mpu.elf bench_done)
on_rate=$(rate "$count" "$on")
read -r wfi _ < <(best_host "$dir"/idle_wfi.elf idle_done)
read -r spin _ < <(best_host "$dir"/idle_spin.elf idle_done)
[ -n "$off" ] && [ -n "$on" ] && [ -n "$wfi" ] && [ -n "$spin" ] || exit 1
echo "figure: simulator speed on bench.elf, MPU off = $off_rate Minstr/s"
echo "figure: simulator speed on bench.elf with the MPU on, four regions = $on_rate Minstr/s"
echo "figure: simulator speed with the MPU on over off = $(awk -v a="$on_rate" -v b="$off_rate" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
# One simulated second each.
echo "figure: host time per simulated second, idle in WFI between 1 ms ticks = $wfi s"
echo "figure: host time per simulated second, polling between 1 ms ticks = $spin s"
