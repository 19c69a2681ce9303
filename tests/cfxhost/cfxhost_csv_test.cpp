// cfxhost reading and writing CSV: sorts by one and two keys, a round trip through every
// quoting case, blank lines, byte-order marks, other delimiters and format names in any case,
// and a query far larger than the output's pieces in every format.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cfxhost/run_cfxhost.h"

namespace {

using cfxhost_test::ExpectSorts;
using cfxhost_test::kLibrary;
using cfxhost_test::kStaffCsv;
using cfxhost_test::Outcome;
using cfxhost_test::RunCfxhost;
using cfxhost_test::ScratchFile;
using cfxhost_test::SortCase;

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

TEST(Cfxhost, CsvRoundTripKeepsEveryFieldByte) {
  // ID is already in order, so the tag leaves the rows where they are.
  const std::string input =
      "ID,TEXT,MORE\n"
      "1,plain,\"quoted but plain\"\n"
      "2,\"a,comma\",\"a \"\"quote\"\"\"\n"
      "3,\"line\nbreak\",\"cr\rlf\r\nboth\"\n"
      "4,  blanks kept  ,\n"
      "5,,\"\"\n"
      "6,caf\xc3\xa9 \xff,\"\"\"\"\n"
      "7,\"lone\rcr\",\"\r\"\n";
  const std::string canonical =
      "ID,TEXT,MORE\r\n"
      "1,plain,quoted but plain\r\n"
      "2,\"a,comma\",\"a \"\"quote\"\"\"\r\n"
      "3,\"line\nbreak\",\"cr\rlf\r\nboth\"\r\n"
      "4,  blanks kept  ,\r\n"
      "5,,\r\n"
      "6,caf\xc3\xa9 \xff,\"\"\"\"\r\n"
      "7,\"lone\rcr\",\"\r\"\r\n";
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

TEST(Cfxhost, EveryLineOfACsvIsARecordBlankOnesIncluded) {
  const SortCase cases[] = {
      // A spreadsheet's one-column sheet with an empty cell saves it as an empty line.
      {"blank line inside", "A\r\nb\r\n\r\na\r\n", {"COLUMN1=A"}, "A\r\n\"\"\r\na\r\nb\r\n"},
      {"blank line last", "A\r\nb\r\na\r\n\r\n", {"COLUMN1=A"}, "A\r\n\"\"\r\na\r\nb\r\n"},
      {"two blank lines", "A\n\n\nx\n", {"COLUMN1=A"}, "A\r\n\"\"\r\n\"\"\r\nx\r\n"},
      {"no line end after the last record", "A\nb\na", {"COLUMN1=A"}, "A\r\na\r\nb\r\n"},
      {"header alone", "A,B\r\n", {"COLUMN1=A"}, "A,B\r\n"},
      {"CR line ends", "A,B\rb,1\ra,2\r", {"COLUMN1=A"}, "A,B\r\na,2\r\nb,1\r\n"},
      {"CR line ends, one column", "A\rb\r\ra\r", {"COLUMN1=A"}, "A\r\n\"\"\r\na\r\nb\r\n"},
  };
  for (const SortCase& c : cases) ExpectSorts(c);
}

TEST(Cfxhost, ByteOrderMarkIsNotPartOfTheFirstName) {
  const std::string bom = "\xEF\xBB\xBF";
  const SortCase cases[] = {
      {"plain first name",
       bom + "Name,Dept\r\nb,1\r\nA,2\r\n",
       {"COLUMN1=Name"},
       bom + "Name,Dept\r\nA,2\r\nb,1\r\n"},
      {"quoted first name",
       bom + "\"Name\",Dept\r\nb,1\r\nA,2\r\n",
       {"COLUMN1=name"},
       bom + "Name,Dept\r\nA,2\r\nb,1\r\n"},
      {"to JSON, which has none",
       bom + "Name\r\nb\r\n",
       {"COLUMN1=Name", "--to", "json"},
       "{\"COLUMNS\":[\"Name\"],\"DATA\":[\n[\"b\"]\n]}\n"},
      {"from JSON, which may have one",
       bom + "{\"COLUMNS\":[\"N\"],\"DATA\":[[\"b\"],[\"a\"]]}",
       {"--format", "json", "COLUMN1=N", "--to", "csv"},
       "N\r\na\r\nb\r\n"},
      // Without a mark of its own, a first name that starts with those bytes is quoted, so that
      // it reads back whole.
      {"a name that starts with the mark's bytes",
       "\"" + bom + "N\"\r\nx\r\n",
       {"COLUMN1=" + bom + "N"},
       "\"" + bom + "N\"\r\nx\r\n"},
  };
  for (const SortCase& c : cases) ExpectSorts(c);
}

TEST(Cfxhost, ReadsAndWritesOtherDelimitersAndFormatNamesInAnyCase) {
  const SortCase cases[] = {
      {"semicolons, as spreadsheets in much of Europe write",
       "Name;Dept\r\nb;x,y\r\na;\"q;r\"\r\n",
       {"COLUMN1=Name", "-d", ";"},
       "Name;Dept\r\na;\"q;r\"\r\nb;x,y\r\n"},
      {"tabs, named \\t",
       "N\tD\nb\t1\na\t2\n",
       {"COLUMN1=N", "--delimiter", "\\t"},
       "N\tD\r\na\t2\r\nb\t1\r\n"},
      {"semicolons in, JSON out",
       "N;D\nb;1\na;2\n",
       {"COLUMN1=N", "-d", ";", "--to", "JSON"},
       "{\"COLUMNS\":[\"N\",\"D\"],\"DATA\":[\n[\"a\",\"2\"],\n[\"b\",\"1\"]\n]}\n"},
      {"JSON in, semicolons out",
       "{\"COLUMNS\":[\"N\",\"D\"],\"DATA\":[[\"b\",\"1;2\"],[\"a\",\"3\"]]}",
       {"COLUMN1=N", "--format", "Json", "--to", "Csv", "-d", ";"},
       "N;D\r\na;3\r\nb;\"1;2\"\r\n"},
  };
  for (const SortCase& c : cases) ExpectSorts(c);
}

// A query far larger than the pieces the output is written in: texts short enough for a cell's
// own room and longer ones, quoted fields among them, come back whole and in order through
// CSV, JSON by rows and JSON by columns.
TEST(Cfxhost, LargeQueriesComeBackWholeInEveryFormat) {
  std::vector<std::string> keys;
  std::string csv = "KEY,TEXT\n";
  for (int r = 0; r < 20000; ++r) {
    const int n = (r * 7919) % 20000;
    std::string key = std::string(static_cast<std::size_t>(n % 11), 'k') + std::to_string(n);
    const std::string text = n % 3 == 0 ? "\"a, \"\"quoted\"\" text\"" : std::string(n % 40, 'x');
    csv += key + "," + text + "\n";
  }
  const std::string input = ScratchFile("large.csv", csv);
  const Outcome sorted = RunCfxhost({kLibrary, input, "COLUMN1=KEY"});
  ASSERT_EQ(sorted.status, 0) << sorted.err;
  ASSERT_GT(sorted.out.size(), std::size_t{1} << 18);
  // Every record, once, in order of its key.
  std::vector<std::string> records;
  for (std::size_t at = sorted.out.find("\r\n") + 2; at < sorted.out.size();) {
    const std::size_t end = sorted.out.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    records.push_back(sorted.out.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(records.size(), 20000U);
  for (std::size_t i = 1; i < records.size(); ++i) {
    ASSERT_LT(records[i - 1].substr(0, records[i - 1].find(',')),
              records[i].substr(0, records[i].find(',')));
  }
  // Through JSON of each shape and back, the same bytes.
  const std::string rows = ScratchFile("large-rows.json", "");
  ASSERT_EQ(RunCfxhost({kLibrary, input, "COLUMN1=KEY", "-o", rows}).status, 0);
  const Outcome fromRows = RunCfxhost({kLibrary, rows, "COLUMN1=KEY", "--to", "csv"});
  EXPECT_EQ(fromRows.status, 0) << fromRows.err;
  EXPECT_TRUE(fromRows.out == sorted.out);
  std::string byColumns = "{\"COLUMNS\":[\"KEY\",\"TEXT\"],\"DATA\":{\"TEXT\":[";
  std::string keyValues;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t comma = records[i].find(',');
    std::string text = records[i].substr(comma + 1);
    if (!text.empty() && text[0] == '"') text = "a, \\\"quoted\\\" text";
    byColumns += (i ? ",\"" : "\"") + text + "\"";
    keyValues += (i ? ",\"" : "\"") + records[i].substr(0, comma) + "\"";
  }
  byColumns += "],\"KEY\":[" + keyValues + "]}}";
  const Outcome fromColumns = RunCfxhost(
      {kLibrary, ScratchFile("large-columns.json", byColumns), "COLUMN1=KEY", "--to", "csv"});
  EXPECT_EQ(fromColumns.status, 0) << fromColumns.err;
  EXPECT_TRUE(fromColumns.out == sorted.out);
}

}  // namespace
