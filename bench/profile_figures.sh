#!/usr/bin/env bash
# What --profile and --coverage cost the simulator: its speed with each
# against without, on bench-long.elf (bench.elf's kernels, 50 times the
# rounds, with semihosting) and Pellory (10 simulated seconds), as ratios
# of wall-clock times within one round (a round runs the three one after
# the other, in an order that turns each round, so that a busy host slows
# a round's runs alike). Reported: the median ratio over the rounds, with
# the lowest and highest.
#   profile_figures.sh SIMULATOR [FIRMWARE_DIR]    ROUNDS (default 3)
# Exit status 0, 1 an image is not built or a run fails, 2 usage.
set -euo pipefail
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: [ROUNDS=N] profile_figures.sh SIMULATOR [FIRMWARE_DIR]" >&2; exit 2; }
sim=$1 firmware=${2:-build/firmware}
rounds=${ROUNDS:-3}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "profile_figures.sh: ROUNDS is a count" >&2; exit 2; }
bench=$firmware/bench/image/bench-long.elf pellory=$firmware/pellory.elf
for f in "$bench" "$pellory"; do [ -f "$f" ] || { echo "profile_figures.sh: $f not built (make firmware)" >&2; exit 1; }; done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# seconds IMAGE_ARGS... : the wall clock of one run.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$sim" "$@" > /dev/null 2> "$out/err" || { echo "profile_figures.sh: $sim $* failed:" >&2; tail -n 5 "$out/err" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}

: > "$out/samples"
for ((round = 0; round < rounds; round++)); do
    for image in bench pellory; do
        if [ $image = bench ]; then args=(--semihosting "$bench"); else args=(--until-ms 10000 --serial USART1=none "$pellory"); fi
        modes=(plain profile coverage)
        # Turn the order each round: no mode always runs first.
        for ((k = 0; k < 3; k++)); do
            mode=${modes[$(((k + round) % 3))]}
            case $mode in
                plain) t=$(seconds "${args[@]}") ;;
                profile) t=$(seconds --profile "$out/p.folded" "${args[@]}") ;;
                coverage) t=$(seconds --coverage "$out/c.info" "${args[@]}") ;;
            esac
            eval "t_$mode=$t"
        done
        for mode in profile coverage; do
            eval "t=\$t_$mode"
            echo "$image $mode $(awk -v a="$t_plain" -v b="$t" 'BEGIN { printf "%.4f", a / b }')" >> "$out/samples"
        done
    done
done
for image in bench pellory; do
    name=$([ $image = bench ] && echo "bench-long.elf" || echo "Pellory, 10 s")
    for mode in profile coverage; do
        awk -v img="$image" -v m="$mode" '$1 == img && $2 == m { print $3 }' "$out/samples" | sort -n > "$out/r"
        n=$(wc -l < "$out/r")
        median=$(awk -v n="$n" 'NR == int((n + 1) / 2) { print }' "$out/r")
        low=$(head -n 1 "$out/r") high=$(tail -n 1 "$out/r")
        echo "figure: speed with --$mode against without, $name = $median x (budget >= 0.7) [$low .. $high over $n rounds]"
    done
done
