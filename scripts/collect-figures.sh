#!/usr/bin/env bash
# Runs what the README's headline figures come from and writes them down: every test program of
# the default build with its GoogleTest XML (the sweeps record their failure points there), the
# three fuzz targets for 30 seconds each, and a real-keys benchmark run already made by
# scripts/run-real-keys-benchmark.sh (benchmarks are never run here, nor in CI). Then
# scripts/figures.py writes bench/results/DATE-figures.md and fills the README's table from it.
# With a second record, a run of scripts/end-to-end.py, the figures have cfxhost's end to end too.
#   scripts/collect-figures.sh bench/results/DATE-real-keys-COMMIT.json [END-TO-END.json]
set -euo pipefail
cd "$(dirname "$0")/.."
real_keys=${1:?give the real-keys run, such as bench/results/2026-12-24-real-keys-40cf5e5.json}
end_to_end=${2:-}

scripts/install-deps.sh
records=build-figures
rm -rf "$records"
mkdir -p "$records/tests" "$records/fuzz"

cmake --preset default
cmake --build build
for program in build/tests/*_tests; do
  name=$(basename "$program")
  echo "== $name"
  "$program" --gtest_brief=1 --gtest_output="xml:$records/tests/$name.xml"
done

cmake --preset fuzz
cmake --build --preset fuzz
for target in tag csv_reader json_reader; do
  echo "== ${target}_fuzzer, 30 s"
  found=$(mktemp -d)  # new inputs land here; the seed corpus stays as it is
  "build-fuzz/fuzz/${target}_fuzzer" -max_total_time=30 -print_final_stats=1 \
    "$found" "fuzz/corpus/$target" 2> "$records/fuzz/${target}_fuzzer.log"
  rm -rf "$found"
done

scripts/figures.py --tests "$records/tests" --fuzz "$records/fuzz" --real-keys "$real_keys" \
  ${end_to_end:+--end-to-end "$end_to_end"}
