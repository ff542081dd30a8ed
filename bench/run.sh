#!/usr/bin/env bash
# One benchmark report of every figure the project watches.
#
# Each figure command prints lines of the form
#   figure: <name> = <value> <unit> (budget <op> <limit>)
# (the budget part is optional; <op> is <= or >=). This script runs them all
# and writes build/bench/report.txt (a summary first, then one table) and
# build/bench/report.json; the figure lines themselves go to
# build/bench/figures.txt, from which `run.sh --report` makes the report
# again without measuring. Nothing in the source tree changes. A figure over
# budget is reported, not failed: CI does not gate on figures.
#
# bench/budgets.txt names where every budget comes from, and where the
# design cannot meet a budget, the value it reaches and why: such a figure
# is a known limit up to that value, so OVER always means a regression.
# BENCH_DIR and BENCH_BUDGETS in the environment name another report folder
# and budget table (the report's own test).
set -uo pipefail
cd "$(dirname "$0")/.."

report=${BENCH_DIR:-build/bench}
budgets=${BENCH_BUDGETS:-bench/budgets.txt}
mkdir -p "$report"
figures=$report/figures.txt

run_step() {  # title command...
    local title=$1; shift
    echo "== $title" >&2
    if ! "$@" 2>&1 | tee -a /dev/stderr | grep '^figure: ' >> "$figures"; then
        echo "note: $title printed no figure" >&2
    fi
}

if [ "${1:-}" != --report ]; then
    : > "$figures"
    run_step "image sizes" bench/sizes.sh build/firmware
    for target in $(grep -oE '^figures-[a-z0-9-]+' Makefile | sort -u); do
        run_step "$target" make --no-print-directory "$target"
    done
fi
[ -s "$figures" ] || { echo "run.sh: no figures in $figures (run it without --report first)" >&2; exit 1; }

awk -v json="$report/report.json" -F '\n' '
function holds(v, op, b) { return op == "<=" ? v <= b : op == ">=" ? v >= b : op == "<" ? v < b : v > b }
function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
function quote(s) { gsub(/\\/, "\\\\", s); gsub(/"/, "\\\"", s); return "\"" s "\"" }
BEGIN { n = 0; nsrc = 0; budgeted = 0; nun = 0 }
# bench/budgets.txt: "figure name prefix | source | limit the design reaches | why".
FNR == NR {
    if ($0 ~ /^[ \t]*(#|$)/) next
    nf = split($0, f, "|")
    k = nsrc++
    prefix[k] = trim(f[1]); source[k] = trim(f[2]); why[k] = nf >= 4 ? trim(f[4]) : ""
    # The limit as "OP VALUE", OP the budget'"'"'s own.
    split(nf >= 3 ? trim(f[3]) : "", kv, " "); known[k] = kv[2]
    next
}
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
    # The longest prefix in the budget table names the source.
    src[n] = ""; lim[n] = ""; note[n] = ""; best = -1
    for (k = 0; k < nsrc; k++)
        if (index(name[n], prefix[k]) == 1 && length(prefix[k]) > best) {
            best = length(prefix[k]); src[n] = source[k]; lim[n] = known[k]; note[n] = why[k]
        }
    if (budget == "") verdict[n] = "-"
    else if (holds(value[n] + 0, op, budget + 0)) verdict[n] = "holds"
    else if (lim[n] != "" && holds(value[n] + 0, op, lim[n] + 0)) verdict[n] = "known limit"
    else verdict[n] = "OVER"
    if (budget != "") { budgeted++; count[verdict[n]]++; if (src[n] == "") unsourced[++nun] = name[n] }
    n++
}
END {
    printf "make bench: %d figures measured, %d with a budget: %d hold, %d at a known limit, %d OVER (regressions)\n", \
        n, budgeted, count["holds"], count["known limit"], count["OVER"]
    for (i = 0; i < n; i++) if (verdict[i] == "OVER") printf "  OVER: %s = %s %s (budget %s %s)\n", name[i], value[i], unit[i], bop[i], blim[i]
    if (nun) {
        printf "  %d budgets name no source in bench/budgets.txt:\n", nun
        for (i = 1; i <= nun; i++) printf "    %s\n", unsourced[i]
    }
    printf "\n%-72s %14s %-8s %14s  %-11s  %s\n", "figure", "value", "unit", "budget", "verdict", "budget from"
    for (i = 0; i < n; i++)
        printf "%-72s %14s %-8s %14s  %-11s  %s\n", name[i], value[i], unit[i], (blim[i] == "" ? "-" : bop[i] " " blim[i]), \
            verdict[i], (blim[i] == "" ? "" : (src[i] == "" ? "(no source named)" : src[i]))
    shown = 0
    for (i = 0; i < n; i++)
        if (blim[i] != "" && lim[i] != "") {
            if (!shown++) printf "\nKnown limits: budgets the design cannot meet, and what it reaches:\n"
            printf "  %s: budget %s %s, the design reaches %s %s: %s\n", name[i], bop[i], blim[i], bop[i], lim[i], note[i]
        }
    printf "{\n  \"figures\": [\n" > json
    for (i = 0; i < n; i++)
        printf "    {\"name\": %s, \"value\": %s, \"unit\": %s, \"budget\": %s, \"op\": %s, \"verdict\": %s, \"source\": %s, \"known_limit\": %s}%s\n", \
            quote(name[i]), value[i], quote(unit[i]), (blim[i] == "" ? "null" : blim[i]), quote(bop[i]), quote(verdict[i]), \
            quote(src[i]), (lim[i] == "" ? "null" : lim[i]), (i < n - 1 ? "," : "") > json
    printf "  ]\n}\n" > json
}' "$budgets" "$figures" > "$report/report.txt"
cat "$report/report.txt"
echo "written: $report/report.txt, $report/report.json"
