#!/usr/bin/env bash
# Draws the README's chart, time per row against rows for random keys (one key), from Google
# Benchmark's JSON output: the tag, the floor of server traffic, SQLite, the std::sort yardstick
# and the literal sort where it finishes. Runs the benchmarks it needs when no JSON is given.
#   scripts/plot-benchmarks.sh [RESULTS.json] [CHART.svg]
set -euo pipefail
cd "$(dirname "$0")/.."
results=${1:-}
chart=${2:-bench/results/time-per-row.svg}

if ! command -v gnuplot >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends gnuplot-nox
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$results" ]; then
  scripts/install-deps.sh
  cmake --preset bench
  cmake --build --preset bench --target tindral_benchmarks
  results="$work/results.json"
  build-bench/bench/tindral_benchmarks --benchmark_filter='/random/1key/(1000|10000|100000|1000000)/' \
    --benchmark_out="$results" --benchmark_out_format=json
fi

# One data file per sorter: rows, then nanoseconds per row.
python3 - "$results" "$work" <<'PY'
import json, re, sys
results, work = sys.argv[1], sys.argv[2]
series = {}
for b in json.load(open(results))["benchmarks"]:
    m = re.match(r"(\w+)/random/1key/(\d+)/", b["name"])
    if not m or b.get("run_type", "iteration") != "iteration":
        continue
    sorter, rows = m.group(1), int(m.group(2))
    if rows < 1000:
        continue
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    series.setdefault(sorter, {})[rows] = b["real_time"] * scale / rows
for sorter, points in series.items():
    with open(f"{work}/{sorter}.dat", "w") as out:
        for rows in sorted(points):
            out.write(f"{rows} {points[rows]:.2f}\n")
PY

plots=()
for sorter in tag:"the tag" floor:"floor (server traffic only)" sqlite:"SQLite ORDER BY" \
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
