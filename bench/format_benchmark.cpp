// Times cfxhost's readers and writers on 3-column tables of 10^5 to 10^6 rows, CSV and JSON by
// rows, so that reading and writing stay linear and JSON stays near CSV per row. Reports rows
// and bytes per second.

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>

#include "formats/csv_reader.h"
#include "formats/csv_writer.h"
#include "formats/json_reader.h"
#include "formats/json_writer.h"

namespace {

// Keys of five letters in random case, a second key of few values and a unique payload: the
// sort benchmarks' shape.
const cfxhost::QueryTable& Table(int rows) {
  // Tables are built on first use and kept for the whole run, so the read and write benchmarks of
  // one size share the same rows. References handed out earlier stay valid, because std::map does
  // not move its entries when others are added.
  static std::map<int, cfxhost::QueryTable> tables;
  cfxhost::QueryTable& table = tables[rows];
  // Indexing the map with a new size inserts an empty table, so missing columns mean that it still
  // has to be filled.
  if (table.columns.empty()) {
    std::mt19937 random(static_cast<unsigned>(rows));
    const auto letters = [&](int count) {
      std::string text;
      for (int i = 0; i < count; ++i) {
        const char letter = static_cast<char>('a' + random() % 26);
        text += (random() & 1) != 0 ? static_cast<char>(letter - 'a' + 'A') : letter;
      }
      return text;
    };
    table.columns = {"K1", "K2", "PAYLOAD"};
    table.cells = standin::CellTexts(table.columns.size());
    for (int r = 0; r < rows; ++r) {
      table.cells.Append(letters(5));
      table.cells.Append(letters(1));
      table.cells.Append("payload " + std::to_string(r));
    }
  }
  return table;
}

using Writer = std::string (*)(const cfxhost::QueryTable&);
using Reader = cfxhost::QueryTable (*)(const std::string&, const std::string&);

// Gives CSV writing the one-argument signature that Writer points to.
std::string WriteCsvComma(const cfxhost::QueryTable& table) { return cfxhost::WriteCsv(table); }
cfxhost::QueryTable ReadCsvComma(const std::string& bytes, const std::string& name) {
  return cfxhost::ReadCsv(bytes, name);
}

void Report(benchmark::State& state, std::size_t bytes) {
  // Items are rows: ten iterations over 100000 rows count as 1000000.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void Write(benchmark::State& state, Writer write) {
  // Fetched before the loop, so that building the table is not timed.
  const cfxhost::QueryTable& table = Table(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = write(table);
    // Each pass writes the same table, so the last length stands for all of them. Freeing `out`
    // falls inside the timed pass.
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, bytes);
}

void Read(benchmark::State& state, Writer write, Reader read) {
  // The input text is written once, ahead of the timed loop, which leaves parsing and destroying
  // the parsed table as the work measured.
  const std::string bytes = write(Table(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    const cfxhost::QueryTable table = read(bytes, "bench");
    benchmark::DoNotOptimize(table.cells.cellCount());
  }
  Report(state, bytes.size());
}

void CsvWrite(benchmark::State& state) { Write(state, WriteCsvComma); }
void JsonWrite(benchmark::State& state) { Write(state, cfxhost::WriteJson); }
void CsvRead(benchmark::State& state) { Read(state, WriteCsvComma, ReadCsvComma); }
void JsonRead(benchmark::State& state) { Read(state, cfxhost::WriteJson, cfxhost::ReadJson); }

void Sizes(benchmark::internal::Benchmark* b) {
  // The row count given here is what the timing functions read back as range(0).
  b->Arg(100000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(CsvRead)->Name("csv/read")->Apply(Sizes);
BENCHMARK(JsonRead)->Name("json/read")->Apply(Sizes);
BENCHMARK(CsvWrite)->Name("csv/write")->Apply(Sizes);
BENCHMARK(JsonWrite)->Name("json/write")->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
