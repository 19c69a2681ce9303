// cfxhost is where people try tags, so a tag that misbehaves is reported, not mistaken for
// success or left to kill the process silently. Each entry point of the fixture library breaks
// one rule.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "run_cfxhost.h"

namespace {

using cfxhost_test::Outcome;
using cfxhost_test::RunCfxhost;
using cfxhost_test::ScratchFile;

const std::string kFixture = MISBEHAVING_TAG_LIBRARY;
const std::string kQuery = "A\r\nb\r\na\r\n";

Outcome RunEntry(const std::string& entry, std::vector<std::string> more = {}) {
  const std::string input = ScratchFile("query.csv", kQuery);
  std::vector<std::string> arguments = {kFixture, input, "--entry", entry};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return RunCfxhost(arguments);
}

TEST(CfxhostMisbehavingTag, IsReportedWithItsOwnExitStatus) {
  struct Case {
    const char* entry;
    std::vector<std::string> more;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"ThrowInt", {}, 4, "cfxhost: the tag let a C++ exception escape: int\n"},
      {"ThrowStdException",
       {},
       4,
       "cfxhost: the tag let a C++ exception escape: std::runtime_error: boom\n"},
      {"ReThrowNull", {}, 4, "cfxhost: the tag broke the interface: ReThrowException given null\n"},
      {"SwallowNullName",
       {},
       4,
       "cfxhost: the tag broke the interface: GetAttribute given a null name\n"},
      {"SetMultilineVariable", {}, 0, "two\\x0alines = a\\x0d\\x0ab\n"},
      {"WriteNotUtf8",
       {"--to", "json"},
       3,
       "cfxhost: output row 1, column A is not valid UTF-8, which JSON cannot carry\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const Outcome outcome = RunEntry(c.entry, c.more);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.error);
    EXPECT_EQ(outcome.out, c.status == 0 ? kQuery : "");
  }
}

#if defined(_WIN32)
// Windows ends a crashed process with the exception's code as its exit status.
TEST(CfxhostMisbehavingTag, ACrashIsNamedAndEndsTheProcessWithItsExceptionCode) {
  const Outcome outcome = RunEntry("Crash");
  EXPECT_EQ(static_cast<unsigned>(outcome.status), 0xC0000005U);  // EXCEPTION_ACCESS_VIOLATION
  EXPECT_EQ(outcome.err,
            "cfxhost: the tag crashed: EXCEPTION_ACCESS_VIOLATION (invalid memory access)\n");
  EXPECT_EQ(outcome.out, "");
}
#else
TEST(CfxhostMisbehavingTag, ACrashIsNamedAndEndsTheProcessByItsSignal) {
  const Outcome outcome = RunEntry("Crash");
  EXPECT_EQ(outcome.signal, SIGSEGV);
  EXPECT_EQ(outcome.err, "cfxhost: the tag crashed: SIGSEGV (invalid memory access)\n");
  EXPECT_EQ(outcome.out, "");
}
#endif

TEST(CfxhostMisbehavingTag, WhatItPrintsGoesToStandardError) {
  const Outcome outcome = RunEntry("Print");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kQuery);
  EXPECT_EQ(outcome.err, "printf from the tag\ncout from the tag\n");
}

// A text the tag wrote was never held by its column, so it is a JSON text, whatever it looks
// like; the column's other cells keep their kind.
TEST(CfxhostMisbehavingTag, ATextTheTagWroteIsAJsonText) {
  const std::string input = ScratchFile("numbers.json", "{\"COLUMNS\":[\"N\"],\"DATA\":[[1],[2]]}");
  const Outcome outcome = RunCfxhost({kFixture, input, "--entry", "WriteNewNumber"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "{\"COLUMNS\":[\"N\"],\"DATA\":[\n[\"7\"],\n[2]\n]}\n");
}

TEST(CfxhostMisbehavingTag, WhatItPrintsWithoutFlushingGoesToStandardError) {
#if defined(_WIN32)
  // A DLL with its own static C runtime keeps its own stdio buffer, which cfxhost's flush does
  // not reach: its text still lands after the query there.
  GTEST_SKIP() << "the DLL's own C runtime buffer is beyond cfxhost's flush";
#endif
  const Outcome outcome = RunEntry("PrintWithoutFlush");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kQuery);
  EXPECT_EQ(outcome.err, "printf, never flushed");
}

}  // namespace
