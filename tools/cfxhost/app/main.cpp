// cfxhost: loads a CFX tag library, runs its entry point once on a query read from a file, on
// the stand-in server, and writes the query as the tag left it.
//
// In order: reading the input (ReadTable), writing the output (WriteQuery), the --stats report,
// the end of a run whose tag called the server from two threads at once (EndOnOverlap), one
// line for each failure (ReportFailure), the tag's whole life from loading to the output
// (CallTag), the run (Run) and main.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/caught_exception.h"
#include "app/command_line.h"
#include "app/input_file.h"
#include "app/output_target.h"
#include "app/tag_call_guard.h"
#include "app/tag_library.h"
#include "errors/errors.h"
#include "formats/csv_reader.h"
#include "formats/csv_writer.h"
#include "formats/json_reader.h"
#include "formats/json_writer.h"
#include "host/call_monitor.h"
#include "host/host_exception.h"
#include "host/memory_query.h"
#include "host/memory_request.h"
#include "platform/platform.h"
#include "platform/standard_output.h"
#include "tools/heap_meter/heap_meter.h"

namespace cfxhost {
namespace {

// Whether `bytes` begin, past any white space, as a JSON query does.
bool LooksLikeJson(const std::string& bytes) {
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string::npos && bytes[first] == '{';
}

std::string InputName(const CommandLine& command) {
  return command.input == "-" ? "<stdin>" : command.input;
}

// Threads of cfxhost's own, one a core up to kMostOwnThreads, each marked as such for the crash
// watch. Eight against four parsed 64 MiB of CSV in 30 ms against 55, and took whole runs that
// write a CSV of 10^6 and 4 * 10^6 rows to 0.96 and 0.95 of their time.
constexpr unsigned kMostOwnThreads = 8;

OwnThreads ThreadsOfOurOwn() {
  const unsigned cores = std::thread::hardware_concurrency();
  return {std::clamp(cores, 1U, kMostOwnThreads), TagCallGuard::MarkOwnThread};
}

QueryTable ReadTable(const CommandLine& command) {
  const std::string name = InputName(command);
  try {
    // The file's bytes go as soon as its cells are read: the tag runs without them.
    const std::string bytes = ReadInput(command.input);
    // JSON carries UTF-8 alone: a CSV text that it cannot is reported before the tag runs. A
    // JSON file's texts are UTF-8 already.
    if (command.inputFormat == Format::kJson) return ReadJson(bytes, name);
    try {
      return ReadCsv(bytes, name, command.delimiter, command.outputFormat == Format::kJson,
                     ThreadsOfOurOwn());
    } catch (const BadUseOrInput& e) {
      // Standard input has no extension to tell JSON by: it is CSV unless --format says not.
      if (command.input != "-" || command.inputFormatGiven || !LooksLikeJson(bytes)) throw;
      throw e.WithHint("standard input is read as CSV; for JSON give --format json");
    }
  } catch (const std::bad_alloc&) {
    throw CannotFinish("out of memory while reading", name);
  } catch (const std::length_error&) {
    throw CannotFinish("out of memory while reading", name);  // more than a container can hold
  }
}

// Writes the query as it is formatted. Every text is checked first, so that a text the output
// cannot carry is reported before anything is written (a pipe then is never opened).
void WriteQuery(const OutputTarget& output, const QueryTable& table, const CommandLine& command) {
  try {
    if (command.outputFormat == Format::kJson) {
      // Only a text that the tag wrote can fail here: the input's were checked before it ran.
      CheckJsonCanWrite(table, ThreadsOfOurOwn());
      output.Write(
          [&](ByteSink& out) { WriteJson(table, out, ThreadsOfOurOwn()); });
    } else {
      output.Write([&](ByteSink& out) {
        WriteCsv(table, command.delimiter, out, ThreadsOfOurOwn());
      });
    }
  } catch (const BadUseOrInput& e) {
    throw CannotFinish(e.what());
  } catch (const std::bad_alloc&) {
    throw CannotFinish("out of memory while writing the query");
  }
}

void PrintStats(const standin::CallMonitor& monitor, std::size_t rows, std::size_t columns,
                double milliseconds, std::size_t heapPeak) {
  std::cerr << "rows: " << rows << '\n' << "columns: " << columns << '\n';
  for (int op = 0; op < standin::kHostOperationCount; ++op) {
    const auto operation = static_cast<standin::HostOperation>(op);
    std::cerr << "calls " << standin::HostOperationName(operation) << ": "
              << monitor.Calls(operation) << '\n';
  }
  std::fprintf(stderr, "tag call time: %.3f ms\n", milliseconds);
  // The heap is counted through cfxhost's operator new, which the loaded tag's allocations
  // reach on Linux. A Windows DLL carries its own C++ runtime, whose operator new cfxhost cannot
  // see. The peak memory is the whole process's, reading and writing the files included.
  if (TagHeapIsSeen()) {
    std::cerr << "peak memory: " << heapPeak / 1024
              << " KiB of heap claimed by the tag during its call (the stand-in host's own not "
                 "counted); ";
  } else {
    std::cerr << "peak memory: the tag's heap is not seen (the DLL carries its own C++ runtime); ";
  }
  std::cerr << PeakMemoryKib() << " KiB " << PeakMemoryName() << " (the whole process)\n";
  if (const char* unseen = TagCallGuard::Unseen()) std::cerr << "not watched: " << unseen << '\n';
}

// The stand-in tells this when two of the tag's threads are inside the server at once: what
// both calls touch may be torn, so the run ends here, with one line, writing nothing. Any
// other thread that overlaps meanwhile waits for the end.
void EndOnOverlap(const char* what) {
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    const std::string line =
        InterfaceBroken(std::string("the tag broke the interface: ") + what).Report() + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    EndProcessNow(kTagBrokeInterface);
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Reports the failure being handled in one line; returns its exit status. Called in a catch.
int ReportFailure() {
  try {
    throw;
  } catch (const BadUseOrInput& e) {
    std::cerr << e.Report() << '\n';
    return e.kExitStatus;
  } catch (const CannotFinish& e) {
    std::cerr << e.Report() << '\n';
    return e.kExitStatus;
  } catch (const InterfaceBroken& e) {
    std::cerr << e.Report() << '\n';
    return e.kExitStatus;
  } catch (const std::bad_alloc&) {
    std::cerr << "cfxhost: out of memory\n";
    return kCouldNotFinish;
  } catch (const std::exception& e) {
    // cfxhost's own failure, not the tag's (those are caught around the call): one line.
    std::cerr << "cfxhost: could not finish: " << e.what() << '\n';
    return kCouldNotFinish;
  }
}

// Loads the library, runs the tag's call on `table` and writes the query to `output`; returns
// the exit status. Sets `keepLoaded` when the call left threads of its own running: the library
// then stays loaded, as the server keeps it.
int CallTag(const CommandLine& command, std::optional<QueryTable>& table,
            const std::optional<OutputTarget>& output, bool& keepLoaded) {
  // The library's whole life is watched, its loading and unloading as well as the tag's call.
  const TagCallGuard guard;
  const long process = ProcessId();
  const int threadsBefore = ThreadCount();
  std::optional<TagLibrary> library;
  if (const std::string warning = LibraryWarning(command.library); !warning.empty()) {
    std::cerr << warning << '\n';
  }
  TagCallGuard::SetPhase(LibraryPhase::kLoading);
  library.emplace(command.library, command.entry);
  TagCallGuard::SetPhase(LibraryPhase::kNone);
  struct Unload {
    std::optional<TagLibrary>& library;
    const bool& keep;
    ~Unload() {
      if (keep) {
        library->KeepLoaded();
        return;
      }
      TagCallGuard::SetPhase(LibraryPhase::kUnloading);
      library.reset();
      TagCallGuard::SetPhase(LibraryPhase::kNone);
    }
  } unload{library, keepLoaded};

  standin::SetOverlapHandler(EndOnOverlap);
  standin::CallMonitor monitor;
  std::unique_ptr<standin::MemoryQuery> query;
  QueryTable result;
  if (table) {
    result.byteOrderMark = table->byteOrderMark;
    result.shape = table->shape;
    result.kinds = std::move(table->kinds);
    try {
      query = std::make_unique<standin::MemoryQuery>(monitor, std::move(table->columns),
                                                     std::move(table->cells));
    } catch (const std::bad_alloc&) {
      throw CannotFinish("out of memory while reading", InputName(command));
    }
    table.reset();
  }
  standin::MemoryRequest request(monitor, query.get());
  for (const auto& [name, value] : command.attributes) request.SetAttribute(name, value);

  const CCFXException* raised = nullptr;
  std::string escaped;
  // The tag's own claims alone: not the guard's signal stack, made before the count starts, nor
  // the stand-in host's inside its calls.
  heap_meter::ExcludeWhile(standin::InsideHostCall);
  heap_meter::Reset();
  const auto start = std::chrono::steady_clock::now();
  TagCallGuard::SetPhase(LibraryPhase::kCalling);
  try {
    library->entry()(&request);
  } catch (CCFXException* e) {
    raised = e;
  } catch (...) {
    escaped = DescribeCaughtException();
  }
  TagCallGuard::SetPhase(LibraryPhase::kNone);
  const auto stop = std::chrono::steady_clock::now();
  // A library that forked and returns in the child: only the process that made the call
  // writes, so the child leaves at once, running nothing of the parent's.
  if (ProcessId() != process) EndProcessNow(kForkedChild);
  const int threadsAfter = ThreadCount();
  keepLoaded = threadsBefore >= 0 && threadsAfter > threadsBefore;
  // What the output depends on is put back as it was before the call. A relative -o means
  // relative to where cfxhost started: with that folder beyond reach, nothing is written.
  if (!PutBackStartingState()) {
    throw InterfaceBroken("the tag left the folder that cfxhost started in out of reach: " +
                          SystemFiles().ErrorText());
  }
  // What the tag printed, now on standard error, comes before cfxhost's own reports.
  std::cout.flush();
  std::fflush(stdout);
  const std::size_t heapPeak = heap_meter::PeakSinceReset();

  // What the tag set, then the call's figures, then what came of the call: in that order
  // whatever came of it.
  for (const auto& [name, value] : request.variables()) {
    std::cerr << OneLine(name) << " = " << OneLine(value) << '\n';
  }
  if (command.stats) {
    PrintStats(monitor, query ? query->rowCount() : 0, query ? query->columnNames().size() : 0,
               std::chrono::duration<double, std::milli>(stop - start).count(), heapPeak);
  }
  if (!monitor.violations().empty()) {
    throw InterfaceBroken("the tag broke the interface: " + monitor.violations().front());
  }
  if (!escaped.empty()) throw InterfaceBroken("the tag let a C++ exception escape: " + escaped);
  if (raised != nullptr) {
    if (!monitor.Owns(raised)) {
      throw InterfaceBroken("the tag threw a CCFXException that the server never raised");
    }
    const auto* host = static_cast<const standin::HostException*>(raised);
    std::cerr << OneLine(host->error()) << ": " << OneLine(host->diagnostics()) << '\n';
    return kTagRaised;
  }
  if (query) {
    if (output->isStandardOutput() && !QueryStreamIsIntact()) {
      throw InterfaceBroken("the tag closed the query's stream (standard output)");
    }
    result.columns = query->columnNames();
    result.cells = query->TakeCells();
    // Threads the tag left may still run its code while the output is written.
    struct Writing {
      Writing() { TagCallGuard::SetPhase(LibraryPhase::kWriting); }
      ~Writing() { TagCallGuard::SetPhase(LibraryPhase::kNone); }
    } writing;
    WriteQuery(*output, result, command);
  }
  return kTagReturned;
}

// How a run ended: its exit status, and whether the library stays loaded (threads of its own
// still run its code), so that the process must end without unloading or destroying anything
// under them (the library's static destructors, and cfxhost's own).
struct RunEnd {
  int status;
  bool libraryKeptLoaded;
};

// Runs the command and reports a failure in one line.
RunEnd Run(const CommandLine& command) {
  bool keepLoaded = false;
  try {
    // An unusable output is bad use, found before anything is read or run.
    std::optional<OutputTarget> output;
    if (!command.noQuery) output.emplace(command.output);
    // Writing the query over the library would destroy it; the file is known by what it is, so
    // another name or a link for it is refused too.
    if (output && output->Replaces(command.library)) {
      throw BadUseOrInput("is the LIBRARY itself; write the query to another file", command.output);
    }
    std::optional<QueryTable> table;
    if (!command.noQuery) table = ReadTable(command);
    return {CallTag(command, table, output, keepLoaded), keepLoaded};
  } catch (...) {
    return {ReportFailure(), keepLoaded};
  }
}

}  // namespace
}  // namespace cfxhost

int main(int argc, char** argv) {
  cfxhost::UseBinaryStandardStreams();
  std::vector<std::string> arguments = cfxhost::Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const cfxhost::ParsedCommandLine parsed =
      cfxhost::ParseCommandLine(static_cast<int>(arguments.size()), pointers.data());
  if (parsed.exitNow >= 0) return parsed.exitNow;
  // From here on standard output holds the query alone, whatever the library prints.
  cfxhost::SetStandardOutputAside();
  cfxhost::TakeStartingState();
  const auto [status, libraryKeptLoaded] = cfxhost::Run(parsed.command);
  if (libraryKeptLoaded) {
    // Threads of the library's may still run its code: end without unloading or destroying
    // anything under them.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    cfxhost::EndProcessNow(status);
  }
  return status;
}
