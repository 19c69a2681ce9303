#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cfxhost {

enum class Format { kCsv, kJson };

// What one run of cfxhost is asked to do.
struct CommandLine {
  std::string library;
  bool noQuery = false;
  std::string input;  // "-" for standard input; empty with noQuery
  Format inputFormat = Format::kCsv;
  bool inputFormatGiven = false;  // by --format, rather than taken from INPUT's extension
  Format outputFormat = Format::kCsv;
  std::string output;    // "-" for standard output, the default
  char delimiter = ',';  // between CSV fields, read and written
  std::string entry = "ProcessTagRequest";
  bool stats = false;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// The outcome of reading the arguments: a command line to run, or an exit status to leave with
// at once (after --help or --version, or a usage error already reported on standard error).
struct ParsedCommandLine {
  CommandLine command;
  int exitNow = -1;  // -1: run the command
};

ParsedCommandLine ParseCommandLine(int argc, char** argv);

}  // namespace cfxhost
