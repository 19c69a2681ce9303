#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them; extra arguments go to Google Benchmark, such
# as --benchmark_filter='tag/random/'.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset bench
cmake --build --preset bench
build-bench/bench/tindral_benchmarks "$@"
build-bench/bench/cfxhost_format_benchmarks "$@"
