#!/usr/bin/env bash
# Builds the benchmarks in Release and times the tag on keys shaped like real data against the
# read-once sort and SQLite; with --baseline REF, also builds the tag as it stands at
# git REF (a branch, tag or commit, such as main) and times it in the same interleaved rounds.
# Writes bench/results/DATE-real-keys-COMMIT.json (without host names or paths), the tables made
# from it (.md) and the chart of time per row by shape (.svg). Takes about an hour with every size;
# further arguments go to the benchmark, such as --sizes=10,100,1000 or a --benchmark_filter.
#   scripts/run-real-keys-benchmark.sh [--baseline REF] [ARGUMENTS]
set -euo pipefail
cd "$(dirname "$0")/.."
baseline_ref=""
if [ "${1:-}" = "--baseline" ]; then
  baseline_ref=$2
  shift 2
fi

scripts/install-deps.sh plot
cmake --preset bench
cmake --build --preset bench --target tindral_real_keys_benchmarks

args=()
if [ -n "$baseline_ref" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/src"
  git archive "$baseline_ref" | tar -x -C "$work/src"
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCFX_TINDRAL_BUILD_TESTS=OFF -DCFX_TINDRAL_BUILD_CFXHOST=OFF \
    -DCFX_TINDRAL_BUILD_BENCHMARKS=OFF >"$work/configure.log"
  cmake --build "$work/build" --target CFX_Tindral
  args+=("--baseline=$work/build/CFX_Tindral.so")
fi

out="bench/results/$(date +%F)-real-keys-$(git rev-parse --short HEAD)"
build-bench/bench/tindral_real_keys_benchmarks ${args[@]+"${args[@]}"} "$@" \
  --benchmark_out="$out.json" --benchmark_out_format=json
scripts/real-keys-report.py --scrub "$out.json"
scripts/real-keys-report.py "$out.json" "$out.md" "$out.svg"
echo "tables in $out.md, chart in $out.svg"
