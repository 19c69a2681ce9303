// Runs the cfxhost program on small query files and checks what it reads, writes and how it
// exits: sorts in CSV and JSON (both shapes), a CSV round trip through every quoting case, blank
// lines, byte-order marks and other delimiters, each validation error as a page sees it, each
// kind of bad input, and cfxhost's own failures.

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
using cfxhost_test::Outcome;
using cfxhost_test::RunCfxhost;
using cfxhost_test::Scratch;
using cfxhost_test::ScratchFile;
using cfxhost_test::Slurp;

// The path of the tag library under test, handed to cfxhost as LIBRARY, its first positional
// argument. The macro has to expand to a string literal, so the build must define it; nothing here
// checks the path, and a wrong one shows up as unexpected exit statuses.
const std::string kLibrary = CFX_TINDRAL_LIBRARY;

// Four rows with ties and traps: Sales, sales and SALES are one department when case is ignored,
// Ann and al share the salary 9, and as text 9 sorts after both 10 and 100. The validation test
// reads these rows too and depends on the column name DEPT.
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
  // Letter case is ignored when keys are compared: al comes before Ann because l sorts before n. A
  // plain byte comparison would put the capital A first and give Ann, al.
  EXPECT_EQ(one.out,
            "NAME,DEPT,SALARY\r\nal,SALES,9\r\nAnn,sales,9\r\nbob,Sales,10\r\ncy,Legal,100\r\n");

  // Options may follow the positional arguments.
  const Outcome two =
      RunCfxhost({kLibrary, input, "COLUMN1=DEPT", "COLUMN2=SALARY", "ORDER2=desc", "--to", "csv"});
  EXPECT_EQ(two.status, 0) << two.err;
  // Legal comes first, then the three sales rows tie on DEPT and SALARY decides. It is compared as
  // text, so descending order puts 9 ahead of 10 and bob comes last. Ann and al tie on both keys,
  // and the exact text pins Ann before al.
  EXPECT_EQ(two.out,
            "NAME,DEPT,SALARY\r\ncy,Legal,100\r\nAnn,sales,9\r\nal,SALES,9\r\nbob,Sales,10\r\n");
}

