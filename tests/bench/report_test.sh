#!/usr/bin/env bash
# bench/run.sh's report on figures made up for it, against a budget table
# made up for it: each verdict (holds, known limit, OVER, no budget), the
# summary's counts, the OVER lines, a budget without a source named, the
# longest matching prefix naming the source, and the JSON.
#   report_test.sh DIR, run from the top of the tree.
set -u
dir=$1
rm -rf "$dir" && mkdir -p "$dir"
cat > "$dir/budgets.txt" << 'TABLE'
# a comment, then a blank line

size | a size target | <= 120 | the design reaches 120
size of the big image | the big image's own target | |
speed | a speed goal | >= 0.5 | the engine's ceiling
TABLE
cat > "$dir/figures.txt" << 'FIGURES'
figure: size of the small image = 90 B (budget <= 100)
figure: size of the middle image = 110 B (budget <= 100)
figure: size of the big image = 130 B (budget <= 100)
figure: size of the whole = 150 B (budget <= 100)
figure: speed = 0.4 x (budget >= 0.8)
figure: speed too = 0.6 x (budget >= 0.8)
figure: time = 3 s (budget <= 5)
figure: count = 7 lines
FIGURES
BENCH_DIR=$dir BENCH_BUDGETS=$dir/budgets.txt bash bench/run.sh --report > "$dir/out.txt" 2>&1 ||
    { echo "FAIL: run.sh --report failed"; cat "$dir/out.txt"; exit 1; }
report=$dir/report.txt
status=0
expect() {  # PATTERN WHAT
    grep -Eq -- "$1" "$report" || { echo "FAIL: $2 ($1)"; status=1; }
}
expect '^make bench: 8 figures measured, 7 with a budget: 2 hold, 2 at a known limit, 3 OVER \(regressions\)$' 'the summary'
expect '^  OVER: size of the big image = 130 B \(budget <= 100\)$' 'a figure its longer prefix holds to the budget'
expect '^  OVER: size of the whole = 150 B' 'a figure past the known limit'
expect '^  OVER: speed = 0.4 x' 'a floor past its known limit'
expect '^size of the small image .* holds +a size target$' 'a figure within its budget'
expect '^size of the middle image .* known limit +a size target$' 'a figure within the known limit'
expect '^speed too .* known limit +a speed goal$' 'a floor within the known limit'
expect '^  1 budgets name no source in' 'the budget without a source counted'
expect '^    time$' 'the budget without a source named'
expect '^count .* -  +-' 'a figure without a budget'
expect '^  size of the middle image: budget <= 100, the design reaches <= 120: the design reaches 120$' 'the known limit explained'
grep -q '"name": "size of the middle image", "value": 110, "unit": "B", "budget": 100, "op": "<=", "verdict": "known limit", "source": "a size target", "known_limit": 120' "$dir/report.json" ||
    { echo "FAIL: the JSON"; status=1; }
[ $status -eq 0 ] && echo "ok: the report's verdicts, summary and sources" || cat "$report"
exit $status
