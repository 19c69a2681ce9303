// cfxhost's command line, in three parts:
//   1. the words of a file name and of the options (ExtensionOf, FormatOfExtension,
//      LooksLikeLibrary, FormatNamed, DelimiterNamed) and the help's exit statuses;
//   2. the positional arguments: LIBRARY, INPUT and the attributes (TakePositionals);
//   3. the parse itself (ParseCommandLine), over CLI11, and the rules between the options.

#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "app/paths.h"
#include "errors/errors.h"
#include "host/ascii_case.h"
#include "platform/platform.h"

namespace cfxhost {

namespace {

// Keys must be lower case, since lookups lower the text first. The table serves both file
// extensions and the values of --format and --to.
const std::map<std::string, Format> kFormatNames = {{"csv", Format::kCsv}, {"json", Format::kJson}};

// A file name's extension in lower case, after its last dot in its last step; empty when it
// has none.
std::string ExtensionOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find_first_of(kPathSeparators, dot) != std::string::npos) {
    return "";
  }
  return standin::LowerAscii(path.substr(dot + 1));
}

// The format that a file name's extension names, in any letter case, if any.
bool FormatOfExtension(const std::string& path, Format& format) {
  const auto named = kFormatNames.find(ExtensionOf(path));
  if (named == kFormatNames.end()) return false;
  format = named->second;
  return true;
}

bool LooksLikeLibrary(const std::string& path) {
  const std::string extension = ExtensionOf(path);
  return extension == "so" || extension == "dll" || extension == "dylib";
}

// The help's closing lines: each exit status with what it means, from errors.h.
std::string ExitStatusFooter() {
  const std::pair<int, const char*> statuses[] = {
      {kTagReturned, "the tag returned and the query was written"},
      {kTagRaised, "the tag raised the server's error"},
      {kBadUse, "bad use or bad input, found before the tag runs (an unusable --output included)"},
      {kCouldNotFinish, "cfxhost could not finish (out of memory, a failed write)"},
      {kTagBrokeInterface,
       "the tag broke the interface (an escaped C++ exception, a contract violation, the\n"
       "     process ended from inside the library)"},
  };
  std::string footer = "Exit status:\n";
  for (const auto& [status, meaning] : statuses) {
    footer += "  " + std::to_string(status) + "  " + meaning + "\n";
  }
  return footer +
         "  ended by the signal when the tag (or the library, loading or unloading) crashed";
}

// `option` serves only to name the culprit in the message.
Format FormatNamed(const std::string& option, const std::string& value) {
  const auto named = kFormatNames.find(standin::LowerAscii(value));
  if (named == kFormatNames.end()) {
    throw BadUseOrInput(option + " " + value + ": the formats are csv and json");
  }
  return named->second;
}

// One byte other than a quote or a line end; \t stands for a tab.
char DelimiterNamed(const std::string& value) {
  // The shell hands over \t as two characters, a backslash and a t, which become one tab here. An
  // empty value or a multibyte character then fails the size test.
  const std::string byte = value == "\\t" ? "\t" : value;
  if (byte.size() != 1 || byte[0] == '"' || byte[0] == '\r' || byte[0] == '\n') {
    throw BadUseOrInput("--delimiter \"" + value +
                        "\": give one byte other than a quote or a line end (\\t for a tab)");
  }
  return byte[0];
}

// Fills in the positional arguments: LIBRARY, INPUT unless --no-query, then NAME=VALUE pairs.
void TakePositionals(const std::vector<std::string>& positionals, CommandLine& command) {
  std::size_t next = 0;
  if (next == positionals.size()) throw BadUseOrInput("missing LIBRARY (see --help)");
  command.library = positionals[next++];
  if (!command.noQuery) {
    if (next == positionals.size()) {
      throw BadUseOrInput(
          "missing INPUT: give a query file, or - for standard input, after LIBRARY");
    }
    command.input = positionals[next++];
    // An '=' suggests that INPUT was forgotten and an attribute took its place, but a file that
    // really has such a name is still accepted.
    if (command.input.find('=') != std::string::npos && !PathExists(command.input)) {
      throw BadUseOrInput("missing INPUT: " + command.input +
                          " is an attribute; give a query file, or - for standard input, after "
                          "LIBRARY (or --no-query)");
    }
    Format ignored;
    // Either sign is enough to report swapped arguments: an INPUT such as "tag.so", or a LIBRARY
    // such as "rows.csv". Only the answer matters, so the format found is dropped.
    if (LooksLikeLibrary(command.input) || FormatOfExtension(command.library, ignored)) {
      throw BadUseOrInput(
          "LIBRARY comes before INPUT: cfxhost [options] LIBRARY INPUT "
          "[NAME=VALUE ...] (given " +
          command.library + " " + command.input + ")");
    }
  }
  for (; next < positionals.size(); ++next) {
    const std::string& argument = positionals[next];
    // The first '=' splits, so "A=b=c" gives A the value "b=c" and "A=" gives it an empty one,
    // while "=x" has no name and is refused.
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos || equals == 0) {
      throw BadUseOrInput("\"" + argument + "\" is not an attribute NAME=VALUE");
    }
    std::string name = argument.substr(0, equals);
    for (const auto& [given, value] : command.attributes) {
      if (standin::EqualIgnoringCase(given, name)) {
        throw BadUseOrInput("attribute " + name + " is given twice (names ignore case)");
      }
    }
    // Attributes keep the order and letter case in which they were given.
    command.attributes.emplace_back(std::move(name), argument.substr(equals + 1));
  }
}

