// The output's sink hands on large pieces and, once one piece could not be written, hands on
// nothing more, however the drain answers later: a record cut short is never followed by the
// rest of the query, and the writer hears of the failure.

#include "formats/byte_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using cfxhost::ByteSink;

// A drain that fails at the pieces listed (counted from 1) and takes every other piece.
struct ScriptedDrain {
  explicit ScriptedDrain(std::vector<int> failing) : failAt(std::move(failing)) {}

  std::vector<int> failAt;
  int calls = 0;
  std::string taken;

  ByteSink::Drain AsDrain() {
    return [this](const char* bytes, std::size_t size) {
      ++calls;
      for (int at : failAt) {
        if (at == calls) return false;
      }
      taken.append(bytes, size);
      return true;
    };
  }
};

// Lines of text well past several of the sink's pieces.
std::string ManyLines() {
  std::string text;
  for (int line = 0; text.size() < 300000; ++line) text += "row " + std::to_string(line) + "\r\n";
  return text;
}

TEST(ByteSink, AFailedPieceEndsTheOutputEvenIfTheDrainRecovers) {
  const std::string text = ManyLines();
  struct Case {
    const char* name;
    std::vector<int> failAt;
    int callsExpected;  // the drain is not called again after it failed
  };
  const Case cases[] = {
      {"the second piece fails, then every one would go", {2}, 2},
      {"the first piece fails", {1}, 1},
      {"every piece goes", {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDrain drain(c.failAt);
    ByteSink sink(drain.AsDrain());
    for (char byte : text) sink.Append(byte);
    const bool finished = sink.Finish();
    if (c.failAt.empty()) {
      EXPECT_TRUE(finished);
      EXPECT_FALSE(sink.failed());
      EXPECT_EQ(drain.taken, text);
      EXPECT_GT(drain.calls, 2);  // in pieces, not held whole
    } else {
      EXPECT_FALSE(finished);
      EXPECT_TRUE(sink.failed());
      EXPECT_EQ(drain.calls, c.callsExpected);
      // What was taken is a start of the text, and nothing past the failed piece.
      EXPECT_LT(drain.taken.size(), text.size());
      EXPECT_EQ(drain.taken, text.substr(0, drain.taken.size()));
    }
  }
}

// A piece larger than the sink's own goes on as it stands, after what was gathered before it;
// once a piece failed, later large ones are dropped too.
TEST(ByteSink, LargePiecesKeepTheirPlaceAndStopAfterAFailure) {
  const std::string large = ManyLines();
  for (const std::vector<int>& failAt : {std::vector<int>{}, std::vector<int>{2}}) {
    SCOPED_TRACE(failAt.empty() ? "every piece goes" : "the large piece fails");
    ScriptedDrain drain(failAt);
    ByteSink sink(drain.AsDrain());
    sink.Append("head\r\n");
    sink.Append(large);
    sink.Append('x');
    sink.Append(large);
    const bool finished = sink.Finish();
    if (failAt.empty()) {
      EXPECT_TRUE(finished);
      EXPECT_EQ(drain.taken, "head\r\n" + large + "x" + large);
    } else {
      EXPECT_FALSE(finished);
      EXPECT_EQ(drain.taken, "head\r\n");  // the first large piece failed: nothing after it
      EXPECT_EQ(drain.calls, 2);
    }
  }
}

// The last piece, handed on by Finish itself, failing is a failure too.
TEST(ByteSink, TheLastPieceFailingIsReported) {
  ScriptedDrain drain({1});
  ByteSink sink(drain.AsDrain());
  sink.Append("a short query\r\n");
  EXPECT_FALSE(sink.Finish());
  EXPECT_EQ(drain.calls, 1);
  EXPECT_EQ(drain.taken, "");
}

}  // namespace
