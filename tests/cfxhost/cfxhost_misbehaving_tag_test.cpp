// cfxhost is where people try tags, so a tag that misbehaves is reported, not mistaken for
// success or left to kill the process silently. Each entry point of the fixture library breaks
// one rule.

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "tests/cfxhost/run_cfxhost.h"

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

// The server serves one thread at a time. A tag that hands its calls to one worker and waits is
// served; four workers writing at once are caught as the first two overlap, and the run ends
// there with one line and nothing written, never with a torn query or a crash of the host's.
TEST(CfxhostMisbehavingTag, ServerCallsFromTwoThreadsAtOnceEndTheRun) {
  const Outcome served = RunEntry("OneWorkerWriting");
  EXPECT_EQ(served.status, 0) << served.err;
  EXPECT_EQ(served.out, "A\r\na\r\nb\r\n");
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    const Outcome outcome = RunEntry("FourWorkersWriting");
    EXPECT_EQ(outcome.status, 4);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.err,
              "cfxhost: the tag broke the interface: two threads called the server at once "
              "(SetData while SetData ran)\n");
    EXPECT_EQ(outcome.out, "");
  }
}

#if defined(_WIN32)
// Windows ends a crashed process with the exception's code as its exit status.
TEST(CfxhostMisbehavingTag, ACrashIsNamedAndEndsTheProcessWithItsExceptionCode) {
  struct Case {
    const char* entry;
    unsigned code;
    std::string error;
  };
  const Case cases[] = {
      {"Crash", 0xC0000005U,
       "cfxhost: the tag crashed: EXCEPTION_ACCESS_VIOLATION (invalid memory access)\n"},
      {"OverflowStack", 0xC00000FDU,
       "cfxhost: the tag crashed: EXCEPTION_STACK_OVERFLOW (stack overflow)\n"},
  };
  // Wine ends a process whose stack overflows without raising the exception to it.
  const bool underWine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    if (underWine && c.code == 0xC00000FDU) {
      std::cout << "skipped under Wine: " << c.entry << " (no EXCEPTION_STACK_OVERFLOW there)\n";
      continue;
    }
    const Outcome outcome = RunEntry(c.entry);
    EXPECT_EQ(static_cast<unsigned>(outcome.status), c.code);
    EXPECT_EQ(outcome.err, c.error);
    EXPECT_EQ(outcome.out, "");
  }
}
#else
// A stack overflow is reported too: the handler runs on a stack of its own.
TEST(CfxhostMisbehavingTag, ACrashIsNamedAndEndsTheProcessByItsSignal) {
  for (const char* entry : {"Crash", "OverflowStack"}) {
    SCOPED_TRACE(entry);
    const Outcome outcome = RunEntry(entry);
    EXPECT_EQ(outcome.signal, SIGSEGV);
    EXPECT_EQ(outcome.err, "cfxhost: the tag crashed: SIGSEGV (invalid memory access)\n");
    EXPECT_EQ(outcome.out, "");
  }
}
#endif

TEST(CfxhostMisbehavingTag, WhatItPrintsGoesToStandardError) {
  const Outcome outcome = RunEntry("Print");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kQuery);
  EXPECT_EQ(outcome.err, "printf from the tag\ncout from the tag\n");
}

// Standard output holds the query alone, whatever the library prints as it loads, in its call,
// as it unloads or when the process exits, flushed or not; -o naming standard output by its
// other names writes the same stream.
TEST(CfxhostMisbehavingTag, WhatTheLibraryPrintsAtAnyTimeStaysOutOfTheQuery) {
  cfxhost_test::RunOptions printing;
  printing.environment = {"CFXHOST_FIXTURE_AT_LOAD=print", "CFXHOST_FIXTURE_AT_UNLOAD=print"};
  const std::string input = ScratchFile("query.csv", kQuery);
  const std::vector<std::string> outputs = {"-"};
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    const Outcome outcome =
        RunCfxhost({kFixture, input, "--entry", "PrintAtExit", "-o", output}, printing);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, kQuery);
    for (const char* printed :
         {"printed while loading\n", "printed at exit\n", "printed while unloading\n"}) {
      EXPECT_NE(outcome.err.find(printed), std::string::npos) << outcome.err;
    }
  }
}

