/*
 * Turns the argument vector into a CommandLine in three steps: CLI11 fills the options and
 * collects the bare arguments, TakePositionals deals those out, and the formats are settled last,
 * since they depend on the input and output names. Failures and help requests are caught here and
 * reported through exitNow, so a caller must look at exitNow before using the command, which may
 * be half filled.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>

#include "input_error.h"
#include "text_match.h"

namespace cfxhost {

namespace {

constexpr int kUsageError = 2;

const std::map<std::string, Format> kFormatNames = {{"csv", Format::kCsv}, {"json", Format::kJson}};

// The format that a file name's extension names, if any.
bool FormatOfExtension(const std::string& path, Format& format) {
  const std::size_t dot = path.rfind('.');
  // A slash after the last dot puts that dot in a folder's name: runs.v2/data has no extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const auto named = kFormatNames.find(standin::FoldAsciiCase(path.substr(dot + 1)));
  if (named == kFormatNames.end()) return false;
  format = named->second;
  return true;
}

// Fills in the positional arguments: LIBRARY, INPUT unless --no-query, then NAME=VALUE pairs.
void TakePositionals(const std::vector<std::string>& positionals, CommandLine& command) {
  std::size_t next = 0;
  // CLI11 is not told that the arguments are required, so their absence is found here.
  if (next == positionals.size()) throw InputError("missing LIBRARY (see --help)");
  command.library = positionals[next++];
  if (!command.noQuery) {
    if (next == positionals.size()) throw InputError("missing INPUT (a query file, or -)");
    command.input = positionals[next++];
  }
  for (; next < positionals.size(); ++next) {
    const std::string& argument = positionals[next];
    // The first equals sign splits the pair: A=b=c gives the name A and the value b=c, and A=
    // gives an empty value, while =b is refused for want of a name.
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos || equals == 0) {
      throw InputError("\"" + argument + "\" is not an attribute NAME=VALUE");
    }
    std::string name = argument.substr(0, equals);
    for (const auto& [given, value] : command.attributes) {
      if (standin::EqualIgnoringAsciiCase(given, name)) {
        throw InputError("attribute " + name + " is given twice (names ignore case)");
      }
    }
    command.attributes.emplace_back(std::move(name), argument.substr(equals + 1));
  }
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  ParsedCommandLine parsed;
  CommandLine& command = parsed.command;
  CLI::App app{
      "Runs a CFX tag once on a query file, as the server would, and writes the query "
      "as the tag left it.",
      "cfxhost"};
  app.footer(
      "Usage: cfxhost [options] LIBRARY INPUT [NAME=VALUE ...]\n"
      "       cfxhost [options] --no-query LIBRARY [NAME=VALUE ...]\n"
      "Exit status: 0 the tag returned; 1 it raised an error; 2 a usage error or bad input.");
  std::vector<std::string> positionals;
  std::string inputFormat;
  std::string outputFormat;
  app.add_option("arguments", positionals,
                 "LIBRARY, INPUT (a file or -) and attributes NAME=VALUE");
  app.add_option("--format", inputFormat, "format of INPUT (default: its extension; - is csv)")
      ->check(CLI::IsMember({"csv", "json"}));
  app.add_option("--to", outputFormat,
                 "format of the output (default: the extension of --output, else INPUT's)")
      ->check(CLI::IsMember({"csv", "json"}));
  app.add_option("-o,--output", command.output, "write the query to FILE, not standard output");
  app.add_option("--entry", command.entry, "the entry point's name")->capture_default_str();
  app.add_flag("--stats", command.stats,
               "print rows, columns, calls per host operation, time and peak memory");
  app.add_flag("--no-query", command.noQuery, "run the tag without a query; write no query");

  try {
    app.parse(argc, argv);
    // This must follow the parse, because --no-query decides whether the second argument is INPUT
    // or already an attribute.
    TakePositionals(positionals, command);
    if (command.noQuery && !command.output.empty()) {
      throw InputError("--output has no query to write with --no-query");
    }
    // With - or --no-query and no --format, inputFormat keeps the default it was constructed with.
    if (!inputFormat.empty()) {
      // The IsMember check has let through only the two keys of the map, so at() finds its entry.
      command.inputFormat = kFormatNames.at(inputFormat);
    } else if (!command.noQuery && command.input != "-" &&
               !FormatOfExtension(command.input, command.inputFormat)) {
      throw InputError("cannot tell the format of " + command.input + "; give --format csv|json");
    }
    command.outputFormat = command.inputFormat;
    if (!outputFormat.empty()) {
      command.outputFormat = kFormatNames.at(outputFormat);
    } else if (!command.output.empty()) {
      // The result is ignored on purpose: an unknown extension leaves the format untouched, so
      // in.json written to out.txt stays JSON.
      FormatOfExtension(command.output, command.outputFormat);
    }
  } catch (const CLI::CallForHelp& e) {
    // CallForHelp derives from ParseError, so its handler has to come first; exit prints the help
    // and gives status 0.
    parsed.exitNow = app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "cfxhost: " << e.what() << " (see --help)\n";
    parsed.exitNow = kUsageError;
  } catch (const InputError& e) {
    std::cerr << e.Report() << '\n';
    parsed.exitNow = kUsageError;
  }
  return parsed;
}

}  // namespace cfxhost