// A query far larger than the pieces the output is written in: texts short enough for a cell's
// own room and longer ones, quoted fields among them, come back whole and in order through
// CSV, JSON by rows and JSON by columns.
TEST(Cfxhost, LargeQueriesComeBackWholeInEveryFormat) {
  std::vector<std::string> keys;
  std::string csv = "KEY,TEXT\n";
  for (int r = 0; r < 20000; ++r) {
    // 7919 is prime and shares no factor with 20000, so n takes each value from 0 to 19999 once,
    // in scattered order: r = 1, 2, 3 give 7919, 15838, 3757. The largest product, 19999 * 7919,
    // is about 158 million and fits an int.
    const int n = (r * 7919) % 20000;
    // Up to ten letters k go before the digits, so key lengths vary while keys stay unique: the
    // digits at the end are n itself. For n = 7919, n % 11 is 10 and the key is ten k's and 7919.
    std::string key = std::string(static_cast<std::size_t>(n % 11), 'k') + std::to_string(n);
    // Every third n gets a field with a comma and doubled quotes, which must be quoted again on
    // output. The others get 0 to 39 letters x: n = 3757 gives 37 of them, and n = 40 gives an
    // empty field.
    const std::string text = n % 3 == 0 ? "\"a, \"\"quoted\"\" text\"" : std::string(n % 40, 'x');
    csv += key + "," + text + "\n";
  }
  const std::string input = ScratchFile("large.csv", csv);
  const Outcome sorted = RunCfxhost({kLibrary, input, "COLUMN1=KEY"});
  ASSERT_EQ(sorted.status, 0) << sorted.err;
  // Guards the test itself: the output must exceed 256 KiB, or a shorter input would no longer
  // exercise a result written in several pieces.
  ASSERT_GT(sorted.out.size(), std::size_t{1} << 18);
  // Every record, once, in order of its key.
  std::vector<std::string> records;
  // Skips the header, then cuts at each CRLF. That is a valid split only because no generated
  // field holds a line break. The last record must end in CRLF as well, or the find fails and the
  // test stops.
  for (std::size_t at = sorted.out.find("\r\n") + 2; at < sorted.out.size();) {
    const std::size_t end = sorted.out.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    records.push_back(sorted.out.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(records.size(), 20000U);
  // Strictly less, not less or equal: together with the count of 20000 this rules out a repeated
  // key, and so a row written twice in place of a lost one. Keys hold only digits and lower-case
  // k, so byte order here agrees with an order that ignores case.
  for (std::size_t i = 1; i < records.size(); ++i) {
    ASSERT_LT(records[i - 1].substr(0, records[i - 1].find(',')),
              records[i].substr(0, records[i].find(',')));
  }
  // Through JSON of each shape and back, the same bytes.
  const std::string rows = ScratchFile("large-rows.json", "");
  ASSERT_EQ(RunCfxhost({kLibrary, input, "COLUMN1=KEY", "-o", rows}).status, 0);
  const Outcome fromRows = RunCfxhost({kLibrary, rows, "COLUMN1=KEY", "--to", "csv"});
  EXPECT_EQ(fromRows.status, 0) << fromRows.err;
  // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of more than 256 KiB each,
  // as EXPECT_EQ would.
  EXPECT_TRUE(fromRows.out == sorted.out);
  // TEXT is put before KEY in DATA although COLUMNS lists KEY first, so the reader must match
  // members to columns by name and not by position. Both value lists are built in one pass over
  // the records, which keeps value i of each on the same row.
  std::string byColumns = "{\"COLUMNS\":[\"KEY\",\"TEXT\"],\"DATA\":{\"TEXT\":[";
  std::string keyValues;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t comma = records[i].find(',');
    std::string text = records[i].substr(comma + 1);
    // The records still carry CSV quoting, which JSON would read wrongly. There is a single quoted
    // text in the input, so a field that starts with a quote can be replaced by that text in JSON
    // escapes; the rest are letters x or empty and need no escaping.
    if (!text.empty() && text[0] == '"') text = "a, \\\"quoted\\\" text";
    byColumns += (i ? ",\"" : "\"") + text + "\"";
    keyValues += (i ? ",\"" : "\"") + records[i].substr(0, comma) + "\"";
  }
  // The rows go in already sorted, so this run tests that reading by columns keeps the cells of a
  // row together rather than that the tag reorders them.
  byColumns += "],\"KEY\":[" + keyValues + "]}}";
  const Outcome fromColumns = RunCfxhost(
      {kLibrary, ScratchFile("large-columns.json", byColumns), "COLUMN1=KEY", "--to", "csv"});
  EXPECT_EQ(fromColumns.status, 0) << fromColumns.err;
  EXPECT_TRUE(fromColumns.out == sorted.out);
}

#if !defined(_WIN32)
// --stats counts the heap that the tag itself claims: none for a few rows of short texts,
// sorted on the call's own stack, and some for a long query; never the stand-in host's own.
TEST(Cfxhost, StatsCountTheTagsOwnHeapAlone) {
  std::string many = "K\n";
  // The same scattering as in the large query, over 3000 values: r = 1 gives 7919 % 3000 = 1919.
  // All keys differ, and they arrive far from sorted.
  for (int r = 0; r < 3000; ++r) many += std::to_string((r * 7919) % 3000) + "\n";
  // claims says whether the tag is expected to claim heap for that input. The two files sit on
  // either side of the point where the call's own stack no longer suffices, so a change to the
  // tag's buffer sizes may require other row counts here.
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
    // The whole phrase up to the semicolon is matched, with the figure 0 in it, so a count such as
    // 10 KiB cannot pass for zero.
    const std::string zero =
        "peak memory: 0 KiB of heap claimed by the tag during its call (the stand-in host's own "
        "not counted); ";
    // One comparison serves both cases: few.csv must print the zero phrase and many.csv must not.
    // Finding it in many.csv, or missing it in few.csv, makes the two sides differ.
    EXPECT_EQ(outcome.err.find(zero) != std::string::npos, !c.claims) << outcome.err;
    // Needed for many.csv, where the check above would also pass if the memory line were missing
    // altogether.
    EXPECT_NE(outcome.err.find("KiB of heap claimed by the tag"), std::string::npos);
  }
}
#endif

