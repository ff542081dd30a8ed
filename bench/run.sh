#!/usr/bin/env bash
# One benchmark report of every figure the project watches.
#
# Each figure command prints lines of the form
#   figure: <name> = <value> <unit> (budget <op> <limit>)
# (the budget part is optional; <op> is <= or >=). This script runs them all,
# prints one table and writes it to build/bench/report.txt, the same figures
# to build/bench/report.json; nothing in the source tree changes. A figure
# over budget is reported, not failed: CI does not gate on figures.
set -uo pipefail
cd "$(dirname "$0")/.."

report=build/bench
mkdir -p "$report"
out=$(mktemp)
trap 'rm -f "$out"' EXIT

run_step() {  # title command...
    local title=$1; shift
    echo "== $title" >&2
    if ! "$@" 2>&1 | tee -a /dev/stderr | grep '^figure: ' >> "$out"; then
        echo "note: $title printed no figure" >&2
    fi
}

run_step "image sizes" bench/sizes.sh build/firmware
for target in $(grep -oE '^figures-[a-z0-9-]+' Makefile | sort -u); do
    run_step "$target" make --no-print-directory "$target"
done

awk -v json="$report/report.json" '
function holds(v, op, b) { return op == "<=" ? v <= b : op == ">=" ? v >= b : op == "<" ? v < b : v > b }
BEGIN { n = 0 }
{
    line = substr($0, 9)
    budget = ""; op = ""
    if (match(line, /\(budget (<=|>=|<|>) [-0-9.e+]+\)$/)) {
        b = substr(line, RSTART + 8, RLENGTH - 9)
        split(b, parts, " "); op = parts[1]; budget = parts[2]
        line = substr(line, 1, RSTART - 2)
    }
    # The value follows the last " = " (a name may hold one itself).
    eq = 0
    for (i = 1; i <= length(line) - 2; i++) if (substr(line, i, 3) == " = ") eq = i
    name[n] = substr(line, 1, eq - 1)
    rest = substr(line, eq + 3)
    split(rest, vu, " ")
    value[n] = vu[1]; unit[n] = (length(vu) > 1) ? vu[2] : ""
    bop[n] = op; blim[n] = budget
    verdict[n] = (budget == "") ? "-" : (holds(value[n] + 0, op, budget + 0) ? "holds" : "OVER")
    n++
}
END {
    printf "%-72s %14s %-8s %14s  %s\n", "figure", "value", "unit", "budget", "verdict"
    for (i = 0; i < n; i++)
        printf "%-72s %14s %-8s %14s  %s\n", name[i], value[i], unit[i], (blim[i] == "" ? "-" : bop[i] " " blim[i]), verdict[i]
    printf "{\n  \"figures\": [\n" > json
    for (i = 0; i < n; i++) {
        gsub(/"/, "\\\"", name[i])
        printf "    {\"name\": \"%s\", \"value\": %s, \"unit\": \"%s\", \"budget\": %s, \"op\": \"%s\", \"verdict\": \"%s\"}%s\n", \
            name[i], value[i], unit[i], (blim[i] == "" ? "null" : blim[i]), bop[i], verdict[i], (i < n - 1 ? "," : "") > json
    }
    printf "  ]\n}\n" > json
}' "$out" | tee "$report/report.txt"
echo "written: $report/report.txt, $report/report.json"
