// Rows formatted on several threads come out as one thread would write them, whatever the
// number of threads and rows; a failure on a worker reaches the caller; the CSV and JSON
// writers' bytes do not depend on their threads, nor which text the JSON check tells of.

#include "formats/rows_in_parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "errors/errors.h"
#include "formats/csv_reader.h"
#include "formats/csv_writer.h"
#include "formats/json_reader.h"
#include "formats/json_writer.h"

namespace {

using cfxhost::ByteSink;
using cfxhost::FormatRows;
using cfxhost::OwnThreads;

std::atomic<int> gStarted{0};
void CountStart() { ++gStarted; }

// Formats rows [0, rows) on `threads` and returns the output; `formatters` gets the threads
// that formatted.
std::string Format(std::size_t rows, unsigned threads, std::set<std::thread::id>* formatters) {
  std::string output;
  ByteSink sink([&](const char* bytes, std::size_t size) {
    output.append(bytes, size);
    return true;
  });
  std::mutex mutex;
  FormatRows(
      rows,
      [&](std::size_t begin, std::size_t end, std::string& text) {
        for (std::size_t r = begin; r < end; ++r) text += "row " + std::to_string(r) + "\r\n";
        const std::lock_guard<std::mutex> lock(mutex);
        if (formatters != nullptr) formatters->insert(std::this_thread::get_id());
      },
      OwnThreads{threads, CountStart}, sink);
  EXPECT_TRUE(sink.Finish());
  return output;
}

std::string InOrder(std::size_t rows) {
  std::string text;
  for (std::size_t r = 0; r < rows; ++r) text += "row " + std::to_string(r) + "\r\n";
  return text;
}

TEST(FormatRows, WritesTheRowsInOrderOnAnyNumberOfThreads) {
  // Row counts on both sides of where threads start to be used, and of a chunk's end.
  for (std::size_t rows : {0U, 1U, 8191U, 40000U, 100003U}) {
    for (unsigned threads : {1U, 2U, 4U, 7U}) {
      SCOPED_TRACE(std::to_string(rows) + " rows, " + std::to_string(threads) + " threads");
      gStarted = 0;
      std::set<std::thread::id> formatters;
      EXPECT_EQ(Format(rows, threads, &formatters), InOrder(rows));
      if (threads > 1 && rows >= 40000) {
        // Workers of their own (no more than there are chunks to share), each marked as it
        // started; the caller only hands on.
        EXPECT_GT(gStarted, 1);
        EXPECT_LE(gStarted, static_cast<int>(threads));
        EXPECT_EQ(formatters.count(std::this_thread::get_id()), 0U);
      } else {
        EXPECT_EQ(gStarted, 0);
      }
    }
  }
}

TEST(FormatRows, AFailureOnAWorkerReachesTheCaller) {
  std::string output;
  ByteSink sink([&](const char* bytes, std::size_t size) {
    output.append(bytes, size);
    return true;
  });
  const auto formatFailing = [](std::size_t begin, std::size_t end, std::string& text) {
    if (begin > 50000) throw std::runtime_error("cannot format");
    for (std::size_t r = begin; r < end; ++r) text += "row " + std::to_string(r) + "\r\n";
  };
  EXPECT_THROW(FormatRows(200000, formatFailing, OwnThreads{4, nullptr}, sink),
               std::runtime_error);
  // Whatever went out before the failure is a start of the rows, in order.
  EXPECT_EQ(output, InOrder(200000).substr(0, output.size()));
}

TEST(FormatRows, AFailedSinkTakesNothingMore) {
  int calls = 0;
  ByteSink sink([&](const char*, std::size_t) {
    ++calls;
    return false;
  });
  FormatRows(
      100000,
      [](std::size_t begin, std::size_t end, std::string& text) {
        for (std::size_t r = begin; r < end; ++r) text += "row " + std::to_string(r) + "\r\n";
      },
      OwnThreads{4, nullptr}, sink);
  EXPECT_FALSE(sink.Finish());
  EXPECT_EQ(calls, 1);
}

// Fields that need quotes, doubled quotes, empty fields and line breaks, on rows enough for
// the threads to share.
TEST(WriteCsv, WritesTheSameBytesOnOneThreadAndOnSeveral) {
  std::string csv = "NAME,NOTE,EMPTY\r\n";
  for (int r = 0; r < 60000; ++r) {
    csv += "\"Smith, " + std::to_string(r) + "\",";
    csv += (r % 7 == 0 ? "\"say \"\"hi\"\"\r\nthen go\"" : "plain " + std::to_string(r % 13));
    csv += ",\r\n";
  }
  const cfxhost::QueryTable table = cfxhost::ReadCsv(csv, "staff.csv", ',', false);
  ASSERT_EQ(cfxhost::WriteCsv(table), csv);
  std::string parallel;
  ByteSink sink([&](const char* bytes, std::size_t size) {
    parallel.append(bytes, size);
    return true;
  });
  cfxhost::WriteCsv(table, ',', sink, OwnThreads{4, nullptr});
  ASSERT_TRUE(sink.Finish());
  EXPECT_EQ(parallel, csv);
}

// Every job runs once, on at most the threads asked for, the calling one among them; none is
// nothing to do; a failing job's exception reaches the caller once every thread has stopped.
TEST(RunJobs, RunsEveryJobOnceAndPassesOnAFailure) {
  for (const std::size_t jobs : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
    std::vector<std::atomic<int>> runs(jobs);
    std::mutex mutex;
    std::set<std::thread::id> workers;
    cfxhost::RunJobs(
        jobs,
        [&](std::size_t k) {
          ++runs[k];
          const std::lock_guard<std::mutex> lock(mutex);
          workers.insert(std::this_thread::get_id());
        },
        OwnThreads{4, nullptr});
    for (const auto& count : runs) EXPECT_EQ(count, 1);
    EXPECT_LE(workers.size(), 4U);
  }
  std::atomic<int> ran{0};
  EXPECT_THROW(cfxhost::RunJobs(
                   100,
                   [&](std::size_t k) {
                     ++ran;
                     if (k == 5) throw std::runtime_error("job 5");
                   },
                   OwnThreads{3, nullptr}),
               std::runtime_error);
  EXPECT_GE(ran, 6);
}

// Both JSON shapes, with cells of every kind the reader keeps, on rows enough for the threads
// to share.
TEST(WriteJson, WritesTheSameBytesOnOneThreadAndOnSeveral) {
  for (const char* shape : {"rows", "columns"}) {
    SCOPED_TRACE(shape);
    std::string json;
    if (std::string(shape) == "rows") {
      json = "{\"COLUMNS\":[\"ID\",\"NOTE\",\"FLAG\"],\"DATA\":[";
      for (int r = 0; r < 60000; ++r) {
        json += (r == 0 ? "\n[" : ",\n[") + std::to_string(r) + ",\"say \\\"hi\\\" " +
                std::to_string(r % 13) + "\"," + (r % 3 == 0 ? "null" : "true") + "]";
      }
      json += "\n]}\n";
    } else {
      json = "{\"ROWCOUNT\":60000,\"COLUMNS\":[\"ID\",\"NOTE\"],\"DATA\":{\n\"ID\":[";
      for (int r = 0; r < 60000; ++r) json += (r == 0 ? "" : ",") + std::to_string(r);
      json += "],\n\"NOTE\":[";
      for (int r = 0; r < 60000; ++r) json += (r == 0 ? "\"" : ",\"") + std::to_string(r % 7) + "\"";
      json += "]\n}}\n";
    }
    const cfxhost::QueryTable table = cfxhost::ReadJson(json, "staff.json");
    ASSERT_EQ(cfxhost::WriteJson(table), json);
    std::string parallel;
    ByteSink sink([&](const char* bytes, std::size_t size) {
      parallel.append(bytes, size);
      return true;
    });
    cfxhost::WriteJson(table, sink, OwnThreads{4, nullptr});
    ASSERT_TRUE(sink.Finish());
    EXPECT_EQ(parallel, json);
  }
}

// Of several texts JSON cannot carry, in blocks that different threads check, the first in row
// order is the one told.
TEST(CheckJsonCanWrite, TellsTheFirstTextInRowOrderOnSeveralThreads) {
  std::vector<std::vector<std::string>> rows(100000, {"fine", "also fine"});
  rows[90000][0] = "\xFF late";
  rows[41000][1] = "\xC3 early";
  rows[41000 + 1][0] = "\xFE next";
  cfxhost::QueryTable table;
  table.columns = {"A", "B"};
  table.cells = standin::CellTexts::FromRows(2, rows);
  for (unsigned threads : {1U, 4U}) {
    try {
      cfxhost::CheckJsonCanWrite(table, OwnThreads{threads, nullptr});
      ADD_FAILURE() << "a text JSON cannot carry passed the check";
    } catch (const cfxhost::BadUseOrInput& e) {
      EXPECT_NE(e.Report().find("output row 41001, column B"), std::string::npos) << e.Report();
    }
  }
}

}  // namespace
