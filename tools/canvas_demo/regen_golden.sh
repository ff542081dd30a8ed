#!/usr/bin/env bash
# Rewrites the golden images of tests/canvas/golden from the demo pages, for
# when a change of the pictures is intended. Look at the new files before
# committing them.
#   tools/canvas_demo/regen_golden.sh [host build folder, default build/host]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/host}
if [ ! -f "$build/CMakeCache.txt" ]; then
    (cd "$root" && cmake --preset host > /dev/null)
fi
cmake --build "$build" --target canvas_demo
"$build/tools/canvas_demo/canvas_demo" "$root/tests/canvas/golden"
