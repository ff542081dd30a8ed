#!/usr/bin/env bash
# make coverage: the library's firmware code as the project's own board
# tests and scenarios run it on the simulated board, as an lcov tracefile
# and genhtml's HTML report.
#   coverage.sh BOARDSIM BOARD_TESTS FIRMWARE_DIR OUT
# BOARDSIM runs the scenario files (tests/board/scenarios/ on Pellory, the
# button demo's on its image) with --coverage; BOARD_TESTS (tests/board's
# C++ tests) run with TAMSEL_BOARD_COVERAGE set, each board leaving its
# tracefile. lcov adds them up (OUT/all.info), keeps the library's units
# and Pellory (OUT/library.info: Library/, Device/, Core/) and genhtml
# writes OUT/html/index.html with the branches. Ends with a figure line:
# the line coverage of the library's units. Exit status 0, 1 when a run
# or lcov fails (its output shown), 2 usage.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: coverage.sh BOARDSIM BOARD_TESTS FIRMWARE_DIR OUT" >&2; exit 2; }
boardsim=$1 board_tests=$2 firmware=$3 out=$4
for tool in lcov genhtml; do
    command -v $tool > /dev/null || { echo "coverage.sh: no $tool (make deps installs lcov)" >&2; exit 1; }
done
root=$(pwd)
rm -rf "$out" && mkdir -p "$out/board"
branches=(--rc lcov_branch_coverage=1)

echo "== board tests (tracefiles in $out/board)"
TAMSEL_BOARD_COVERAGE=$out/board "$board_tests" > "$out/board_tests.log" 2>&1 ||
    { tail -n 30 "$out/board_tests.log"; echo "coverage.sh: the board tests failed" >&2; exit 1; }
tail -n 1 "$out/board_tests.log"
echo "== scenarios"
"$boardsim" --scenario tests/board/scenarios "$firmware/pellory.elf" -j 2 --coverage "$out/pellory-scenarios.info" |
    tail -n 1
"$boardsim" --scenario examples/button/button_demo.yaml "$firmware/examples/button/button.elf" \
    --coverage "$out/button-scenario.info" | tail -n 1

echo "== lcov"
adds=()
for f in "$out"/board/*.info "$out"/*-scenario*.info; do adds+=(-a "$f"); done
lcov --quiet "${branches[@]}" "${adds[@]}" -o "$out/all.info"
lcov --quiet "${branches[@]}" --extract "$out/all.info" "$root/Library/*" "$root/Device/*" "$root/Core/*" \
    -o "$out/library.info"
genhtml --quiet "${branches[@]}" --title "Tamsel on the simulated board" --prefix "$root" \
    -o "$out/html" "$out/library.info"
summary=$(lcov "${branches[@]}" --summary "$out/library.info" 2>&1)
echo "$summary" | sed -n 's/^ *\(lines\|functions\|branches\)\.*: /\1: /p'
echo "report: $out/html/index.html"
lines=$(echo "$summary" | sed -n 's/^ *lines\.*: \([0-9.]*\)%.*/\1/p')
echo "figure: line coverage of the library's firmware units by the board tests and scenarios = $lines %"