// CLI11's help with cfxhost's own usage lines in place of the one it makes from the options,
// which cannot say that INPUT goes with all but --no-query.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: cfxhost [options] LIBRARY INPUT [NAME=VALUE ...]\n"
           "       cfxhost [options] --no-query LIBRARY [NAME=VALUE ...]\n";
  }
};

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  ParsedCommandLine parsed;
  CommandLine& command = parsed.command;
  CLI::App app{
      "Runs a CFX tag once on a query file, as the server would, and writes the query "
      "as the tag left it.",
      "cfxhost"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(ExitStatusFooter());
  // "/tmp/x.dll" is a path on every system, never an option written Windows' way.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("cfxhost ") + CFXHOST_VERSION);
  std::vector<std::string> positionals;
  std::string inputFormat;
  std::string outputFormat;
  std::string delimiter;
  app.add_option("arguments", positionals,
                 "LIBRARY, INPUT (a file or -) and attributes NAME=VALUE");
  app.add_option("--format", inputFormat,
                 "format of INPUT, csv or json (default: its extension; - is csv)");
  app.add_option("--to", outputFormat,
                 "format of the output, csv or json (default: the extension of --output, else "
                 "INPUT's)");
  CLI::Option* output =
      app.add_option(
             "-o,--output", command.output,
             "write the query to FILE (- for standard output, the default); an existing file is "
             "replaced whole, keeping its permissions")
          ->type_name("FILE");
  app.add_option("-d,--delimiter", delimiter,
                 "the byte between CSV fields, read and written (default ,; \\t for a tab)");
  app.add_option("--entry", command.entry, "the entry point's name")->capture_default_str();
  app.add_flag("--stats", command.stats,
               "print rows, columns, calls per host operation, the tag call's time and peak "
               "memory");
  app.add_flag("--no-query", command.noQuery, "run the tag without a query; write no query");

  try {
    app.parse(argc, argv);
    TakePositionals(positionals, command);
    if (output->count() > 0 && command.output.empty()) {
      throw BadUseOrInput("--output needs a file name (or - for standard output)");
    }
    if (command.output.empty()) command.output = "-";
    if (command.noQuery && output->count() > 0) {
      throw BadUseOrInput("--output has no query to write with --no-query");
    }
    if (!inputFormat.empty()) {
      command.inputFormat = FormatNamed("--format", inputFormat);
      command.inputFormatGiven = true;
    } else if (!command.noQuery && command.input != "-" &&
               !FormatOfExtension(command.input, command.inputFormat)) {
      throw BadUseOrInput("cannot tell the format of " + command.input +
                          "; give --format csv|json");
    }
    command.outputFormat = command.inputFormat;
    if (!outputFormat.empty()) {
      command.outputFormat = FormatNamed("--to", outputFormat);
    } else if (command.output != "-") {
      FormatOfExtension(command.output, command.outputFormat);
    }
    if (app.count("--delimiter") > 0) {
      command.delimiter = DelimiterNamed(delimiter);
      const bool csvIn = !command.noQuery && command.inputFormat == Format::kCsv;
      const bool csvOut = !command.noQuery && command.outputFormat == Format::kCsv;
      if (!csvIn && !csvOut)
        throw BadUseOrInput("--delimiter applies to CSV, and neither side is CSV");
    }
  } catch (const CLI::Success& e) {
    parsed.exitNow = app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "cfxhost: " << e.what() << " (see --help)\n";
    parsed.exitNow = kBadUse;
  } catch (const BadUseOrInput& e) {
    std::cerr << e.Report() << '\n';
    parsed.exitNow = kBadUse;
  }
  return parsed;
}

}  // namespace cfxhost
