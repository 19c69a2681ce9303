// A CSV read in parts gives the table that one thread reads whole, or the same problem at the
// same line, wherever the cuts fall: inside quotes, beside CRLF and CR line ends, on blank
// lines, and in bytes that do not read as CSV at all; and ReadCsv gives each thread a part of
// enough bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "formats/csv_reader.h"

namespace {

using cfxhost::OwnThreads;
using cfxhost::ReadCsv;
using cfxhost::ReadCsvInParts;

// What reading `bytes` in `parts` parts on `threads` gives: its columns and rows, or the
// problem's one-line report. `partsRead` gets the number of parts read.
std::string Outcome(const std::string& bytes, std::size_t parts, unsigned threads,
                    bool utf8Only = false, std::size_t* partsRead = nullptr) {
  try {
    const cfxhost::QueryTable table = ReadCsvInParts(bytes, "in.csv", ',', utf8Only, parts,
                                                     OwnThreads{threads, nullptr}, partsRead);
    std::string outcome;
    for (const std::string& name : table.columns) outcome += name + "|";
    for (const auto& row : table.cells.Rows()) {
      outcome += "\n";
      for (const std::string& text : row) outcome += "[" + text + "]";
    }
    return outcome;
  } catch (const cfxhost::BadUseOrInput& e) {
    return "problem: " + e.Report();
  }
}

// Each case read whole, then in 2 parts and up to as many parts as it has bytes, so that the
// cuts fall at every place in the bytes; on one thread, and on three that take the parts in
// turn. Returns the most parts any reading used, so that a case can tell whether the parts were
// read at all or all fell back to one.
std::size_t ExpectSameInParts(const std::string& bytes, bool utf8Only = false) {
  const std::string whole = Outcome(bytes, 1, 1, utf8Only);
  std::size_t mostParts = 0;
  for (const unsigned threads : {1U, 3U}) {
    for (std::size_t parts = 2; parts <= bytes.size() + 1; ++parts) {
      std::size_t read = 0;
      EXPECT_EQ(Outcome(bytes, parts, threads, utf8Only, &read), whole)
          << parts << " parts on " << threads << " threads";
      mostParts = std::max(mostParts, read);
    }
  }
  return mostParts;
}

TEST(CsvInParts, GivesTheTableOneThreadReads) {
  const std::vector<std::string> files = {
      "A,B\na,b\nc,d\ne,f\ng,h\n",
      "A,B\r\na,b\r\nc,d\r\ne,f\r\n",
      "A,B\ra,b\rc,d\re,f",  // CR alone ends every line, and the last has none
      "A,B\na,b\r\nc,d\re,f\n",  // line ends of every kind in one file
      "A\n\n\nx\n\n",  // one column: every blank line is a row of the empty text
      "A,B\n\"line\nbreak\",\"x\r\ny\"\n\"\n\",\"\r\"\n\"a,b\",c\n",
      "A,B\n\"a \"\"quoted\"\" word\",\"\"\"\"\n\"\"\"\n\"\"\",z\n",
      "\xEF\xBB\xBF" "A,B\n\"\n\n\n\",long text past a cell's own eight bytes\nq,r",
      "A,B,C\nalpha,beta,gamma\ndelta,,\n,,\n\"\",\"\",\"\"\n",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(ExpectSameInParts(file), file.size() + 1) << "the rows were never read in parts";
  }
}

TEST(CsvInParts, ReportsTheProblemAndLineThatOneThreadFinds) {
  const std::vector<std::string> files = {
      "A,B\na,b\nc,d,e\nf,g\n",           // a row too long
      "A,B\na,b\nc\n\"d\ne\",f\n",       // a row too short, then a quoted line break
      "A,B\na,b\nc,\"never closed\nd,e\nf,g\n",
      "A,B\na,b\nc,d\"e\nf,\"g\"\n",     // a quote inside an unquoted field misleads the cuts
      "A,B\na,b\n\"c\"d,e\nf,g\n",       // text after a closing quote
      "A,B\na,b\nc,d\n\ne,f\n",          // a blank line
      std::string("A,B\na,b\nc,d\0e\nf,g\n", 19),
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    ASSERT_EQ(Outcome(file, 1, 1).rfind("problem: ", 0), 0U) << "the case must be a problem";
    EXPECT_EQ(ExpectSameInParts(file), 1U) << "a problem must be found on one thread";
  }
  SCOPED_TRACE("not UTF-8 where JSON is to carry it");
  EXPECT_EQ(ExpectSameInParts("A,B\na,b\nc,\xFF\ne,f\n", true), 1U);
}

// ReadCsv cuts a file into one part a thread only where each part has kLeastCsvBytesPerThread
// bytes.
TEST(CsvInParts, ReadCsvGivesEachThreadEnoughBytes) {
  const std::string small = "A,B\na,b\nc,d\n";
  std::string large = "A,B\n";
  while (large.size() < 3 * cfxhost::kLeastCsvBytesPerThread) large += "a row's text,another\n";
  struct Case {
    const std::string* bytes;
    unsigned threads;
    std::size_t parts;
  };
  for (const auto& [bytes, threads, parts] :
       {Case{&small, 8, 1}, Case{&large, 1, 1}, Case{&large, 2, 2}, Case{&large, 8, 3}}) {
    std::size_t read = 0;
    const cfxhost::QueryTable table =
        ReadCsv(*bytes, "in.csv", ',', false, OwnThreads{threads, nullptr}, &read);
    EXPECT_EQ(read, parts) << threads << " threads on " << bytes->size() << " bytes";
    EXPECT_EQ(table.cells.rowCount(), static_cast<std::size_t>(
                                          std::count(bytes->begin(), bytes->end(), '\n') - 1));
  }
}

}  // namespace
