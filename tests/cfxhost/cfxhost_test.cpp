// Runs the cfxhost program on small query files and checks what it writes and how it exits:
// sorts in CSV and JSON, a CSV round trip through every quoting case, each validation error as a
// page sees it, and each kind of bad input.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A scratch folder per test program run.
const std::string& Scratch() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/cfxhost-test-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return folder;
}

std::string ScratchFile(const std::string& name, const std::string& bytes) {
  const std::string path = Scratch() + "/" + name;
  Spit(path, bytes);
  return path;
}

// Runs cfxhost with `arguments`, standard input from `input`.
Outcome RunCfxhost(const std::vector<std::string>& arguments, const std::string& input = "") {
  const std::string in = ScratchFile("stdin", input);
  const std::string out = Scratch() + "/stdout";
  const std::string err = Scratch() + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = {CFXHOST_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome outcome;
  if (posix_spawn(&pid, CFXHOST_PROGRAM, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  outcome.out = Slurp(out);
  outcome.err = Slurp(err);
  return outcome;
}

const std::string kLibrary = CFX_TINDRAL_LIBRARY;

const std::string kStaffCsv =
    "NAME,DEPT,SALARY\r\n"
    "bob,Sales,10\r\n"
    "Ann,sales,9\r\n"
    "cy,Legal,100\r\n"
    "al,SALES,9\r\n";

TEST(Cfxhost, SortsCsvByOneAndTwoKeys) {
  const std::string input = ScratchFile("staff.csv", kStaffCsv);
  const Outcome one = RunCfxhost({kLibrary, input, "COLUMN1=NAME"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.err, "");
  EXPECT_EQ(one.out,
            "NAME,DEPT,SALARY\r\nal,SALES,9\r\nAnn,sales,9\r\nbob,Sales,10\r\ncy,Legal,100\r\n");

  // Options may follow the positional arguments.
  const Outcome two =
      RunCfxhost({kLibrary, input, "COLUMN1=DEPT", "COLUMN2=SALARY", "ORDER2=desc", "--to", "csv"});
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.out,
            "NAME,DEPT,SALARY\r\ncy,Legal,100\r\nAnn,sales,9\r\nal,SALES,9\r\nbob,Sales,10\r\n");
}

TEST(Cfxhost, SortsJsonKeepingNumbersAsWritten) {
  const std::string input = ScratchFile(
      "q.json",
      "{\"COLUMNS\":[\"K\",\"V\"],\"DATA\":[[\"b\",1e3],[\"a\",-0],[\"B\",true],[\"c\",null],"
      "[\"A\",12.50]]}");
  const Outcome outcome = RunCfxhost({"--stats", kLibrary, input, "COLUMN1=K", "ORDER1=DESC"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "{\"COLUMNS\":[\"K\",\"V\"],\"DATA\":[\n[\"c\",\"\"],\n[\"B\",\"true\"],\n"
            "[\"b\",\"1e3\"],\n[\"A\",\"12.50\"],\n[\"a\",\"-0\"]\n]}\n");
  EXPECT_NE(outcome.err.find("rows: 5\n"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("calls GetData: "), std::string::npos);
  EXPECT_NE(outcome.err.find("wall time: "), std::string::npos);

  // The same query as CSV, by --to, and into a file whose extension names the format.
  const Outcome csv = RunCfxhost({kLibrary, input, "COLUMN1=K", "--to", "csv"});
  EXPECT_EQ(csv.out, "K,V\r\na,-0\r\nA,12.50\r\nB,true\r\nb,1e3\r\nc,\r\n");
  const std::string written = Scratch() + "/sorted.csv";
  const Outcome file = RunCfxhost({kLibrary, input, "COLUMN1=K", "-o", written});
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.out, "");
  EXPECT_EQ(Slurp(written), csv.out);

  // Two keys, the JSON read from standard input.
  const Outcome two = RunCfxhost(
      {kLibrary, "-", "--format", "json", "COLUMN1=D", "COLUMN2=N", "ORDER2=DESC"},
      "{\"COLUMNS\":[\"D\",\"N\"],\"DATA\":[[\"x\",\"1\"],[\"X\",\"2\"],[\"a\",\"9\"]]}");
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(
      two.out,
      "{\"COLUMNS\":[\"D\",\"N\"],\"DATA\":[\n[\"a\",\"9\"],\n[\"X\",\"2\"],\n[\"x\",\"1\"]\n]}\n");
}

TEST(Cfxhost, CsvRoundTripKeepsEveryFieldByte) {
  // ID is already in order, so the tag leaves the rows where they are.
  const std::string input =
      "ID,TEXT,MORE\n"
      "1,plain,\"quoted but plain\"\n"
      "2,\"a,comma\",\"a \"\"quote\"\"\"\n"
      "3,\"line\nbreak\",\"cr\rlf\r\nboth\"\n"
      "4,  blanks kept  ,\n"
      "5,,\"\"\n"
      "6,caf\xc3\xa9 \xff,\"\"\"\"\n";
  const std::string canonical =
      "ID,TEXT,MORE\r\n"
      "1,plain,quoted but plain\r\n"
      "2,\"a,comma\",\"a \"\"quote\"\"\"\r\n"
      "3,\"line\nbreak\",\"cr\rlf\r\nboth\"\r\n"
      "4,  blanks kept  ,\r\n"
      "5,,\r\n"
      "6,caf\xc3\xa9 \xff,\"\"\"\"\r\n";
  const Outcome first = RunCfxhost({kLibrary, "-", "COLUMN1=ID"}, input);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, canonical);
  const Outcome again = RunCfxhost({kLibrary, "-", "COLUMN1=ID"}, first.out);
  EXPECT_EQ(again.out, first.out);

  // A row whose only field is empty is quoted, so that it is not a blank line.
  const Outcome single = RunCfxhost({kLibrary, "-", "COLUMN1=ONLY"}, "ONLY\r\n\"\"\r\nx\r\n");
  EXPECT_EQ(single.out, "ONLY\r\n\"\"\r\nx\r\n");
  EXPECT_EQ(RunCfxhost({kLibrary, "-", "COLUMN1=ONLY"}, single.out).out, single.out);
}

struct PageErrorCase {
  std::vector<std::string> attributes;
  std::string variable;
  std::string message;
};

TEST(Cfxhost, ValidationErrorsReachStandardErrorAsAPageSeesThem) {
  const std::string input = ScratchFile("errors.csv", kStaffCsv);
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
  const Outcome noQuery = RunCfxhost({"--no-query", kLibrary, "COLUMN1=DEPT"});
  EXPECT_EQ(noQuery.status, 1);
  EXPECT_EQ(noQuery.out, "");
  EXPECT_EQ(noQuery.err,
            "Tindral.Error = Required QUERY not found.\n"
            "Error occurred in CFX_TINDRAL tag: Required QUERY not found.\n");
}

struct BadInputCase {
  const char* name;
  std::string file;  // written under this name in the scratch folder; empty for none
  std::string contents;
  std::vector<std::string> arguments;  // "@" stands for the file's path
  std::string error;  // the one line on standard error; "@" stands for the file's path
};

TEST(Cfxhost, BadInputExitsWithStatusTwoAndWritesNothing) {
  const std::string json = "{\"COLUMNS\":[\"A\",\"B\"],\n\"DATA\":[\n[\"x\",1],\n";
  const BadInputCase cases[] = {
      {"missing file",
       "",
       "",
       {kLibrary, "/nonexistent/q.csv", "COLUMN1=A"},
       "cfxhost: /nonexistent/q.csv: cannot open: No such file or directory"},
      {"unreadable file",
       "",
       "",
       {kLibrary, "/", "--format", "csv", "COLUMN1=A"},
       "cfxhost: /: cannot read the file"},
      {"unterminated quote",
       "q1.csv",
       "A,B\n1,2\n3,\"x\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: malformed CSV: a quoted field is not closed"},
      {"text after a closing quote",
       "q2.csv",
       "A,B\n\"x\"y,2\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:2: malformed CSV: error parsing data while strict checking enabled"},
      {"too many fields",
       "q3.csv",
       "A,B\n1,2\n3,4,5\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:3: row has 3 fields, the header 2"},
      {"too few fields",
       "q4.csv",
       "A,B\n1\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:2: row has 1 fields, the header 2"},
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
      {"invalid JSON",
       "j1.json",
       json + "[\"y\",]]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:4: invalid JSON: syntax error while parsing value - unexpected ']'; expected "
       "'[', '{', or a literal"},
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
       "cfxhost: @:4: invalid JSON: syntax error while parsing value - invalid string: "
       "ill-formed UTF-8 byte; last read: '\"\xc3\x28'"},
      {"\\u0000 in a text",
       "j5.json",
       json + "[\"a\\u0000b\",2]]}",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: @:4: a text holds \\u0000"},
      {"a cell JSON cannot carry",
       "q8.csv",
       "A\n\xff\n",
       {kLibrary, "@", "COLUMN1=A", "--to", "json"},
       "cfxhost: row 1, column A is not valid UTF-8, which JSON cannot carry"},
      {"library that does not load",
       "q9.csv",
       "A\n" + std::string(80, 'x') + "\n",
       {"@", "@", "COLUMN1=A"},
       "cfxhost: @: cannot load the library: @: invalid ELF header"},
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
       "cfxhost: @:1: unknown member \"CO\\x0aL\"; a query has COLUMNS and DATA"},
      {"unknown format",
       "q14.txt",
       "A\nx\n",
       {kLibrary, "@", "COLUMN1=A"},
       "cfxhost: cannot tell the format of @; give --format csv|json"},
  };
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.file.empty() ? "" : ScratchFile(c.file, c.contents);
    const std::string output = Scratch() + "/must-not-exist.csv";
    std::vector<std::string> arguments = {"-o", output};
    for (const std::string& a : c.arguments) arguments.push_back(a == "@" ? path : a);
    std::string error = c.error;
    for (std::size_t at; (at = error.find('@')) != std::string::npos;) error.replace(at, 1, path);
    const Outcome outcome = RunCfxhost(arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, error + "\n");
    EXPECT_FALSE(Exists(output));
  }
}

}  // namespace
