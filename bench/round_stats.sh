# Sourced by the figure scripts that take samples in interleaved rounds
# (timer_figures.sh, analog_figures.sh): with $sim the simulator, $samples a
# file of "KEY VALUE" lines, one a round per key, and $rounds their count,
#   host_s SYMBOL IMAGE [ARGS...]    prints the host seconds of a run of IMAGE to SYMBOL (--stats);
#   ratio A B                        prints A / B (0 when B is not above 0);
#   stat KEY                         prints "median lowest highest" (status 1 without samples);
#   figure NAME UNIT KEY [BUDGET]    prints the median's and the spread's figure lines.

host_s() {
    local symbol=$1 image=$2 stats; shift 2
    stats=$("$sim" --until-symbol "$symbol" --stats "$@" "$image" 2>&1 > /dev/null) ||
        { echo "${0##*/}: $sim failed on $image" >&2; return 1; }
    sed -n 's/.*, host \([0-9.]*\) s.*/\1/p' <<< "$stats"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }'; }

stat() {
    awk -v key="$1" '$1 == key { x[n++] = $2 + 0 }
        END {
            if (n == 0) exit 1
            for (i = 1; i < n; i++) for (j = i; j > 0 && x[j - 1] > x[j]; j--) { t = x[j]; x[j] = x[j - 1]; x[j - 1] = t }
            printf "%.3f %.3f %.3f\n", n % 2 ? x[(n - 1) / 2] : (x[n / 2 - 1] + x[n / 2]) / 2, x[0], x[n - 1]
        }' "$samples"
}

figure() {
    local name=$1 unit=$2 key=$3 limit=${4:-} median low high
    read -r median low high < <(stat "$key") || return 0
    echo "figure: $name, median of $rounds rounds = $median $unit${limit:+ (budget $limit)}"
    echo "figure: $name, lowest and highest of $rounds rounds = $low .. $high $unit"
}
