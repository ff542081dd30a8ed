#!/usr/bin/env bash
# Board simulator speed on Pellory, from the optimised build (figure lines).
set -euo pipefail
sim=${1:-build/host-release/tools/boardsim/boardsim}
image=${2:-build/firmware/pellory.elf}
stats=$("$sim" --until-ms 3000 --stats --serial USART1=none "$image" 2>&1 >/dev/null)
echo "$stats" | sed 's/^/        /'
loop=$(echo "$stats" | sed -n 's/.*speed \([0-9.]*\) M cycles\/s from the first serial byte on.*/\1/p')
host=$(echo "$stats" | sed -n 's/.*simulated 3000.000 ms, host \([0-9.]*\) s.*/\1/p')
echo "figure: simulator speed on Pellory's main loop = $loop Mcycles/s (budget >= 100)"
echo "figure: host time for Pellory's first 3 simulated seconds = $host s (budget <= 5)"