#if !defined(_WIN32)
// With standard error closed (2>&-), what the tag prints goes nowhere, never into the query.
TEST(CfxhostMisbehavingTag, WithStandardErrorClosedThePrintedTextGoesNowhere) {
  cfxhost_test::RunOptions options;
  options.standardErrorClosed = true;
  for (const char* entry : {"Print", "PrintWithoutFlush"}) {
    SCOPED_TRACE(entry);
    const Outcome outcome =
        RunCfxhost({kFixture, ScratchFile("query.csv", kQuery), "--entry", entry}, options);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, kQuery);
  }
}
#endif

// A library that crashes as it loads or unloads is reported as a crash in its tag would be, and
// one that ends the process, then or in the tag's call, is reported with status 4 instead of
// ending it silently with 0.
TEST(CfxhostMisbehavingTag, TheLibrarysWholeLifeIsWatched) {
  struct Case {
    const char* setting;
    const char* entry;
    int status;  // -1: ended by the crash
    std::string error;
  };
#if defined(_WIN32)
  const std::string crash = "EXCEPTION_ACCESS_VIOLATION (invalid memory access)\n";
#else
  const std::string crash = "SIGSEGV (invalid memory access)\n";
#endif
  const Case cases[] = {
#if defined(_WIN32)
    // Windows' loader catches a crash in DllMain and fails the load with its own error.
    {"CFXHOST_FIXTURE_AT_LOAD=crash", "Print", 2,
     "cfxhost: " + kFixture +
         ": cannot load the library: " + cfxhost_test::SystemText(ERROR_NOACCESS) + "\n"},
#else
    {"CFXHOST_FIXTURE_AT_LOAD=crash", "Print", -1,
     "cfxhost: the library crashed while loading: " + crash},
#endif
#if !defined(_WIN32)
    // (Wine's loader catches a crash in DllMain as it unloads, too, and carries on.)
    {"CFXHOST_FIXTURE_AT_UNLOAD=crash", "Print", -1,
     "printf from the tag\ncout from the tag\ncfxhost: the library crashed while unloading: " +
         crash},
#endif
    {"CFXHOST_FIXTURE_AT_LOAD=exit", "Print", 4,
     "cfxhost: the library ended the process while loading\n"},
    {"CFXHOST_FIXTURE_AT_UNLOAD=exit", "Print", 4,
     "printf from the tag\ncout from the tag\n"
     "cfxhost: the library ended the process while unloading\n"},
    {"", "Exit", 4, "cfxhost: the tag ended the process\n"},
#if defined(_WIN32)
    {"", "CallExitProcess", 4, "cfxhost: the tag ended the process\n"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + c.entry);
    cfxhost_test::RunOptions options;
    if (*c.setting != '\0') options.environment = {c.setting};
    const Outcome outcome =
        RunCfxhost({kFixture, ScratchFile("query.csv", kQuery), "--entry", c.entry}, options);
    EXPECT_EQ(outcome.err, c.error);
    if (c.status >= 0) {
      EXPECT_EQ(outcome.status, c.status);
    } else {
#if defined(_WIN32)
      EXPECT_EQ(static_cast<unsigned>(outcome.status), 0xC0000005u);
#else
      EXPECT_EQ(outcome.signal, SIGSEGV);
#endif
    }
    // A library that goes wrong as it unloads does so after the query is written.
    const bool unloading = std::string(c.setting).find("UNLOAD") != std::string::npos;
    EXPECT_EQ(outcome.out, unloading ? kQuery : "");
  }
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
  const Outcome outcome = RunEntry("PrintWithoutFlush");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kQuery);
  EXPECT_EQ(outcome.err, "printf, never flushed");
}

}  // namespace
