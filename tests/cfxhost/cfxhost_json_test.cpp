// cfxhost reading and writing JSON: both of the server's shapes, numbers kept as written, and
// each cell's kind kept by its text within its column.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cfxhost/run_cfxhost.h"

namespace {

using cfxhost_test::ExpectSorts;
using cfxhost_test::kLibrary;
using cfxhost_test::Outcome;
using cfxhost_test::RunCfxhost;
using cfxhost_test::Scratch;
using cfxhost_test::ScratchFile;
using cfxhost_test::Slurp;
using cfxhost_test::SortCase;

TEST(Cfxhost, SortsJsonKeepingNumbersAsWritten) {
  const std::string input = ScratchFile(
      "q.json",
      "{\"COLUMNS\":[\"K\",\"V\"],\"DATA\":[[\"b\",1e3],[\"a\",-0],[\"B\",true],[\"c\",null],"
      "[\"A\",12.50],[\"d\",1e400],[\"D\",-1E-400],[\"e\",123456789012345678901234567890]]}");
  const Outcome outcome = RunCfxhost({"--stats", kLibrary, input, "COLUMN1=K", "ORDER1=DESC"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "{\"COLUMNS\":[\"K\",\"V\"],\"DATA\":[\n[\"e\",123456789012345678901234567890],\n"
            "[\"d\",1e400],\n[\"D\",-1E-400],\n[\"c\",null],\n[\"B\",true],\n"
            "[\"b\",1e3],\n[\"a\",-0],\n[\"A\",12.50]\n]}\n");
  EXPECT_NE(outcome.err.find("rows: 8\n"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("calls GetData: "), std::string::npos);
  EXPECT_NE(outcome.err.find("tag call time: "), std::string::npos);

  // The same query as CSV, by --to, and into a file whose extension names the format.
  const Outcome csv = RunCfxhost({kLibrary, input, "COLUMN1=K", "--to", "csv"});
  EXPECT_EQ(csv.out,
            "K,V\r\na,-0\r\nA,12.50\r\nB,true\r\nb,1e3\r\nc,\r\nD,-1E-400\r\nd,1e400\r\n"
            "e,123456789012345678901234567890\r\n");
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

// JSON has one number type: ROWCOUNT written as any integral number is that count (JVM
// serializers write 2.0); a count that is no integer, negative or past 18 digits is refused.
TEST(Cfxhost, AJsonRowCountIsAnyIntegralNumber) {
  for (const std::string count : {"2", "2.0", "2.00", "2e0", "2E+0", "20e-1", "0.2e1", "200e-2"}) {
    SCOPED_TRACE(count);
    const Outcome outcome = RunCfxhost(
        {kLibrary, "-", "--format", "json", "COLUMN1=K"},
        "{\"ROWCOUNT\":" + count + ",\"COLUMNS\":[\"K\"],\"DATA\":{\"K\":[\"b\",\"a\"]}}");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "{\"ROWCOUNT\":2,\"COLUMNS\":[\"K\"],\"DATA\":{\n\"K\":[\"a\",\"b\"]\n}}\n");
  }
  for (const std::string count : {"2.5", "-2", "2e-1", "1e19", "0.25e1", "1e999999999"}) {
    SCOPED_TRACE(count);
    const Outcome outcome = RunCfxhost(
        {kLibrary, "-", "--format", "json", "COLUMN1=K"},
        "{\"ROWCOUNT\":" + count + ",\"COLUMNS\":[\"K\"],\"DATA\":{\"K\":[\"b\",\"a\"]}}");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "cfxhost: <stdin>:1: ROWCOUNT " + count + " is not a count of rows\n");
  }
}

TEST(Cfxhost, ReadsAndKeepsJsonByColumns) {
  const std::string byColumns =
      "{\"ROWCOUNT\":3,\"COLUMNS\":[\"K\",\"N\"],\n"
      "\"DATA\":{\"n\":[1,2,3e400],\"K\":[\"b\",\"A\",\"a\"]}}";
  const SortCase cases[] = {
      {"by columns, members in another order and case",
       byColumns,
       {"--format", "json", "COLUMN1=K"},
       "{\"ROWCOUNT\":3,\"COLUMNS\":[\"K\",\"N\"],\"DATA\":{\n\"K\":[\"A\",\"a\",\"b\"],\n"
       "\"N\":[2,3e400,1]\n}}\n"},
      {"by columns to CSV",
       byColumns,
       {"--format", "json", "COLUMN1=K", "--to", "csv"},
       "K,N\r\nA,2\r\na,3e400\r\nb,1\r\n"},
      {"by columns without ROWCOUNT",
       "{\"COLUMNS\":[\"K\"],\"DATA\":{\"K\":[\"y\",\"x\"]}}",
       {"--format", "json", "COLUMN1=K"},
       "{\"ROWCOUNT\":2,\"COLUMNS\":[\"K\"],\"DATA\":{\n\"K\":[\"x\",\"y\"]\n}}\n"},
      {"by columns, no rows",
       "{\"ROWCOUNT\":0,\"COLUMNS\":[\"K\"],\"DATA\":{\"K\":[]}}",
       {"--format", "json", "COLUMN1=K"},
       "{\"ROWCOUNT\":0,\"COLUMNS\":[\"K\"],\"DATA\":{\n\"K\":[]\n}}\n"},
      {"by rows with ROWCOUNT",
       "{\"ROWCOUNT\":2,\"COLUMNS\":[\"K\"],\"DATA\":[[\"y\"],[\"x\"]]}",
       {"--format", "json", "COLUMN1=K"},
       "{\"COLUMNS\":[\"K\"],\"DATA\":[\n[\"x\"],\n[\"y\"]\n]}\n"},
      {"CSV to JSON is by rows",
       "K\r\nb\r\na\r\n",
       {"COLUMN1=K", "--to", "json"},
       "{\"COLUMNS\":[\"K\"],\"DATA\":[\n[\"a\"],\n[\"b\"]\n]}\n"},
  };
  for (const SortCase& c : cases) ExpectSorts(c);
}

// JSON output keeps each cell's kind by its text within its column: a text that the column's
// input held with one kind only is written as that kind; one held with several kinds, or never
// held there, is a JSON text; CSV holds texts alone.
TEST(Cfxhost, JsonKeepsEachTextsKindWithinItsColumn) {
  const SortCase cases[] = {
      {"numbers, booleans and null each kept, by rows",
       "{\"COLUMNS\":[\"K\",\"N\",\"B\",\"Z\"],\"DATA\":[[\"b\",2.50,true,null],"
       "[\"a\",-1e3,false,\"x\"]]}",
       {"--format", "json", "COLUMN1=K"},
       "{\"COLUMNS\":[\"K\",\"N\",\"B\",\"Z\"],\"DATA\":[\n[\"a\",-1e3,false,\"x\"],\n"
       "[\"b\",2.50,true,null]\n]}\n"},
      {"a text held as a number and as a text, and null beside the empty text",
       "{\"COLUMNS\":[\"K\",\"N\",\"Z\"],\"DATA\":[[\"c\",1,null],[\"b\",\"1\",\"\"],"
       "[\"a\",2,\"\"]]}",
       {"--format", "json", "COLUMN1=K"},
       "{\"COLUMNS\":[\"K\",\"N\",\"Z\"],\"DATA\":[\n[\"a\",2,\"\"],\n[\"b\",\"1\",\"\"],\n"
       "[\"c\",\"1\",\"\"]\n]}\n"},
      {"kinds by columns, a number text held only as a text stays a text",
       "{\"COLUMNS\":[\"K\",\"N\",\"T\"],\"DATA\":{\"K\":[\"b\",\"a\"],\"N\":[10,9],"
       "\"T\":[\"10\",\"9\"]}}",
       {"--format", "json", "COLUMN1=K"},
       "{\"ROWCOUNT\":2,\"COLUMNS\":[\"K\",\"N\",\"T\"],\"DATA\":{\n\"K\":[\"a\",\"b\"],\n"
       "\"N\":[9,10],\n\"T\":[\"9\",\"10\"]\n}}\n"},
      {"JSON to CSV: texts as they are, null as the empty field",
       "{\"COLUMNS\":[\"K\",\"N\",\"Z\"],\"DATA\":[[\"b\",1.0,null],[\"a\",true,\"q\"]]}",
       {"--format", "json", "COLUMN1=K", "--to", "csv"},
       "K,N,Z\r\na,true,q\r\nb,1.0,\r\n"},
  };
  for (const SortCase& c : cases) ExpectSorts(c);
}

// A text held as a number and as a text, or as null and as the empty text, is a JSON text
// whichever comes first: the kinds a column held are gathered, not overwritten by the last.
TEST(Cfxhost, JsonKindsAreGatheredWhateverTheirOrder) {
  const std::string rowsTextFirst =
      "{\"COLUMNS\":[\"K\",\"N\",\"Z\"],\"DATA\":[[\"b\",\"1\",\"\"],[\"a\",1,null]]}";
  const std::string rowsNumberFirst =
      "{\"COLUMNS\":[\"K\",\"N\",\"Z\"],\"DATA\":[[\"b\",1,null],[\"a\",\"1\",\"\"]]}";
  const std::string byRows =
      "{\"COLUMNS\":[\"K\",\"N\",\"Z\"],\"DATA\":[\n[\"a\",\"1\",\"\"],\n[\"b\",\"1\",\"\"]\n]}\n";
  const std::string columnsTextFirst =
      "{\"COLUMNS\":[\"K\",\"N\",\"Z\"],\"DATA\":{\"K\":[\"b\",\"a\"],\"N\":[\"1\",1],"
      "\"Z\":[\"\",null]}}";
  const std::string columnsNumberFirst =
      "{\"COLUMNS\":[\"K\",\"N\",\"Z\"],\"DATA\":{\"K\":[\"b\",\"a\"],\"N\":[1,\"1\"],"
      "\"Z\":[null,\"\"]}}";
  const std::string byColumns =
      "{\"ROWCOUNT\":2,\"COLUMNS\":[\"K\",\"N\",\"Z\"],\"DATA\":{\n\"K\":[\"a\",\"b\"],\n"
      "\"N\":[\"1\",\"1\"],\n\"Z\":[\"\",\"\"]\n}}\n";
  const SortCase cases[] = {
      {"by rows, the texts first", rowsTextFirst, {"--format", "json", "COLUMN1=K"}, byRows},
      {"by rows, the number and null first",
       rowsNumberFirst,
       {"--format", "json", "COLUMN1=K"},
       byRows},
      {"by columns, the texts first",
       columnsTextFirst,
       {"--format", "json", "COLUMN1=K"},
       byColumns},
      {"by columns, the number and null first",
       columnsNumberFirst,
       {"--format", "json", "COLUMN1=K"},
       byColumns},
  };
  for (const SortCase& c : cases) ExpectSorts(c);
}

}  // namespace
