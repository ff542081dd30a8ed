#!/usr/bin/env bash
# Builds the release simulator (host-release, target boardsim) of another
# revision in a detached worktree, for side-by-side speed figures, and prints
# the simulator's path. The worktree is kept for the next run (an incremental
# build then) and moved to the revision asked for; this tree and its index are
# never touched.
#   base_sim.sh REVISION [WORKTREE, default build/bench-base]
# Exit status: 0 built; 1 the build failed; 2 REVISION is not a revision of
# this repository.
set -euo pipefail
rev=${1:?usage: base_sim.sh REVISION [WORKTREE]}
dir=${2:-build/bench-base}
if ! commit=$(git rev-parse --verify --quiet "$rev^{commit}"); then
    echo "base_sim.sh: $rev is not a revision of this repository" >&2
    exit 2
fi
fail() { echo "base_sim.sh: $*" >&2; exit 1; }
git worktree prune
if [ -e "$dir/.git" ] && [ "$(git -C "$dir" rev-parse --show-toplevel 2> /dev/null)" = "$(cd "$dir" && pwd -P)" ]; then
    git -C "$dir" checkout --quiet --force --detach "$commit" || fail "cannot move $dir to $rev"
else
    rm -rf "$dir"
    git worktree add --quiet --detach "$dir" "$commit" >&2 || fail "cannot add a worktree of $rev at $dir"
fi
(cd "$dir" && cmake --preset host-release > /dev/null &&
    cmake --build --preset host-release --target boardsim --parallel "${JOBS:-4}" > /dev/null) ||
    fail "the release simulator of $rev did not build"
echo "$dir/build/host-release/tools/boardsim/boardsim"
