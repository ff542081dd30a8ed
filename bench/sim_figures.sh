#!/usr/bin/env bash
# Board simulator speed, as ratios measured within one round (figure lines).
#
# Runners, each timed the same way: the wall clock of its whole process on
# an image, less the same runner's wall clock on that image's start-up twin
# (the same ELF without its rounds) in the same round. Each round runs every
# runner once on every image, one after the other, so a busy host slows the
# runners of a round alike; a ratio is taken within its round, and each is
# reported as the median and the minimum over the rounds.
#   sim        each simulator given (this tree's first), --semihosting
#   bare       bare_engine: the same engine with no hooks and no models, the
#              store-path workarounds on (bench/bare_engine): the ceiling
#   qemu       QEMU's TCG, qemu-system-arm -M mps2-an386
#   qemu-icount the same with -icount shift=0, QEMU's own timed mode
# Images:
#   bench-long.elf   bench.elf's kernels with 50 times the rounds: about 3 G
#                    instructions, more than 2 s of QEMU's host time; on every
#                    runner (the checksums they print must agree)
#   bench-board.elf  the same kernels on the STM32F407 at 168 MHz from the
#                    8 MHz crystal, five wait states, the flash accelerator
#                    on; on the simulators and the bare engine: the real-time
#                    factor (simulated seconds per host second)
#   pellory.elf      Pellory's main loop (from its first serial byte on, as
#                    --stats reports it): simulated cycles per host second,
#                    only between simulators
#   sim_figures.sh [LABEL SIMULATOR]...   default: "this tree" and the
#   host-release simulator of this tree. The first simulator's figures carry
#   the budgets; each further one is compared with the first, round by round.
# ROUNDS (default 5) sets the number of rounds. Exit status 0 (a runner
# that fails is noted on standard error and left out), 1 an image or the
# bare engine is not built, 2 usage.
set -euo pipefail
images=${BENCH_IMAGES:-build/firmware/bench/image}
pellory=${PELLORY_ELF:-build/firmware/pellory.elf}
bare=${BARE_ENGINE:-build/host-release/bench/bare_engine/bare_engine}
rounds=${ROUNDS:-5}
[ $# -gt 0 ] || set -- "this tree" build/host-release/tools/boardsim/boardsim
if [ $(($# % 2)) -ne 0 ] || ! [[ $rounds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: [ROUNDS=N] sim_figures.sh [LABEL SIMULATOR]..." >&2
    exit 2
fi
for f in "$images"/bench-long.elf "$images"/bench-startup.elf "$images"/bench-board.elf \
         "$images"/bench-board-startup.elf "$pellory"; do
    [ -f "$f" ] || { echo "sim_figures.sh: $f not built (make firmware)" >&2; exit 1; }
done
[ -x "$bare" ] || { echo "sim_figures.sh: $bare not built (cmake --build --preset host-release --target bare_engine)" >&2; exit 1; }
labels=() sims=()
while [ $# -gt 0 ]; do labels+=("$1"); sims+=("$2"); shift 2; done
have_qemu=false
command -v qemu-system-arm > /dev/null && have_qemu=true
$have_qemu || echo "note: no qemu-system-arm: no QEMU figures" >&2

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# timed NAME command...: runs it with its standard output in $out/NAME.out
# and standard error in $out/NAME.err; prints its wall seconds, or fails.
timed() {
    local name=$1 start end; shift
    start=$(date +%s.%N)
    if ! timeout 600 "$@" > "$out/$name.out" 2> "$out/$name.err"; then
        echo "note: $* failed:" >&2
        sed 's/^/        /' "$out/$name.err" | tail -n 5 >&2
        return 1
    fi
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
# The checksum line: on standard output, or standard error for QEMU's
# semihosting console.
checksum() { cat "$out/$1.out" "$out/$1.err" | sed -n 's/^bench checksum \(0x[0-9A-F]*\)$/\1/p' | head -n 1; }
stat_field() { sed -n "$2" "$out/$1.err"; }  # name sed-expression
# Simulated picoseconds and instructions from the --stats of run NAME.
sim_ms() { stat_field "$1" 's/^boardsim: simulated \([0-9.]*\) ms,.*/\1/p'; }
sim_instructions() { stat_field "$1" 's/^boardsim: cycles [0-9]*, instructions \([0-9]*\),.*/\1/p'; }

# One line per measurement: "round key value".
samples=$out/samples
: > "$samples"
sample() { echo "$1 $2 $3" >> "$samples"; }
sub() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a - b }'; }

# work RUNNER IMAGE command...: the runner's time on IMAGE less on its
# start-up twin, both in this round; "" when either run failed or the
# checksum is not the one the first runner printed (kept in $out/IMAGE.sum:
# this runs in a command substitution).
work() {
    local runner=$1 image=$2 twin t_long t_short sum; shift 2
    case $image in bench-long) twin=bench-startup ;; bench-board) twin=bench-board-startup ;; esac
    t_long=$(timed "$runner-$image" "$@" "$images/$image.elf") || return 0
    t_short=$(timed "$runner-$twin" "$@" "$images/$twin.elf") || return 0
    sum=$(checksum "$runner-$image")
    [ -f "$out/$image.sum" ] || echo "$sum" > "$out/$image.sum"
    if [ -z "$sum" ] || [ "$sum" != "$(cat "$out/$image.sum")" ]; then
        echo "note: $runner printed checksum '$sum' on $image, not $(cat "$out/$image.sum"): left out" >&2
        return 0
    fi
    sub "$t_long" "$t_short"
}

instructions=""
for ((round = 0; round < rounds; round++)); do
    echo "round $((round + 1)) of $rounds" >&2
    for i in "${!sims[@]}"; do
        sim=${sims[$i]}
        t=$(work "sim$i" bench-long "$sim" --semihosting --stats)
        if [ -n "$t" ]; then
            sample "$round" "long sim$i" "$t"
            n=$(($(sim_instructions "sim$i-bench-long") - $(sim_instructions "sim$i-bench-startup")))
            [ "$i" -eq 0 ] && instructions=$n
            sample "$round" "long-rate sim$i" "$(awk -v n="$n" -v t="$t" 'BEGIN { printf "%.1f", n / t / 1e6 }')"
        fi
        t=$(work "sim$i" bench-board "$sim" --semihosting --stats)
        if [ -n "$t" ]; then
            sample "$round" "board sim$i" "$t"
            ms=$(sub "$(sim_ms "sim$i-bench-board")" "$(sim_ms "sim$i-bench-board-startup")")
            sample "$round" "board-rtf sim$i" "$(awk -v ms="$ms" -v t="$t" 'BEGIN { printf "%.3f", ms / 1000 / t }')"
        fi
        if timed "sim$i-pellory" "$sim" --until-ms 3000 --stats --serial USART1=none "$pellory" > /dev/null; then
            loop=$(stat_field "sim$i-pellory" 's/.*speed \([0-9.]*\) M cycles\/s from the first serial byte on.*/\1/p')
            [ -n "$loop" ] && sample "$round" "pellory sim$i" "$loop"
        fi
    done
    t=$(work bare bench-long "$bare"); [ -n "$t" ] && sample "$round" "long bare" "$t"
    t=$(work bare bench-board "$bare"); [ -n "$t" ] && sample "$round" "board bare" "$t"
    if $have_qemu; then
        qemu=(qemu-system-arm -M mps2-an386 -nographic -semihosting)
        t=$(work qemu bench-long "${qemu[@]}" -kernel); [ -n "$t" ] && sample "$round" "long qemu" "$t"
        t=$(work qemu-icount bench-long "${qemu[@]}" -icount shift=0 -kernel)
        [ -n "$t" ] && sample "$round" "long qemu-icount" "$t"
    fi
done

# stat KEY median|min|max: over the rounds.
stat() {
    awk -v key="$1" -v what="$2" '
        { k = $2 " " $3; v = $4 } k == key { x[n++] = v + 0 }
        END {
            if (n == 0) exit 1
            for (i = 1; i < n; i++) for (j = i; j > 0 && x[j - 1] > x[j]; j--) { t = x[j]; x[j] = x[j - 1]; x[j - 1] = t }
            if (what == "min") printf "%.3f", x[0]
            else if (what == "max") printf "%.3f", x[n - 1]
            else printf "%.3f", n % 2 ? x[(n - 1) / 2] : (x[n / 2 - 1] + x[n / 2]) / 2
        }' "$samples"
}
# ratio NAME A B: per round, B's time over A's (A's speed relative to B),
# as samples "ratio NAME".
ratio() {
    awk -v a="$2" -v b="$3" -v name="$1" '
        { k = $2 " " $3; t[$1, k] = $4; r[$1] = 1 }
        END { for (i in r) if ((i, a) in t && (i, b) in t && t[i, a] > 0) printf "%s ratio %s %.4f\n", i, name, t[i, b] / t[i, a] }
    ' "$samples" >> "$samples"
}
# rate_ratio NAME A B: per round, A's value over B's (for rates).
rate_ratio() {
    awk -v a="$2" -v b="$3" -v name="$1" '
        { k = $2 " " $3; t[$1, k] = $4; r[$1] = 1 }
        END { for (i in r) if ((i, a) in t && (i, b) in t && t[i, b] > 0) printf "%s ratio %s %.4f\n", i, name, t[i, a] / t[i, b] }
    ' "$samples" >> "$samples"
}
# figure NAME UNIT KEY [BUDGET]: the median (with the budget) and the minimum.
figure() {
    local name=$1 unit=$2 key=$3 limit=${4:-} median low
    median=$(stat "$key" median) || return 0
    low=$(stat "$key" min)
    echo "figure: $name, median of $rounds rounds = $median $unit${limit:+ (budget $limit)}"
    echo "figure: $name, lowest of $rounds rounds = $low $unit"
}

for i in "${!sims[@]}"; do
    ratio "bare-long$i" "long sim$i" "long bare"
    ratio "bare-board$i" "board sim$i" "board bare"
    ratio "qemu$i" "long sim$i" "long qemu"
    ratio "qemu-icount$i" "long sim$i" "long qemu-icount"
    if [ "$i" -gt 0 ]; then
        ratio "base-long$i" "long sim0" "long sim$i"
        ratio "base-board$i" "board sim0" "board sim$i"
        rate_ratio "base-pellory$i" "pellory sim0" "pellory sim$i"
    fi
done

for i in "${!sims[@]}"; do
    label=${labels[$i]}
    b() { [ "$i" -eq 0 ] && echo "$1"; }
    figure "bench.elf x50: simulator speed ($label)" Minstr/s "long-rate sim$i"
    figure "bench.elf x50: simulator over the bare engine ($label)" x "ratio bare-long$i" "$(b '>= 0.85')"
    figure "bench.elf x50: simulator over QEMU TCG ($label)" x "ratio qemu$i"
    figure "bench.elf x50: simulator over QEMU -icount shift=0 ($label)" x "ratio qemu-icount$i"
    figure "board image at 168 MHz, 5 wait states: real-time factor ($label)" "s/s" "board-rtf sim$i" "$(b '>= 5')"
    figure "board image at 168 MHz, 5 wait states: simulator over the bare engine ($label)" x "ratio bare-board$i" \
        "$(b '>= 0.85')"
    figure "Pellory's main loop: simulator speed ($label)" Mcycles/s "pellory sim$i"
    if [ "$i" -gt 0 ]; then
        figure "bench.elf x50: ${labels[0]} over $label" x "ratio base-long$i"
        figure "board image: ${labels[0]} over $label" x "ratio base-board$i"
        figure "Pellory's main loop: ${labels[0]} over $label" x "ratio base-pellory$i" ">= 0.98"
    fi
done
if $have_qemu && stat "long qemu" median > /dev/null; then
    echo "figure: bench.elf x50: QEMU TCG host time for the work, lowest of $rounds rounds = $(stat "long qemu" min) s (budget >= 2)"
    if [ -n "$instructions" ]; then
        for q in qemu qemu-icount; do
            echo "figure: bench.elf x50: $q speed, median of $rounds rounds = $(awk -v n="$instructions" -v t="$(stat "long $q" median)" 'BEGIN { printf "%.1f", n / t / 1e6 }') Minstr/s"
        done
    fi
fi
[ -z "$instructions" ] || echo "figure: bench.elf x50: instructions of the work = $instructions instr"
