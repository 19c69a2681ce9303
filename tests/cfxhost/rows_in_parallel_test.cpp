// Rows formatted on several threads come out as one thread would write them, whatever the
// number of threads and rows; a failure on a worker reaches the caller; and the CSV writer's
// bytes do not depend on its threads.

#include "formats/rows_in_parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "formats/csv_reader.h"
#include "formats/csv_writer.h"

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

}  // namespace
