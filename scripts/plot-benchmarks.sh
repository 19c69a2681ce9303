#!/usr/bin/env bash
# Draws the chart of time per row against rows for random keys (one key) from a run of
# tindral_benchmarks (Google Benchmark's JSON): the tag, its own order moved plainly, SQLite, the
# std::sort yardstick and the literal sort where it finishes. Needs gnuplot, which
# "scripts/install-deps.sh plot" installs. A run to plot:
#   build-bench/bench/tindral_benchmarks --benchmark_filter='/random/1key/(1000|10000|100000|1000000)/' \
#     --benchmark_out=build-bench/random.json --benchmark_out_format=json
#   scripts/plot-benchmarks.sh RESULTS.json [CHART.svg]    (default build-bench/time-per-row.svg)
set -euo pipefail
cd "$(dirname "$0")/.."
results=${1:?give a tindral_benchmarks JSON run (see the comment at the top)}
# The tracked chart in bench/results/ is rewritten only when named.
chart=${2:-build-bench/time-per-row.svg}
[ -n "$(command -v gnuplot)" ] || { echo "gnuplot is missing: run scripts/install-deps.sh plot" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/benchmark-series.py "$results" "$work"

plots=()
# (Runs before 2026-12-25 call the tag's own order moved plainly "floor".)
for sorter in tag:"the tag" own_order_moved:"its own order, moved plainly" \
              floor:"its own order, moved plainly" sqlite:"SQLite ORDER BY" \
              std_sort:"std::sort yardstick" literal:"literal partition sort"; do
  name=${sorter%%:*}
  [ -f "$work/$name.dat" ] && plots+=("'$work/$name.dat' using 1:2 with linespoints title '${sorter#*:}'")
done
mkdir -p "$(dirname "$chart")"
gnuplot <<GP
set terminal svg size 720,440 dynamic font 'sans,12' background '#ffffff'
set output '$chart'
set title 'Time per row, random keys, one key, 3 columns (stand-in host)'
set xlabel 'rows'
set ylabel 'nanoseconds per row'
set logscale xy
set format x '10^{%L}'
set key top left
set xrange [700:1.5e6]
set grid
plot $(IFS=,; echo "${plots[*]}")
GP
echo "wrote $chart"
