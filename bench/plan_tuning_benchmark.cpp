// Times the planner alone, on ranks in the shapes that the partition sort meets, for the
// shipped PlanTuning and for each of its values moved down and up with the others kept: the
// figures behind the values that partition_plan.h gives. Every tuning gives the same order (the
// planner's tests hold each against the literal sort), so only the time differs.
//
//   build-bench/bench/tindral_plan_tuning_benchmarks --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "sort/partition_plan.h"
#include "testing/key_patterns/key_patterns.h"

using tindral::PlanPartitionOrder;
using tindral::PlanTuning;

using tindral_test::KeyPattern;

namespace {

// One tuning to time: its name, as "value=N" of the one field moved, and the tuning itself.
struct TuningCase {
  std::string name;
  PlanTuning tuning;
};

std::vector<TuningCase> TuningCases() {
  std::vector<TuningCase> cases = {{"shipped", PlanTuning{}}};
  const auto moved = [&cases](const std::string& field, int value, auto set) {
    PlanTuning tuning;
    set(tuning, value);
    cases.push_back({field + "=" + std::to_string(value), tuning});
  };
  for (int v : {4, 8, 32, 64})
    moved("linearScanLimit", v, [](PlanTuning& t, int x) { t.linearScanLimit = x; });
  for (int v : {32, 64, 256, 512})
    moved("treeMinLength", v, [](PlanTuning& t, int x) { t.treeMinLength = x; });
  for (int v : {2, 8, 16})
    moved("staleScanDivisor", v, [](PlanTuning& t, int x) { t.staleScanDivisor = x; });
  for (int v : {0, 32, 64})
    moved("chunkLength", v, [](PlanTuning& t, int x) { t.chunkLength = x; });
  for (int v : {0, 16, 32}) moved("maskLength", v, [](PlanTuning& t, int x) { t.maskLength = x; });
  return cases;
}

// Ranks with ties (the planner's whole work; ranks without repeats take a shortcut), in the
// shapes where the scans run long or short. The three reversed shapes came after the run that
// set the tuning, with the searches that rows in reverse order take.
constexpr KeyPattern kPatterns[] = {KeyPattern::kRandomFewValues, KeyPattern::kOrganPipe,
                                    KeyPattern::kSawtooth,        KeyPattern::kTwoValues,
                                    KeyPattern::kAllEqual,        KeyPattern::kReversedWithTies,
                                    KeyPattern::kReversedFewTies, KeyPattern::kReversedOverEmpties};

void Plan(benchmark::State& state, KeyPattern pattern, int positions, PlanTuning tuning) {
  std::mt19937 random(20261224);
  const std::vector<int> ranks = tindral_test::PatternValues(pattern, positions, random);
  for (auto _ : state) {
    std::vector<int> order = PlanPartitionOrder(ranks, tuning);
    benchmark::DoNotOptimize(order.data());
  }
  state.SetItemsProcessed(state.iterations() * positions);
}

}  // namespace

int main(int argc, char** argv) {
  for (const TuningCase& c : TuningCases()) {
    for (KeyPattern pattern : kPatterns) {
      for (int positions : {100000, 1000000}) {
        std::string shape = tindral_test::KeyPatternName(pattern);
        for (char& ch : shape) ch = (ch == ' ' || ch == ',') ? '_' : ch;
        const std::string name = "plan/" + c.name + "/" + shape + "/" + std::to_string(positions);
        benchmark::RegisterBenchmark(name.c_str(), Plan, pattern, positions, c.tuning)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
