// cfxhost: loads a CFX tag library, runs its entry point once on a query read from a file, on
// the stand-in server, and writes the query as the tag left it.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "call_monitor.h"
#include "command_line.h"
#include "csv_format.h"
#include "file_io.h"
#include "heap_meter.h"
#include "host_exception.h"
#include "input_error.h"
#include "json_format.h"
#include "memory_query.h"
#include "memory_request.h"
#include "tag_library.h"

namespace cfxhost {
namespace {

// The process's exit statuses. A CFX exception from the tag gives 1 through Run, and a
// std::exception that reaches main gives 1 too; an InputError gives 2, whether it came from
// reading or from writing the query.
constexpr int kTagReturned = 0;
constexpr int kTagRaised = 1;
constexpr int kBadInput = 2;

// Only the name shown in error messages changes for "-"; ReadInput still gets the argument as
// typed.
QueryTable ReadTable(const CommandLine& command) {
  const std::string bytes = ReadInput(command.input);
  const std::string name = command.input == "-" ? "<stdin>" : command.input;
  return command.inputFormat == Format::kJson ? ReadJson(bytes, name) : ReadCsv(bytes, name);
}

std::string Serialize(const QueryTable& table, Format format) {
  return format == Format::kJson ? WriteJson(table) : WriteCsv(table);
}

// A high-water mark over the process's whole life, which Linux gives in KiB; it cannot be reset,
// unlike the heap meter.
long PeakResidentKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// `query` is null when the tag ran without one, and rows and columns are then reported as 0.
void PrintStats(const standin::CallMonitor& monitor, const standin::MemoryQuery* query,
                double milliseconds) {
  std::cerr << "rows: " << (query ? query->rowCount() : 0) << '\n'
            << "columns: " << (query ? query->columnNames().size() : 0) << '\n';
  // Relies on the operations being numbered from 0 without gaps up to the count.
  for (int op = 0; op < standin::kHostOperationCount; ++op) {
    const auto operation = static_cast<standin::HostOperation>(op);
    std::cerr << "calls " << standin::HostOperationName(operation) << ": "
              << monitor.Calls(operation) << '\n';
  }
  std::fprintf(stderr, "wall time: %.3f ms\n", milliseconds);
  // The heap is counted through operator new, the tag's and the stand-in host's alike; the
  // resident size is the whole process's, reading the input included.
  std::cerr << "peak memory: " << heap_meter::PeakSinceReset() / 1024
            << " KiB of heap during the tag's run; " << PeakResidentKib()
            << " KiB resident at most (the whole process)\n";
}

// The input is read before the library is loaded, so bad input ends the run before the tag's entry
// point is called. The library is declared before the monitor, query and request, and so is
// destroyed after them.
int Run(const CommandLine& command) {
  std::optional<QueryTable> table;
  if (!command.noQuery) table = ReadTable(command);
  const TagLibrary library(command.library, command.entry);

  standin::CallMonitor monitor;
  std::unique_ptr<standin::MemoryQuery> query;
  if (table) {
    query = std::make_unique<standin::MemoryQuery>(monitor, std::move(table->columns),
                                                   std::move(table->rows));
    // Drops the emptied table before the heap meter is reset.
    table.reset();
  }
  standin::MemoryRequest request(monitor, query.get());
  for (const auto& [name, value] : command.attributes) request.SetAttribute(name, value);

  const standin::HostException* raised = nullptr;
  // The reset and the clock come after the query and attributes are set up, which keeps that work
  // out of the wall time.
  heap_meter::Reset();
  const auto start = std::chrono::steady_clock::now();
  try {
    library.entry()(&request);
  } catch (CCFXException* e) {
    // Kept rather than reported here, so that the variables and statistics are still printed after
    // a raise. Other exceptions pass straight to main, and neither is printed.
    raised = static_cast<const standin::HostException*>(e);
  }
  const auto stop = std::chrono::steady_clock::now();

  // Goes to standard error, as standard output may carry the query.
  for (const auto& [name, value] : request.variables()) std::cerr << name << " = " << value << '\n';
  if (command.stats) {
    PrintStats(monitor, query.get(),
               std::chrono::duration<double, std::milli>(stop - start).count());
  }
  if (raised != nullptr) {
    std::cerr << raised->error() << ": " << raised->diagnostics() << '\n';
    return kTagRaised;
  }
  if (!query) return kTagReturned;

  // The whole text is built before the output is opened: a cell that JSON cannot hold throws here,
  // with nothing written yet.
  const std::string out = Serialize({query->columnNames(), query->rows()}, command.outputFormat);
  if (command.output.empty()) {
    std::cout << out << std::flush;
  } else {
    WriteOutputFile(command.output, out);
  }
  return kTagReturned;
}

}  // namespace
}  // namespace cfxhost

int main(int argc, char** argv) {
  const cfxhost::ParsedCommandLine parsed = cfxhost::ParseCommandLine(argc, argv);
  // A negative value means carry on; zero or more is the exit status itself.
  if (parsed.exitNow >= 0) return parsed.exitNow;
  try {
    return cfxhost::Run(parsed.command);
  } catch (const cfxhost::InputError& e) {
    std::cerr << e.Report() << '\n';
    return cfxhost::kBadInput;
  } catch (const std::exception& e) {
    std::cerr << "cfxhost: the tag let a C++ exception escape: " << e.what() << '\n';
    return cfxhost::kTagRaised;
  }
}