TEST(Cfxhost, SortsJsonKeepingNumbersAsWritten) {
  // Numbers that a conversion to double or to a 64-bit integer would change: 1e400 overflows,
  // -1E-400 underflows to zero, 12.50 loses its last digit, -0 may lose its sign and the 30-digit
  // integer its lower digits. They come out unchanged only if cells travel as text.
  const std::string input = ScratchFile(
      "q.json",
      "{\"COLUMNS\":[\"K\",\"V\"],\"DATA\":[[\"b\",1e3],[\"a\",-0],[\"B\",true],[\"c\",null],"
      "[\"A\",12.50],[\"d\",1e400],[\"D\",-1E-400],[\"e\",123456789012345678901234567890]]}");
  const Outcome outcome = RunCfxhost({"--stats", kLibrary, input, "COLUMN1=K", "ORDER1=DESC"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // Keys that differ only in case tie, and ties do not simply keep input order: B is written
  // before b although b was read first, while a stays ahead of A. The exact text therefore pins
  // how the tag's sort leaves ties, and a change of algorithm there can fail this test with the
  // keys still in order.
  EXPECT_EQ(outcome.out,
            "{\"COLUMNS\":[\"K\",\"V\"],\"DATA\":[\n[\"e\",123456789012345678901234567890],\n"
            "[\"d\",1e400],\n[\"D\",-1E-400],\n[\"c\",null],\n[\"B\",true],\n"
            "[\"b\",1e3],\n[\"a\",-0],\n[\"A\",12.50]\n]}\n");
  // The statistics go to standard error, so standard output above is still the query alone. Only
  // the row count is compared with its value; the number of calls and the time are checked by
  // their labels, as the time varies from run to run.
  EXPECT_NE(outcome.err.find("rows: 8\n"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("calls GetData: "), std::string::npos);
  EXPECT_NE(outcome.err.find("tag call time: "), std::string::npos);

  // The same query as CSV, by --to, and into a file whose extension names the format.
  const Outcome csv = RunCfxhost({kLibrary, input, "COLUMN1=K", "--to", "csv"});
  // CSV has no null, so the row with key c ends in an empty field, and true becomes the plain text
  // true. The numbers keep the spelling they had in the JSON.
  EXPECT_EQ(csv.out,
            "K,V\r\na,-0\r\nA,12.50\r\nB,true\r\nb,1e3\r\nc,\r\nD,-1E-400\r\nd,1e400\r\n"
            "e,123456789012345678901234567890\r\n");
  const std::string written = Scratch() + "/sorted.csv";
  const Outcome file = RunCfxhost({kLibrary, input, "COLUMN1=K", "-o", written});
  EXPECT_EQ(file.status, 0) << file.err;
  // With -o nothing may go to standard output. The file must match the --to csv output above byte
  // for byte, which shows that the .csv ending and the option choose the same writer.
  EXPECT_EQ(file.out, "");
  EXPECT_EQ(Slurp(written), csv.out);

  // Two keys, the JSON read from standard input.
  const Outcome two = RunCfxhost(
      {kLibrary, "-", "--format", "json", "COLUMN1=D", "COLUMN2=N", "ORDER2=DESC"},
      "{\"COLUMNS\":[\"D\",\"N\"],\"DATA\":[[\"x\",\"1\"],[\"X\",\"2\"],[\"a\",\"9\"]]}");
  // Standard input has no file name to tell a format from, and without --format these tests get it
  // read as CSV, so JSON from there needs the option. Here x and X tie on D, and N descending puts
  // the row with 2 before the row with 1.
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
      "6,caf\xc3\xa9 \xff,\"\"\"\"\n"
      "7,\"lone\rcr\",\"\r\"\n";
  // The one form cfxhost writes, whatever the input's style: CRLF after each record, and quotes
  // only around fields holding the delimiter, a quote, CR or LF. Row 1 loses its needless quotes
  // and row 5 its empty pair, while blanks at the ends of a field and line breaks inside one stay.
  // The byte 0xFF in row 6 is not valid UTF-8, yet passes, since CSV to CSV copies bytes.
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
  // The canonical form must be a fixed point: reading it and writing it again changes no byte.
  // Comparing with first.out rather than the constant keeps this check meaningful even when the
  // one above fails.
  const Outcome again = RunCfxhost({kLibrary, "-", "COLUMN1=ID"}, first.out);
  EXPECT_EQ(again.out, first.out);

  // A row whose only field is empty is quoted, so that it is not a blank line.
  const Outcome single = RunCfxhost({kLibrary, "-", "COLUMN1=ONLY"}, "ONLY\r\n\"\"\r\nx\r\n");
  // With a single column, an unquoted empty field would leave nothing on its line but the line
  // end. The empty text also sorts before x, so the rows keep their places and only the quoting is
  // under test.
  EXPECT_EQ(single.out, "ONLY\r\n\"\"\r\nx\r\n");
  EXPECT_EQ(RunCfxhost({kLibrary, "-", "COLUMN1=ONLY"}, single.out).out, single.out);
}

// One run of cfxhost for ExpectSorts. The input has no file name, so it is taken as CSV unless
// arguments hold --format json; the output must match to the byte, line ends included.
struct SortCase {
  const char* name;
  std::string input;
  std::vector<std::string> arguments;  // after LIBRARY and -, the input read from standard input
  std::string output;
};

// Each case is read from standard input, sorted and written.
void ExpectSorts(const SortCase& c) {
  // The cases run in a loop through this one function, so a failure would otherwise not tell which
  // of them it belongs to.
  SCOPED_TRACE(c.name);
  std::vector<std::string> arguments = {kLibrary, "-"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const Outcome outcome = RunCfxhost(arguments, c.input);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // A successful run must be silent on standard error. A case with --stats therefore cannot go
  // through here, since its statistics are printed there.
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, c.output);
}

TEST(Cfxhost, EveryLineOfACsvIsARecordBlankOnesIncluded) {
  // The last line end closes a record and does not open another: A, b, a, each ended, has no blank
  // record, and one more line end adds exactly one. Blank records are rows with an empty key, so
  // they sort first and are written as a pair of quotes. In the last case the two CRs after b are
  // the end of b and then a blank record.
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
  // A CSV that starts with the mark gets it back when CSV is written, but COLUMN1 is matched
  // against the name without it. In the quoted case the mark stands before the opening quote; were
  // it taken as part of the field, that quote would sit inside an unquoted field, which is an
  // error. CSV made from JSON gets no mark, even if the JSON had one.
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

TEST(Cfxhost, ReadsAndKeepsJsonByColumns) {
  // The member n differs in case from the column N and comes before K, while COLUMNS says K, N.
  // Output must follow COLUMNS in both order and spelling.
  const std::string byColumns =
      "{\"ROWCOUNT\":3,\"COLUMNS\":[\"K\",\"N\"],\n"
      "\"DATA\":{\"n\":[1,2,3e400],\"K\":[\"b\",\"A\",\"a\"]}}";
  // JSON output keeps the shape of JSON input. By columns, ROWCOUNT is written even if the input
  // had none; by rows it is left out even if the input had it. In the first case keys b, A, a sort
  // to A, a, b, and the values 1, 2, 3e400 move with them to 2, 3e400, 1.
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
  // Traced in the second case: column N holds 1 as a number and also as a text, so both rows get
  // "1" in quotes, while 2 was seen just as a number and stays bare. In Z, null and the empty text
  // share the text "", so the null comes back as "". The rule works column by column: in the third
  // case 10 is a number in N and a text in T, and each stays so.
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

TEST(Cfxhost, ReadsAndWritesOtherDelimitersAndFormatNamesInAnyCase) {
  // The delimiter applies to whichever sides are CSV, and it decides the quoting: with semicolons
  // x,y needs no quotes, but q;r does. In C++ source "\\t" is a backslash and a letter t, the two
  // characters a shell would pass, and cfxhost turns them into one tab.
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

  const Outcome version = RunCfxhost({"--version"});
  EXPECT_EQ(version.status, 0);
  // Searching backwards from position 0 can match at the very start alone, so this is a test for a
  // prefix. What follows the name is left open, and a new version number does not break it.
  EXPECT_EQ(version.out.rfind("cfxhost ", 0), 0u) << version.out;
  const Outcome help = RunCfxhost({"--help"});
  EXPECT_EQ(help.status, 0);
  // Ties the help text to the exit statuses: the line for status 4 must be there, worded this way.
  EXPECT_NE(help.out.find("4  the tag broke the interface"), std::string::npos) << help.out;
}

// variable is the name of the page variable that receives the message: Tindral.Error, unless the
// ERROR attribute names another.
struct PageErrorCase {
  std::vector<std::string> attributes;
  std::string variable;
  std::string message;
};

TEST(Cfxhost, ValidationErrorsReachStandardErrorAsAPageSeesThem) {
  const std::string input = ScratchFile("errors.csv", kStaffCsv);
  // The messages are compared exactly, down to QUERY in capitals for COLUMN1 and in small letters
  // for COLUMN2, so neither may be tidied alone. The last case shows two rules at once: a blank
  // before asc is not trimmed, and ORDER2 is checked even when no COLUMN2 is given.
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
    // Status 1 means that the tag ran and refused its attributes, as opposed to 2 for input that
    // cfxhost itself rejects. No part of the query may be printed then.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    // The message appears twice: first as the value of the page variable, then in the line for the
    // error that the tag raised.
    EXPECT_EQ(outcome.err, c.variable + " = " + c.message +
                               "\nError occurred in CFX_TINDRAL tag: " + c.message + "\n");
  }
  // With --no-query there is no INPUT argument, so the attributes follow LIBRARY directly. COLUMN1
  // is valid in form, which leaves the missing query as the sole thing to complain about.
  const Outcome noQuery = RunCfxhost({"--no-query", kLibrary, "COLUMN1=DEPT"});
  EXPECT_EQ(noQuery.status, 1);
  EXPECT_EQ(noQuery.out, "");
  EXPECT_EQ(noQuery.err,
            "Tindral.Error = Required QUERY not found.\n"
            "Error occurred in CFX_TINDRAL tag: Required QUERY not found.\n");
}

// One run that must fail before any output exists. In arguments a placeholder counts only when it
// is the whole argument, while in error an @ is replaced wherever it stands.
struct BadInputCase {
  const char* name;
  std::string file;  // written under this name in the scratch folder; empty for none
  std::string contents;
  std::vector<std::string> arguments;  // "@" stands for the file's path, "+" for a good CSV
  std::string error;  // the one line on standard error; "@" stands for the file's path
};

// The shipped examples, sorted, give the committed files byte for byte: on Windows as on Linux,
// to standard output and to a file.
TEST(Cfxhost, ShippedExamplesGiveTheCommittedOutput) {
  struct Case {
    const char* input;
    std::vector<std::string> attributes;
    const char* expected;
  };
  // Between them the rows cover both input formats and both output formats, with and without a
  // conversion. Where --to is absent, the output keeps the input's format.
  const Case cases[] = {
      {"staff.csv",
       {"COLUMN1=DEPARTMENT", "COLUMN2=NAME", "ORDER2=desc"},
       "staff-by-department-then-name-desc.csv"},
      {"staff.json",
       {"COLUMN1=CITY", "ORDER1=desc", "COLUMN2=HIRED"},
       "staff-by-city-desc-then-hired.json"},
      {"staff.csv", {"COLUMN1=NAME", "--to", "json"}, "staff-by-name.json"},
      {"staff.json",
       {"COLUMN1=SALARY", "ORDER1=desc", "--to", "csv", "-d", ";"},
       "staff-by-salary-desc.semicolon.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string expected = Slurp(std::string(EXPECTED_OUTPUT_DIR) + "/" + c.expected);
    // An expected text that came back empty would match an empty output and prove nothing, so the
    // test stops here instead.
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> arguments = {kLibrary, std::string(EXAMPLES_DIR) + "/" + c.input};
    arguments.insert(arguments.end(), c.attributes.begin(), c.attributes.end());
    const Outcome printed = RunCfxhost(arguments);
    EXPECT_EQ(printed.status, 0) << printed.err;
    // Equality includes line ends, so the committed files must keep the ones cfxhost writes; a
    // checkout that converts them fails here on otherwise equal text.
    EXPECT_TRUE(printed.out == expected) << "standard output differs from " << c.expected;

    // Takes the expected file's name, whose ending agrees with the format of that case, so the
    // runs without --to write the same format to the file as to standard output.
    const std::string file = Scratch() + "/" + c.expected;
    arguments.insert(arguments.end(), {"-o", file});
    const Outcome written = RunCfxhost(arguments);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_TRUE(Slurp(file) == expected) << file << " differs from " << c.expected;
  }
}

// A bare library name is the file in the current folder, as a path would be, not one found by
// searching the system's library folders.
TEST(Cfxhost, ABareLibraryNameIsTheFileInTheCurrentFolder) {
  // The folder has to exist before the library is copied into it. copy_file is called without an
  // overwrite option and throws if the target is there, so the scratch folder must not already
  // hold a copy.
  const std::string folder = Scratch() + "/bare";
  std::filesystem::create_directory(folder);
  // Cut down to the file name, since a loader such as dlopen treats a name without a slash as one
  // to search for; a full path would not exercise that.
  const std::string name = std::filesystem::path(kLibrary).filename().string();
  std::filesystem::copy_file(std::filesystem::u8path(kLibrary),
                             std::filesystem::u8path(folder + "/" + name));
  const std::string input = ScratchFile("bare/q.csv", "K\r\nb\r\na\r\n");
  cfxhost_test::RunOptions options;
  // Both LIBRARY and INPUT are given as bare names, so the run succeeds only if each is looked up
  // in this folder.
  options.workingDirectory = folder;
  const Outcome outcome = RunCfxhost({name, "q.csv", "COLUMN1=K"}, options);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "K\r\na\r\nb\r\n");
}

// Attributes and paths are UTF-8 on every system: on Windows cfxhost reads them from the wide
// command line, which the system's code page could not carry.
TEST(Cfxhost, NonAsciiAttributesAndPathsReachTheTag) {
  // The header spells the name with a capital accented E in UTF-8, bytes C3 89. The attribute
  // below has caf in small letters but the same two bytes, so it matches through ASCII case alone.
  // The file names hold characters outside ASCII as well, for INPUT and for -o.
  const std::string input = ScratchFile("caf\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac.csv",
                                        "CAF\xc3\x89,N\r\nb,1\r\n\xc3\xa9,2\r\na,3\r\n");
  const std::string output = Scratch() + "/\xc3\xb8ut.csv";
  const Outcome outcome = RunCfxhost({kLibrary, input, "COLUMN1=caf\xc3\x89", "-o", output});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // The accented key sorts last because its first byte, C3, is above all ASCII letters.
  EXPECT_EQ(Slurp(output), "CAF\xc3\x89,N\r\na,3\r\nb,1\r\n\xc3\xa9,2\r\n");

  // A name that differs beyond ASCII letter case names no column, as on a page.
  const Outcome other = RunCfxhost({kLibrary, input, "COLUMN1=caf\xc3\xa9"});
  // Here the attribute ends in bytes C3 A9, the small accented e. Folding covers A to Z alone, so
  // this differs from the header's C3 89 and the tag reports an unknown column with status 1.
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err,
            "Tindral.Error = Column COLUMN1 not found in QUERY.\n"
            "Error occurred in CFX_TINDRAL tag: Column COLUMN1 not found in QUERY.\n");
}

// The system's own words for a missing path and for a file that is no library.
#if defined(_WIN32)
const std::string kNoSuchPath = cfxhost_test::SystemText(ERROR_PATH_NOT_FOUND);
// The @ goes in where the system's message names the file, and the loop over the bad inputs later
// replaces it with the real path.
const std::string kNotALibrary = cfxhost_test::SystemText(ERROR_BAD_EXE_FORMAT, "@");
const std::string kNoSuchLibrary =
    cfxhost_test::SystemText(ERROR_MOD_NOT_FOUND, "/nonexistent/tag.dll");
#else
const std::string kNoSuchPath = "No such file or directory";
// The loader's wording for a file that is long enough to hold an ELF header but does not start
// like one. The case writes 81 bytes for that reason: a 64-bit ELF header takes 64, and a shorter
// file would be refused with other words.
const std::string kNotALibrary = "@: invalid ELF header";
const std::string kNoSuchLibrary =
    "/nonexistent/tag.dll: cannot open shared object file: No such file or directory";
#endif

// Each case runs with -o, so besides status 2 and a single line of error it proves that a rejected
// input leaves no output file behind. The error is compared as a whole, which makes the table a
// record of the exact wording and line numbers.
TEST(Cfxhost, BadInputExitsWithStatusTwoAndWritesNothing) {
  const std::string json = "{\"COLUMNS\":[\"A\",\"B\"],\n\"DATA\":[\n[\"x\",1],\n";
  const BadInputCase cases[] = {
      {"missing file",
       "",
       "",
       {kLibrary, "/nonexistent/q.csv", "COLUMN1=A"},
       "cfxhost: /nonexistent/q.csv: cannot open: " + kNoSuchPath},
      {"unreadable file",
       "",
       "",
       {kLibrary, "/", "--format", "csv", "COLUMN1=A"},
       "cfxhost: /: cannot read the file"},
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
  // A valid input for the cases whose fault lies in LIBRARY, so that nothing about the query can
  // be the cause of the error.
  const std::string good = ScratchFile("good.csv", "A\nx\n");
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases without a file get an empty path; they name their paths outright and use no @.
    const std::string path = c.file.empty() ? "" : ScratchFile(c.file, c.contents);
    // The same name serves all cases and is never created by the test, so its existence after a
    // run can come from cfxhost alone.
    const std::string output = Scratch() + "/must-not-exist.csv";
    std::vector<std::string> arguments = {"-o", output};
    for (const std::string& a : c.arguments) {
      arguments.push_back(a == "@" ? path : a == "+" ? good : a);
    }
    std::string error = c.error;
    // Replaces each @ in turn, searching from the start every time. The loop ends only if the path
    // itself holds no @, which the scratch folder and the file names in the table must respect.
    for (std::size_t at; (at = error.find('@')) != std::string::npos;) error.replace(at, 1, path);
    const Outcome outcome = RunCfxhost(arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, error + "\n");
    // Holds even for cells that cannot be written as JSON, where the input was read without
    // complaint and the fault concerns the output format.
    EXPECT_FALSE(Exists(output));
  }
}

// Sanitizers reserve address space up front, so a data limit would stop them, not cfxhost.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CFX_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Reached with compilers that offer __has_feature instead of the __SANITIZE macros. The test is
// nested, not joined with && to the one above, because a preprocessor without __has_feature could
// not parse its use in the same condition.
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
  // 4,194,304 rows of four bytes make 16 MiB, and two cells each make 8,388,608 cells. At 8 bytes
  // a cell that is 67,108,864 bytes.
  for (int i = 0; i < 1 << 22; ++i) csv += "a,b\n";
  const std::string input = ScratchFile("big.csv", csv);
  cfxhost_test::RunOptions options;
  // 64 MiB is exactly what those cells take at 8 bytes each, so they cannot fit beside anything
  // else on the heap. If cells ever become smaller, the row count must grow or the limit shrink
  // for the test to keep its meaning.
  options.dataLimit = 64u << 20;
  const Outcome outcome = RunCfxhost({kLibrary, input, "COLUMN1=A"}, options);
  // Status 3 sets cfxhost's own failure apart from 2, a bad input: the same file would be read
  // with more memory. The run must end with this status and message, not through an uncaught
  // exception or a signal.
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "cfxhost: " + input + ": out of memory while reading\n");
#endif
}

TEST(CfxhostUnderLimits, AFailedWriteLeavesTheFileAsItWasAndExitsThree) {
#if defined(_WIN32)
  GTEST_SKIP() << "no limit on a process's file size under Wine";
#else
  std::string csv = "A\n";
  // The values run from 0 to 96 over and over, which gives about 58 KB of input. The sorted output
  // is larger still, one CR more per line, so the write is bound to pass the limit set below.
  for (int i = 0; i < 20000; ++i) csv += std::to_string(i % 97) + "\n";
  const std::string input = ScratchFile("write-fails.csv", csv);
  // With SIGXFSZ ignored, and with its default action, which would end the process mid-write.
  for (bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ by default");
    // Written anew in each round, so that the second one does not depend on what the first left.
    const std::string output = ScratchFile("kept.csv", "old contents\n");
    cfxhost_test::RunOptions options;
    // A write past this limit raises SIGXFSZ, and if the signal does not end the process the write
    // fails with EFBIG, whose text is File too large.
    options.fileSizeLimit = 4096;  // the sorted query is larger
    // When this is false cfxhost starts with the signal's default action and must deal with the
    // signal itself to reach its error message.
    options.fileSizeSignalIgnored = ignored;
    const Outcome outcome = RunCfxhost({kLibrary, input, "COLUMN1=A", "-o", output}, options);
    // Checked before the status because a process ended by a signal has no exit status of its own
    // to judge.
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.err, "cfxhost: " + output + ": cannot write: File too large\n");
    // The old contents must survive whole, not be cut or partly overwritten, so a failed write may
    // not touch the target at any point.
    EXPECT_EQ(Slurp(output), "old contents\n");
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(Scratch())) {
      // The marker is searched for anywhere in the name, whatever surrounds it. The target lies
      // directly in the scratch folder, so a listing that does not descend into subfolders is
      // enough.
      EXPECT_EQ(entry.path().filename().string().find(".cfxhost-"), std::string::npos)
          << entry.path();
    }
  }
#endif
}

}  // namespace
