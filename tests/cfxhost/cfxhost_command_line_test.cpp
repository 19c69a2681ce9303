// cfxhost's command line and exit statuses: --version and --help, the hint for JSON on
// standard input, --stats, each validation error as a page sees it, library names and UTF-8
// arguments, each kind of bad use and bad input (exit 2, nothing written), and cfxhost's own
// failures under limits (exit 3).

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cfxhost/run_cfxhost.h"

namespace {

using cfxhost_test::Exists;
using cfxhost_test::kLibrary;
using cfxhost_test::kStaffCsv;
using cfxhost_test::Outcome;
using cfxhost_test::RunCfxhost;
using cfxhost_test::Scratch;
using cfxhost_test::ScratchFile;
using cfxhost_test::Slurp;

// --version and --help are answered at once, on standard output; the help shows one usage
// block, with -o's argument named FILE, and the exit statuses.
TEST(CfxhostCommandLine, VersionAndHelpGoToStandardOutput) {
  const Outcome version = RunCfxhost({"--version"});
  EXPECT_EQ(version.status, 0);
  // Only the start is compared: rfind from position 0 can match nowhere else, so whatever follows
  // the name is free to change.
  EXPECT_EQ(version.out.rfind("cfxhost ", 0), 0u) << version.out;
  const Outcome help = RunCfxhost({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("4  the tag broke the interface"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Usage: cfxhost [options] LIBRARY INPUT [NAME=VALUE ...]\n"
                          "       cfxhost [options] --no-query LIBRARY [NAME=VALUE ...]\n"),
            std::string::npos)
      << help.out;
  // First and last position being equal means a single "Usage:"; two failed searches would be
  // equal as well, but the check above rules that out.
  EXPECT_EQ(help.out.find("Usage:"), help.out.rfind("Usage:")) << "one usage block";
  EXPECT_NE(help.out.find("-o,--output FILE"), std::string::npos) << help.out;
}

// Standard input has no extension to tell JSON by, so it is read as CSV unless --format says
// otherwise: JSON there fails as CSV, with a hint to give --format json. A CSV that fails, and a
// file whose extension names its format, get no hint.
TEST(CfxhostCommandLine, JsonOnStandardInputWithoutFormatGetsAHint) {
  const std::string json = "{\n  \"COLUMNS\": [\"A\"],\n  \"DATA\": [[\"b\"], [\"a\"]]\n}\n";
  const Outcome hinted = RunCfxhost({kLibrary, "-", "COLUMN1=A"}, json);
  EXPECT_EQ(hinted.status, 2);
  EXPECT_EQ(hinted.out, "");
  EXPECT_EQ(hinted.err,
            "cfxhost: <stdin>:2: a quote inside an unquoted field (quote the whole field and "
            "double the quote); standard input is read as CSV; for JSON give --format json\n");

  // The same bytes with the format named are accepted. The rows come back as a, b where the input
  // had b, a, and the output is JSON though no --to was given.
  const Outcome asJson = RunCfxhost({kLibrary, "--format", "json", "-", "COLUMN1=A"}, json);
  EXPECT_EQ(asJson.status, 0) << asJson.err;
  EXPECT_EQ(asJson.out, "{\"COLUMNS\":[\"A\"],\"DATA\":[\n[\"a\"],\n[\"b\"]\n]}\n");

  const Outcome badCsv = RunCfxhost({kLibrary, "-", "COLUMN1=A"}, "A\n\"b\n");
  EXPECT_EQ(badCsv.err, "cfxhost: <stdin>:2: a quoted field is never closed\n");
  const std::string file = ScratchFile("looks-like-json.csv", json);
  const Outcome named = RunCfxhost({kLibrary, file, "COLUMN1=A"});
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(named.err.find("--format json"), std::string::npos) << named.err;
}

#if !defined(_WIN32)
// --stats counts the heap that the tag itself claims: none for a few rows of short texts,
// sorted on the call's own stack, and some for a long query; never the stand-in host's own.
TEST(Cfxhost, StatsCountTheTagsOwnHeapAlone) {
  // 7919 and 3000 share no factor, so r * 7919 % 3000 takes each value from 0 to 2999 once, out of
  // order: r = 0, 1, 2 give 0, 1919, 838. The sort thus has 3000 distinct keys to put in order.
  std::string many = "K\n";
  for (int r = 0; r < 3000; ++r) many += std::to_string((r * 7919) % 3000) + "\n";
  const struct {
    const char* file;
    std::string contents;
    bool claims;
  } cases[] = {{"few.csv", "K\nb\na\nc\n", false}, {"many.csv", many, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome outcome =
        RunCfxhost({"--stats", kLibrary, ScratchFile(c.file, c.contents), "COLUMN1=K"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::string zero =
        "peak memory: 0 KiB of heap claimed by the tag during its call (the stand-in host's own "
        "not counted); ";
    // Both sides are booleans: the zero line must be there for few.csv and must be missing for
    // many.csv.
    EXPECT_EQ(outcome.err.find(zero) != std::string::npos, !c.claims) << outcome.err;
    // Without this, a report missing altogether would pass for many.csv as heap claimed.
    EXPECT_NE(outcome.err.find("KiB of heap claimed by the tag"), std::string::npos);
  }
}
#endif

// A tag error as the page sees it: `attributes` follow the library and the input on the command
// line, `variable` is the name printed before the equals sign, and `message` is expected twice,
// once as that variable's value and once inside the tag's error line.
struct PageErrorCase {
  std::vector<std::string> attributes;
  std::string variable;
  std::string message;
};

TEST(Cfxhost, ValidationErrorsReachStandardErrorAsAPageSeesThem) {
  const std::string input = ScratchFile("errors.csv", kStaffCsv);
  // An unknown column is refused for COLUMN1 and COLUMN2 alike, but the two messages differ in the
  // case of "query". ERROR renames the variable, here to page.problem, and leaves the second line
  // as it is. " asc" is refused with its leading space, so a value is not trimmed first, and
  // ORDER2 is checked even though no COLUMN2 is given.
  const PageErrorCase cases[] = {
      {{}, "Tindral.Error", "Required COLUMN1 attribute not found"},
      {{"COLUMN1=DEPARTMNT"}, "Tindral.Error", "Column COLUMN1 not found in QUERY."},
      {{"COLUMN1=DEPT", "COLUMN2=nope", "ERROR=page.problem"},
       "page.problem",
       "Column COLUMN2 not found in query."},
      {{"COLUMN1=DEPT", "ORDER1=up"},
       "Tindral.Error",
       "Possible values of ORDER1 are 'ASC' or 'DESC'."},
      {{"COLUMN1=DEPT", "ORDER2= asc"},
       "Tindral.Error",
       "Possible values of ORDER2 are 'ASC' or 'DESC'."},
  };
  for (const PageErrorCase& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments = {kLibrary, input};
    arguments.insert(arguments.end(), c.attributes.begin(), c.attributes.end());
    const Outcome outcome = RunCfxhost(arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.variable + " = " + c.message +
                               "\nError occurred in CFX_TINDRAL tag: " + c.message + "\n");
  }
  // A request without a query still reaches the tag, which reports the lack itself, so this is
  // status 1 with both lines and not a usage error.
  const Outcome noQuery = RunCfxhost({"--no-query", kLibrary, "COLUMN1=DEPT"});
  EXPECT_EQ(noQuery.status, 1);
  EXPECT_EQ(noQuery.out, "");
  EXPECT_EQ(noQuery.err,
            "Tindral.Error = Required QUERY not found.\n"
            "Error occurred in CFX_TINDRAL tag: Required QUERY not found.\n");
}

// A bare library name is the file in the current folder, as a path would be, not one found by
// searching the system's library folders.
TEST(Cfxhost, ABareLibraryNameIsTheFileInTheCurrentFolder) {
  const std::string folder = Scratch() + "/bare";
  std::filesystem::create_directory(folder);
  const std::string name = std::filesystem::path(kLibrary).filename().string();
  // u8path reads the bytes as UTF-8; a path built from a plain narrow string would take them in
  // the system's code page on Windows.
  std::filesystem::copy_file(std::filesystem::u8path(kLibrary),
                             std::filesystem::u8path(folder + "/" + name));
  const std::string input = ScratchFile("bare/q.csv", "K\r\nb\r\na\r\n");
  cfxhost_test::RunOptions options;
  // The run starts in this folder, so the two bare names, the library's and q.csv, both mean files
  // in it.
  options.workingDirectory = folder;
  const Outcome outcome = RunCfxhost({name, "q.csv", "COLUMN1=K"}, options);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "K\r\na\r\nb\r\n");
}

// Attributes and paths are UTF-8 on every system: on Windows cfxhost reads them from the wide
// command line, which the system's code page could not carry.
TEST(Cfxhost, NonAsciiAttributesAndPathsReachTheTag) {
  // The bytes are spelled as escapes so that the source file's own encoding cannot change them.
  // The header ends in 0xC3 0x89 and one cell is 0xC3 0xA9, the capital and the small form of one
  // letter outside ASCII.
  const std::string input = ScratchFile("caf\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac.csv",
                                        "CAF\xc3\x89,N\r\nb,1\r\n\xc3\xa9,2\r\na,3\r\n");
  const std::string output = Scratch() + "/\xc3\xb8ut.csv";
  const Outcome outcome = RunCfxhost({kLibrary, input, "COLUMN1=caf\xc3\x89", "-o", output});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // The order is a, b and then the cell that starts with byte 0xC3, which is above the ASCII
  // letters. Reading the file back by its UTF-8 name also shows that the output path arrived
  // whole.
  EXPECT_EQ(Slurp(output), "CAF\xc3\x89,N\r\na,3\r\nb,1\r\n\xc3\xa9,2\r\n");

  // A name that differs beyond ASCII letter case names no column, as on a page.
  const Outcome other = RunCfxhost({kLibrary, input, "COLUMN1=caf\xc3\xa9"});
  // Here the attribute's last byte is 0xA9 where the header has 0x89. The run above matched caf to
  // CAF because only the ASCII letters differed in case.
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err,
            "Tindral.Error = Column COLUMN1 not found in QUERY.\n"
            "Error occurred in CFX_TINDRAL tag: Column COLUMN1 not found in QUERY.\n");
}

// One bad run and the single line it must print. A case without `file` gets an empty path, so it
// must not use "@" in its arguments or its error.
struct BadInputCase {
  const char* name;
  std::string file;  // written under this name in the scratch folder; empty for none
  std::string contents;
  std::vector<std::string> arguments;  // "@" stands for the file's path, "+" for a good CSV
  std::string error;  // the one line on standard error; "@" stands for the file's path
};

// The system's own words for a missing path and for a file that is no library.
#if defined(_WIN32)
const std::string kNoSuchPath = cfxhost_test::SystemText(ERROR_PATH_NOT_FOUND);
// The "@" is the table's mark for the file's path; it is given to the system's text here and
// replaced with the real path when the case runs.
const std::string kNotALibrary = cfxhost_test::SystemText(ERROR_BAD_EXE_FORMAT, "@");
const std::string kNoSuchLibrary =
    cfxhost_test::SystemText(ERROR_MOD_NOT_FOUND, "/nonexistent/tag.dll");
#else
// These are the exact words of the C library and the dynamic loader on Linux, compared as they
// stand, so a system that words them differently needs its own branch.
const std::string kNoSuchPath = "No such file or directory";
// The loader says this of a file long enough to hold an ELF header that does not start like one. A
// shorter file is reported in other words, so the case's contents have 81 bytes.
const std::string kNotALibrary = "@: invalid ELF header";
const std::string kNoSuchLibrary =
    "/nonexistent/tag.dll: cannot open shared object file: No such file or directory";
#endif

// The first bytes of a 64-bit little-endian ELF shared library for the machine `machine`
// (e_machine), and of a PE DLL for the machine `machine` (its Machine field): all the loader
// and cfxhost read of a library of another machine.
std::string ElfHeader(unsigned machine) {
  std::string bytes(
      "\x7f"
      "ELF\x02\x01\x01",
      7);
  bytes.resize(64, '\0');
  bytes[16] = 3;  // ET_DYN
  bytes[18] = static_cast<char>(machine & 0xff);
  bytes[19] = static_cast<char>(machine >> 8);
  return bytes;
}
std::string PeHeader(unsigned machine) {
  std::string bytes = "MZ";
  bytes.resize(0x3C, '\0');
  bytes += std::string("\x40\0\0\0", 4);
  bytes += std::string("PE\0\0", 4);
  bytes += static_cast<char>(machine & 0xff);
  bytes += static_cast<char>(machine >> 8);
  bytes.resize(512, '\0');
  return bytes;
}

#if defined(_WIN32)
const std::string kForeignElf = "it is a Linux library for ARM64; this cfxhost loads Windows DLLs";
const std::string kForeignPe = "it is built for ARM64, and this cfxhost runs on x86-64";
#else
const std::string kForeignElf = "it is built for ARM64, and this cfxhost runs on x86-64";
const std::string kForeignPe =
    "it is a Windows DLL for ARM64; this cfxhost loads Linux libraries (.so)";
#endif

// A folder in the scratch folder whose name says CSV.
std::string QueryNamedFolder() {
  // The table calls this twice, for the argument and for the expected text. A folder that is
  // already there is no error to create_directories, so both calls give the same path.
  const std::string folder = Scratch() + "/d.csv";
  std::filesystem::create_directories(std::filesystem::u8path(folder));
  return folder;
}

TEST(Cfxhost, BadInputExitsWithStatusTwoAndWritesNothing) {
  const std::string json = "{\"COLUMNS\":[\"A\",\"B\"],\n\"DATA\":[\n[\"x\",1],\n";
  const BadInputCase cases[] = {
      {"missing file",
       "",
       "",
       {kLibrary, "/nonexistent/q.csv", "COLUMN1=A"},
       "cfxhost: /nonexistent/q.csv: cannot open: " + kNoSuchPath},
      {"a folder",
       "",
       "",
       {kLibrary, "/", "--format", "csv", "COLUMN1=A"},
       "cfxhost: /: is a folder, not a file to read"},
      {"a folder named like a query",
       "",
       "",
       {kLibrary, QueryNamedFolder(), "COLUMN1=A"},
       "cfxhost: " + QueryNamedFolder() + ": is a folder, not a file to read"},
      {"unterminated quote",
       "q1.csv",
       "A,B\n1,2\n3,\"x\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: a quoted field is never closed"},
      {"text after a closing quote",
       "q2.csv",
       "A,B\n\"x\"y,2\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:2: text after a closing quote"},
      {"too many fields",
       "q3.csv",
       "A,B\n1,2\n3,4,5\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: row has 3 fields, the header 2"},
      {"too few fields",
       "q4.csv",
       "A,B\n1\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:2: row has 1 field, the header 2"},
      {"empty file",
       "q5.csv",
       "",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @: the file is empty: no header row"},
      {"duplicate column",
       "q6.csv",
       "Name,NAME\n1,2\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:1: column name \"NAME\" repeats an earlier one (ignoring case)"},
      {"NUL byte",
       "q7.csv",
       std::string("A\nx\0y\n", 6),
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:2: a field holds a NUL byte, which a text cannot"},
      {"NUL byte in a quoted field",
       "q8.csv",
       std::string("A\n\"x\0y\"\n", 8),
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:2: a field holds a NUL byte, which a text cannot"},
      {"NUL byte as the file's last",
       "q9.csv",
       std::string("A\nx\ny\0", 7),
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: a field holds a NUL byte, which a text cannot"},
      {"invalid JSON",
       "j1.json",
       json + "[\"y\",]]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:4: invalid JSON: unexpected ']'"},
      {"non-scalar cell",
       "j2.json",
       json + "[\"y\",[2]]]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:4: a DATA cell is an array, not a text, number, boolean or null"},
      {"row of the wrong length",
       "j3.json",
       json + "[\"y\"]]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:4: row 2 has 1 cells, COLUMNS 2"},
      {"invalid UTF-8",
       "j4.json",
       json + "[\"\xc3\x28\",2]]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:4: invalid JSON: a text is not valid UTF-8"},
      {"\\u0000 in a text",
       "j5.json",
       json + "[\"a\\u0000b\",2]]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:4: a text holds \\u0000"},
      // A NUL reaches a text only by its escape: the raw byte is refused by the parser itself,
      // which the reader relies on to skip looking for NUL in files without the escape.
      {"a raw NUL in a text",
       "j6.json",
       json + "[\"a" + std::string(1, '\0') + "b\",2]]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:4: invalid JSON: a raw control byte 0x00 inside a text (write it escaped)"},
      {"\\u0000 after an escaped backslash is no NUL",
       "j7.json",
       json + "[\"a\\\\u0000b\",2],[\"c\\u0000\",3]]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:4: a text holds \\u0000"},
      {"a cell JSON cannot carry",
       "q8.csv",
       "A\n\xff\n",
       {kLibrary, "@", "COLUMN1=A", "--to", "json"},
       "cfxhost: @:2: column A is not valid UTF-8, which JSON cannot carry"},
      {"library that does not load",
       "q9.so",
       std::string(80, 'x') + "\n",
       {"@", "+", "COLUMN1=A"},
       "cfxhost: @: cannot load the library: " + kNotALibrary},
      // A library of another machine or system is named as such, not left to the loader's
      // word, which may send the user after a path problem for a file that exists.
      {"a library for another machine",
       "arm64.so",
       ElfHeader(183),
       {"@", "+", "COLUMN1=A"},
       "cfxhost: @: cannot load the library: " + kForeignElf},
      {"a DLL for another machine",
       "arm64.dll",
       PeHeader(0xAA64),
       {"@", "+", "COLUMN1=A"},
       "cfxhost: @: cannot load the library: " + kForeignPe},
      {"a library path that starts with a slash is a path, not an option",
       "",
       "",
       {"/nonexistent/tag.dll", "+", "COLUMN1=A"},
       "cfxhost: /nonexistent/tag.dll: cannot load the library: " + kNoSuchLibrary},
      {"no such entry point",
       "q10.csv",
       "A\nx\n",
       {kLibrary, "@", "--entry", "Missing", "COLUMN1=A"},
       "cfxhost: " + kLibrary + ": the library has no entry point Missing"},
      {"unknown option",
       "q11.csv",
       "A\nx\n",
       {kLibrary, "@", "--colour"},
       "cfxhost: The following argument was not expected: --colour (see --help)"},
      {"argument without =",
       "q12.csv",
       "A\nx\n",
       {kLibrary, "@", "COLUMN1"},
       "cfxhost: \"COLUMN1\" is not an attribute NAME=VALUE"},
      {"attribute twice",
       "q13.csv",
       "A\nx\n",
       {kLibrary, "@", "COLUMN1=A", "column1=A"},
       "cfxhost: attribute column1 is given twice (names ignore case)"},
      {"a line break in a reported name",
       "j6.json",
       "{\"COLUMNS\":[],\"CO\\nL\":1}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:1: unknown member \"CO\\x0aL\"; a query has COLUMNS, DATA and ROWCOUNT"},
      {"unknown format",
       "q14.txt",
       "A\nx\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: cannot tell the format of @; give --format csv|json"},
      {"quote inside an unquoted field",
       "q15.csv",
       "A,B\n1,2\n3,x\"y\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: a quote inside an unquoted field (quote the whole field and double the "
       "quote)"},
      {"quoted field never closed, reported where it opens",
       "q16.csv",
       "A,B\n1,\"two\nlines\nand more\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:2: a quoted field is never closed"},
      {"wrong length, reported at the line where the record starts",
       "q17.csv",
       "A,B\r\n1,2\r\n\"spans\r\nthree\r\nlines\"\r\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: row has 1 field, the header 2"},
      {"lines counted at CR line ends",
       "q18.csv",
       "A,B\r1,2\r3\r",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: row has 1 field, the header 2"},
      {"blank line in a wider file",
       "q19.csv",
       "A,B\r\n1,2\r\n\r\n3,4\r\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: a blank line where a row of 2 fields was expected"},
      {"blank last line in a wider file",
       "q20.csv",
       "A,B\r\n1,2\r\n\r\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: a blank line where a row of 2 fields was expected"},
      {"not UTF-8 for JSON, at its input line",
       "q21.csv",
       "A,B\n1,\"two\nlines\"\nx,caf\xe9\n",
       {kLibrary, "@", "COLUMN1=A", "--to", "json"},
       "cfxhost: @:4: column B is not valid UTF-8, which JSON cannot carry"},
      {"raw line break inside a JSON text",
       "j7.json",
       "{\"COLUMNS\":[\"A\"],\n\"DATA\":[\n[\"one\ntwo\"]]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: invalid JSON: a raw line break inside a text (write it as \\n)"},
      {"JSON cut short",
       "j8.json",
       json,
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: invalid JSON: the file ends inside the query"},
      {"text after the query",
       "j9.json",
       "{\"COLUMNS\":[\"A\"],\"DATA\":[]}\n\nx",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: text after the end of the query"},
      {"text after the query, lines ending in CRLF",
       "j9crlf.json",
       "{\"COLUMNS\":[\"A\"],\"DATA\":[]}\r\n\r\nx",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: text after the end of the query"},
      {"text after the query, lines ending in CR",
       "j9cr.json",
       "{\"COLUMNS\":[\"A\"],\"DATA\":[]}\r\rx",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: text after the end of the query"},
      {"text after the query on its own line",
       "j9same.json",
       "{\"COLUMNS\":[\"A\"],\n\"DATA\":[]} x",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:2: text after the end of the query"},
      {"a number alone, with no line end, reported at its own line",
       "j9number.json",
       "5",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:1: expected a query here, found a value; a query is "
       "{\"COLUMNS\":[...],\"DATA\":[[...],...]} or "
       "{\"COLUMNS\":[...],\"DATA\":{\"NAME\":[...],...}}"},
      {"a ROWCOUNT without columns claims nothing",
       "j9count.json",
       "{\"ROWCOUNT\":999999999999999999,\"COLUMNS\":[],\"DATA\":{}}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:1: ROWCOUNT is 999999999999999999, but a query without columns has no rows"},
      {"rows without columns",
       "j9rows.json",
       "{\"COLUMNS\":[],\n\"DATA\":[[],[]]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:2: DATA has rows, but a query without columns has none"},
      {"no DATA",
       "j9data.json",
       "{\"COLUMNS\":[\"A\"]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:1: the query has no DATA"},
      {"UTF-16 CSV with its byte-order mark, as Windows tools write it",
       "w1.csv",
       std::string("\xff\xfe"
                   "A\0,\0B\0\n\0",
                   10),
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @: the file is UTF-16 (little-endian) text, and cfxhost reads UTF-8: convert it "
       "first, such as with iconv -f UTF-16 -t UTF-8, or in PowerShell with Get-Content FILE | "
       "Set-Content -Encoding utf8 NEWFILE"},
      {"UTF-16 JSON without a byte-order mark, big-endian",
       "w2.json",
       std::string("\0{\0\"\0C", 6),
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @: the file is UTF-16 (big-endian) text, and cfxhost reads UTF-8: convert it "
       "first, such as with iconv -f UTF-16 -t UTF-8, or in PowerShell with Get-Content FILE | "
       "Set-Content -Encoding utf8 NEWFILE"},
      {"UTF-32 CSV with its byte-order mark",
       "w3.csv",
       std::string("\xff\xfe\0\0A\0\0\0", 8),
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @: the file is UTF-32 (little-endian) text, and cfxhost reads UTF-8: convert it "
       "first, such as with iconv -f UTF-32 -t UTF-8, or in PowerShell with Get-Content FILE | "
       "Set-Content -Encoding utf8 NEWFILE"},
      {"a column name that is a number",
       "j9name1.json",
       "{\"COLUMNS\":[\"A\",1],\"DATA\":[]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:1: a column name is a number, not a text"},
      {"a column name that is null",
       "j9name2.json",
       "{\"COLUMNS\":[\n null],\"DATA\":[]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:2: a column name is null, not a text"},
      {"a column name that is a boolean",
       "j9name3.json",
       "{\"COLUMNS\":[true],\"DATA\":[]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:1: a column name is a boolean, not a text"},
      {"by columns: a member for no column",
       "j10.json",
       "{\"COLUMNS\":[\"A\"],\"DATA\":{\n\"A\":[1],\n\"B\":[2]}}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: DATA member \"B\" is not a column in COLUMNS"},
      {"by columns: a member repeated ignoring case",
       "j11.json",
       "{\"COLUMNS\":[\"A\"],\"DATA\":{\n\"A\":[1],\n\"a\":[2]}}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: DATA member \"a\" repeats column \"A\" (names ignore case)"},
      {"by columns: a column without a member",
       "j12.json",
       "{\"COLUMNS\":[\"A\",\"B\"],\n\"DATA\":{\"A\":[1]}}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:2: DATA has no member for column \"B\""},
      {"by columns: lengths differ",
       "j13.json",
       "{\"COLUMNS\":[\"A\",\"B\"],\"DATA\":{\n\"A\":[1,2],\n\"B\":[1]}}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: DATA member \"B\" has 1 values, \"A\" 2"},
      {"by columns: ROWCOUNT differs",
       "j14.json",
       "{\"ROWCOUNT\":3,\"COLUMNS\":[\"A\"],\"DATA\":{\n\"A\":[1,2]}}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:2: DATA member \"A\" has 2 values, ROWCOUNT 3"},
      {"by rows: ROWCOUNT differs",
       "j15.json",
       "{\"ROWCOUNT\":3,\n\"COLUMNS\":[\"A\"],\"DATA\":[[1]]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:1: ROWCOUNT is 3, DATA has 1 rows"},
      {"ROWCOUNT not a count",
       "j16.json",
       "{\"ROWCOUNT\":-1,\"COLUMNS\":[\"A\"],\"DATA\":[]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:1: ROWCOUNT -1 is not a count of rows"},
      {"missing INPUT",
       "",
       "",
       {kLibrary},
       "cfxhost: missing INPUT: give a query file, or - for standard input, after LIBRARY"},
      {"an attribute where INPUT belongs",
       "",
       "",
       {kLibrary, "COLUMN1=A"},
       "cfxhost: missing INPUT: COLUMN1=A is an attribute; give a query file, or - for standard "
       "input, after LIBRARY (or --no-query)"},
      // An attribute whose name the system will not look at (too long for a file name) is
      // still taken for a forgotten INPUT.
      {"an attribute too long for a file name where INPUT belongs",
       "",
       "",
       {kLibrary, "COLUMN1=" + std::string(300, 'x')},
       "cfxhost: missing INPUT: COLUMN1=" + std::string(300, 'x') +
           " is an attribute; give a query file, or - for standard input, after LIBRARY (or "
           "--no-query)"},
      {"LIBRARY and INPUT swapped",
       "q22.csv",
       "A\nx\n",
       {"@", kLibrary, "COLUMN1=A"},
       "cfxhost: LIBRARY comes before INPUT: cfxhost [options] LIBRARY INPUT [NAME=VALUE ...] "
       "(given @ " +
           kLibrary + ")"},
      {"format named wrongly",
       "q23.csv",
       "A\nx\n",
       {kLibrary, "@", "--to", "xml"},
       "cfxhost: --to xml: the formats are csv and json"},
      {"delimiter of two bytes",
       "q24.csv",
       "A\nx\n",
       {kLibrary, "@", "-d", ";;"},
       "cfxhost: --delimiter \";;\": give one byte other than a quote or a line end (\\t for a "
       "tab)"},
      {"delimiter a quote",
       "q25.csv",
       "A\nx\n",
       {kLibrary, "@", "-d", "\""},
       "cfxhost: --delimiter \"\"\": give one byte other than a quote or a line end (\\t for a "
       "tab)"},
      {"delimiter with no CSV side",
       "j17.json",
       "{\"COLUMNS\":[\"A\"],\"DATA\":[]}",
       {kLibrary, "@", "-d", ";", "COLUMN1=A", "--to", "json"},
       "cfxhost: --delimiter applies to CSV, and neither side is CSV"},
  };
  const std::string good = ScratchFile("good.csv", "A\nx\n");
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.file.empty() ? "" : ScratchFile(c.file, c.contents);
    const std::string output = Scratch() + "/must-not-exist.csv";
    std::vector<std::string> arguments = {"-o", output};
    for (const std::string& a : c.arguments) {
      arguments.push_back(a == "@" ? path : a == "+" ? good : a);
    }
    std::string error = c.error;
    for (std::size_t at; (at = error.find('@')) != std::string::npos;) error.replace(at, 1, path);
    const Outcome outcome = RunCfxhost(arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, error + "\n");
    EXPECT_FALSE(Exists(output));
  }
}

// Sanitizers reserve address space up front, so a data limit would stop them, not cfxhost.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CFX_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CFX_UNDER_SANITIZER 1
#endif
#endif

// Run under resource limits: named *UnderLimits so that a run under valgrind can leave them out.
TEST(CfxhostUnderLimits, RunningOutOfMemoryWhileReadingIsCfxhostsOwnFailure) {
#if defined(_WIN32)
  GTEST_SKIP() << "no limit on a process's data under Wine";
#elif defined(CFX_UNDER_SANITIZER)
  GTEST_SKIP() << "a data limit stops the sanitizer's own reservations";
#else
  // 16 MiB of one-byte fields become 8 million cells of 8 bytes and a bit each: more than 64 MiB
  // of heap with the file's own bytes.
  std::string csv = "A,B\n";
  // 1 << 22 is 4,194,304 rows of 4 bytes, so 16 MiB of file. Two cells a row make 8,388,608 cells,
  // and at 8 bytes each they reach the 64 MiB limit before the file's own bytes are counted.
  for (int i = 0; i < 1 << 22; ++i) csv += "a,b\n";
  const std::string input = ScratchFile("big.csv", csv);
  cfxhost_test::RunOptions options;
  options.dataLimit = 64u << 20;
  const Outcome outcome = RunCfxhost({kLibrary, input, "COLUMN1=A"}, options);
  // The file is good CSV, so the failure is not bad input (2) but cfxhost's own (3), and the
  // message names the file without a line.
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "cfxhost: " + input + ": out of memory while reading\n");
#endif
}

// Lets the run replace an existing file while limiting the size it may write. At the limit the
// system sends SIGXFSZ; when that signal does not end the process, the write fails with EFBIG, and
// that error's text is what the message must end with.
TEST(CfxhostUnderLimits, AFailedWriteLeavesTheFileAsItWasAndExitsThree) {
#if defined(_WIN32)
  GTEST_SKIP() << "no limit on a process's file size under Wine";
#else
  std::string csv = "A\n";
  // The numbers 0 to 96 over and over: 206 full rounds of 281 bytes and 18 lines more come to
  // 57,932 bytes with the header, so the sorted output cannot fit in the 4096 bytes allowed below.
  for (int i = 0; i < 20000; ++i) csv += std::to_string(i % 97) + "\n";
  const std::string input = ScratchFile("write-fails.csv", csv);
  // With SIGXFSZ ignored, and with its default action, which would end the process mid-write.
  for (bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ by default");
    // Written anew in each pass, so the second starts from the old contents whatever the first
    // did.
    const std::string output = ScratchFile("kept.csv", "old contents\n");
    cfxhost_test::RunOptions options;
    options.fileSizeLimit = 4096;  // the sorted query is larger
    // With false, the signal keeps its default action at the start, and cfxhost itself has to keep
    // it from ending the process; the check for signal 0 below shows that it did.
    options.fileSizeSignalIgnored = ignored;
    const Outcome outcome = RunCfxhost({kLibrary, input, "COLUMN1=A", "-o", output}, options);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.err, "cfxhost: " + output + ": cannot write: File too large\n");
    EXPECT_EQ(Slurp(output), "old contents\n");
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(Scratch())) {
      // The scratch folder is where the output lies, so a temporary file beside it would be listed
      // here; the listing does not go into subfolders.
      EXPECT_EQ(entry.path().filename().string().find(".cfxhost-"), std::string::npos)
          << entry.path();
    }
  }
#endif
}

// `text` (ASCII) in a wide encoding of `width` bytes a character, in either byte order, with
// or without its byte-order mark.
std::string Widened(const std::string& text, int width, bool bigEndian, bool mark) {
  std::string wide;
  // Appends one character as `width` bytes, taking byte k from the low end or, for big-endian,
  // from the high end. For K, 0x4B, at width 2 the shifts are 0 and 8 in little-endian, giving 4B
  // 00, and 8 and 0 in big-endian, giving 00 4B. At width 4 the largest shift is 24, within the 32
  // bits that unsigned long has at least.
  const auto put = [&](unsigned long code) {
    for (int k = 0; k < width; ++k) {
      const int shift = 8 * (bigEndian ? width - 1 - k : k);
      wide += static_cast<char>((code >> shift) & 0xFF);
    }
  };
  // The mark goes through the same step as the text, so its bytes follow the order: FF FE in
  // little-endian UTF-16, FE FF in big-endian, with two zero bytes after or before them in UTF-32.
  if (mark) put(0xFEFF);
  // The cast keeps a byte above 0x7F from widening as a negative number where char is signed; for
  // ASCII it changes nothing.
  for (char c : text) put(static_cast<unsigned char>(c));
  return wide;
}

// Every wide form that Windows tools and others write is named for what it is, before the tag
// runs, rather than read as UTF-8 with NUL bytes in it.
TEST(Cfxhost, EveryWideEncodingIsNamed) {
  const std::string query = "K\r\nb\r\na\r\n";
  // Two widths, two byte orders, with and without a mark: eight files. UTF-32 little-endian with
  // its mark begins FF FE 00 00, whose first two bytes are the whole UTF-16 little-endian mark, so
  // the longer has to be told from the shorter. Without a mark the zero bytes show the form: K is
  // 4B 00, 00 4B, 4B 00 00 00 or 00 00 00 4B.
  for (int width : {2, 4}) {
    for (bool bigEndian : {false, true}) {
      for (bool mark : {false, true}) {
        const std::string name = std::string(width == 2 ? "UTF-16" : "UTF-32") + " (" +
                                 (bigEndian ? "big" : "little") + "-endian)";
        SCOPED_TRACE(name + (mark ? " with its mark" : " without a mark"));
        const std::string input = ScratchFile("wide.csv", Widened(query, width, bigEndian, mark));
        const Outcome outcome = RunCfxhost({kLibrary, input, "COLUMN1=K"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        // Only the beginning is compared, up to the word "text". The advice on converting that
        // follows it is compared in full by the UTF-16 and UTF-32 cases of the bad input table.
        EXPECT_EQ(outcome.err.rfind("cfxhost: " + input + ": the file is " + name + " text", 0), 0U)
            << outcome.err;
      }
    }
  }
}

}  // namespace
