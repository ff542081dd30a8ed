# Sourced by the figure scripts that time a make target as a new user meets
# it: in a fresh clone of the current commit, from a shell of its own (none
# of the make that runs the script). The packages are taken as installed.
# Uncommitted changes are not in the clone (a note says so).
#
#   fresh_clone_seconds WORK TARGET JOBS [PREFIX...]
# clones the commit into WORK/clone (anew), runs `PREFIX... make TARGET
# JOBS=JOBS` there and prints the seconds it took; on failure it prints the
# log's last lines and a note on standard error and returns 1.
fresh_clone_commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "note: uncommitted changes are not in the clone of $(git rev-parse --short HEAD)" >&2

fresh_clone_seconds() {
    local work=$1 target=$2 jobs=$3
    shift 3
    rm -rf "$work/clone"
    git clone --quiet --no-checkout . "$work/clone"
    git -C "$work/clone" checkout --quiet --detach "$fresh_clone_commit"
    local start end
    start=$(date +%s.%N)
    if ! (cd "$work/clone" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u BASE "$@" make "$target" JOBS="$jobs") \
        > "$work/$target.log" 2>&1; then
        tail -20 "$work/$target.log" >&2
        echo "note: make $target failed in the clone with $jobs jobs" >&2
        return 1
    fi
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }'
}
