// The tag runs inside cfxhost's process and can change what the process shares with it: the
// working folder, the umask, the standard descriptors, the query's stream, the process itself
// (a fork) and its threads. None of it may move, widen or corrupt cfxhost's output. Linux only,
// but for the thread left running, which Windows has too; everything happens in the scratch
// folder.

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cfxhost/run_cfxhost.h"

namespace {

using cfxhost_test::Exists;
using cfxhost_test::FreshFolder;
using cfxhost_test::kLibrary;
using cfxhost_test::NamesIn;
using cfxhost_test::Outcome;
using cfxhost_test::RunCfxhost;
using cfxhost_test::RunOptions;
using cfxhost_test::Scratch;
using cfxhost_test::ScratchFile;
using cfxhost_test::Slurp;

const std::string kFixture = MISBEHAVING_TAG_LIBRARY;
const std::string kQuery = "A\r\nb\r\na\r\n";

// A library that leaves a thread running stays loaded, as the server keeps it, and the process
// ends with status 0 once the query is written, without unloading anything under the thread
// (which would crash it) and so without the library's static destructors.
TEST(CfxhostProcessState, AThreadLeftRunningKeepsTheLibraryLoaded) {
  RunOptions options;
  options.environment = {"CFXHOST_FIXTURE_AT_UNLOAD=print"};
  const std::string input = ScratchFile("query.csv", kQuery);
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    const Outcome outcome = RunCfxhost({kFixture, input, "--entry", "LeaveThread"}, options);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.out, kQuery);
    EXPECT_EQ(outcome.err, "");  // nothing printed while unloading: no unload
  }
}

#if !defined(_WIN32)

// A relative -o means relative to where cfxhost was started, wherever the tag moves the
// process: the file is written there, and nothing in the folder the tag moved to.
TEST(CfxhostProcessState, ARelativeOutputStaysWhereCfxhostStarted) {
  for (const std::string output : {"out.csv", "./out.csv", "sub/out.csv", "query.csv"}) {
    SCOPED_TRACE(output);
    const std::string start = FreshFolder("started-here");
    const std::string elsewhere = FreshFolder("started-here/elsewhere");
    std::filesystem::create_directories(start + "/sub");
    std::filesystem::create_directories(elsewhere + "/sub");
    ScratchFile("started-here/query.csv", kQuery);
    ScratchFile("started-here/elsewhere/query.csv", "theirs\n");
    RunOptions options;
    options.workingDirectory = start;
    options.environment = {"CFXHOST_FIXTURE_FOLDER=elsewhere"};
    const Outcome outcome =
        RunCfxhost({kFixture, "query.csv", "--entry", "ChangeFolder", "-o", output}, options);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Slurp(start + "/" + output), kQuery);
    EXPECT_EQ(Slurp(elsewhere + "/query.csv"), "theirs\n");
    EXPECT_FALSE(Exists(elsewhere + "/out.csv"));
    EXPECT_FALSE(Exists(elsewhere + "/sub/out.csv"));
  }
}

// A new -o file gets the rights that the umask cfxhost started with gives, whatever umask the
// tag left.
TEST(CfxhostProcessState, ANewFileTakesTheUmaskCfxhostStartedWith) {
  const std::string folder = FreshFolder("umask");
  RunOptions options;
  options.umask = 077;
  const std::string output = folder + "/new.csv";
  const Outcome outcome = RunCfxhost(
      {kFixture, ScratchFile("query.csv", kQuery), "--entry", "WidenUmask", "-o", output}, options);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  struct stat status {};
  ASSERT_EQ(stat(output.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  EXPECT_EQ(Slurp(output), kQuery);
}

// A tag that closes descriptor 1 or 2 and goes on writing to it from a thread: the output file
// never takes that number, so none of the tag's lines lands in it.
TEST(CfxhostProcessState, TheOutputNeverTakesAStandardDescriptor) {
  for (const char* descriptor : {"1", "2"}) {
    SCOPED_TRACE(descriptor);
    const std::string output = FreshFolder("descriptors") + "/out.csv";
    RunOptions options;
    options.environment = {std::string("CFXHOST_FIXTURE_DESCRIPTOR=") + descriptor};
    const Outcome outcome = RunCfxhost({kFixture, ScratchFile("query.csv", kQuery), "--entry",
                                        "CloseAndKeepWriting", "-o", output},
                                       options);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Slurp(output), kQuery);
  }
}

// A tag that closes the query's stream and opens a file of its own, which takes the stream's
// number: the query is not written into the tag's file; one line says what happened.
TEST(CfxhostProcessState, AQueryStreamTheTagReplacedIsNotWritten) {
  const std::string log = FreshFolder("stream") + "/tag.log";
  RunOptions options;
  options.environment = {"CFXHOST_FIXTURE_LOG=" + log};
  const Outcome outcome = RunCfxhost(
      {kFixture, ScratchFile("query.csv", kQuery), "--entry", "CloseAllAndOpenLog"}, options);
  EXPECT_EQ(outcome.status, 4);
  EXPECT_EQ(outcome.err, "cfxhost: the tag closed the query's stream (standard output)\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(Slurp(log), "");
}

// A tag that forks and returns in the child as well: the child leaves at once with status 4,
// writing nothing, and only the process that made the call writes the query, once.
TEST(CfxhostProcessState, AForkedChildThatReturnsWritesNothing) {
  const Outcome outcome =
      RunCfxhost({kFixture, ScratchFile("query.csv", kQuery), "--entry", "ForkAndReturn"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, kQuery);
  EXPECT_EQ(outcome.err, "CHILD = exit 4\n");
}

// Standard input closed at start (a cron job, <&-): nothing cfxhost keeps takes its number, so
// "-" reads a closed standard input and says so, and a file given by name is read as ever.
TEST(CfxhostProcessState, StandardInputClosedAtTheStartStaysClosed) {
  RunOptions options;
  options.standardInputClosed = true;
  const Outcome fromStandardInput = RunCfxhost({kLibrary, "-", "COLUMN1=A"}, options);
  EXPECT_EQ(fromStandardInput.status, 2);
  EXPECT_EQ(fromStandardInput.err, "cfxhost: cannot read standard input: Bad file descriptor\n");
  const Outcome fromFile =
      RunCfxhost({kLibrary, ScratchFile("query.csv", kQuery), "COLUMN1=A"}, options);
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, "A\r\na\r\nb\r\n");
}

// A tag that closes cfxhost's descriptors and leaves a folder of its own open under the number
// cfxhost kept: the number is not trusted, so a relative -o is still written where cfxhost
// started, and the tag's folder keeps its file.
TEST(CfxhostProcessState, AFolderTheTagOpenedUnderTheKeptNumberIsNotTakenForTheStart) {
  const std::string start = FreshFolder("kept-number");
  const std::string theirs = FreshFolder("kept-number/theirs");
  ScratchFile("kept-number/query.csv", kQuery);
  ScratchFile("kept-number/theirs/out.csv", "theirs\n");
  RunOptions options;
  options.workingDirectory = start;
  options.environment = {"CFXHOST_FIXTURE_FOLDER=" + theirs,
                         "CFXHOST_FIXTURE_LOG=" + theirs + "/tag.log"};
  const Outcome outcome = RunCfxhost(
      {kFixture, "query.csv", "--entry", "CloseAllAndOpenAFolder", "-o", "out.csv"}, options);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Slurp(start + "/out.csv"), kQuery);
  EXPECT_EQ(Slurp(theirs + "/out.csv"), "theirs\n");
}

// A tag that renames the folder cfxhost started in: while cfxhost's descriptor for it stays
// open, a relative -o goes into that same folder under its new name. With the descriptor
// closed, the name alone is left: a new folder of that name is not the one cfxhost started in,
// and with neither the run ends with status 4, one line and no file written anywhere.
TEST(CfxhostProcessState, ARelativeOutputGoesToTheStartingFolderOrNowhere) {
  struct Case {
    const char* name;
    bool closeDescriptors;
    bool recreate;
    int status;
    const char* writtenTo;  // under the scratch folder, or null
  };
  const Case cases[] = {
      {"renamed, descriptor kept", false, false, 0, "moving-moved/out.csv"},
      {"renamed, a new folder of its name, descriptor kept", false, true, 0,
       "moving-moved/out.csv"},
      {"renamed, descriptor closed", true, false, 4, nullptr},
      {"renamed, a new folder of its name, descriptor closed", true, true, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Scratch() + "/moving-moved");
    const std::string start = FreshFolder("moving");
    const std::string elsewhere = FreshFolder("elsewhere");
    ScratchFile("moving/query.csv", kQuery);
    RunOptions options;
    options.workingDirectory = start;
    options.environment = {"CFXHOST_FIXTURE_START=" + start, "CFXHOST_FIXTURE_FOLDER=" + elsewhere};
    if (c.closeDescriptors) options.environment.push_back("CFXHOST_FIXTURE_CLOSE=1");
    if (c.recreate) options.environment.push_back("CFXHOST_FIXTURE_RECREATE=1");
    const Outcome outcome = RunCfxhost(
        {kFixture, "query.csv", "--entry", "MoveTheStartingFolder", "-o", "out.csv"}, options);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    if (c.writtenTo != nullptr) {
      EXPECT_EQ(Slurp(Scratch() + "/" + c.writtenTo), kQuery);
    } else {
      EXPECT_EQ(outcome.err,
                "cfxhost: the tag left the folder that cfxhost started in out of reach: No such "
                "file or directory\n");
    }
    for (const std::string other :
         {"moving/out.csv", "elsewhere/out.csv", "moving-moved/out.csv"}) {
      if (c.writtenTo != nullptr && other == c.writtenTo) continue;
      EXPECT_FALSE(Exists(Scratch() + "/" + other)) << other;
    }
  }
}

// A file the tag itself creates gets the umask cfxhost started with: cfxhost never widens it
// for the call.
TEST(CfxhostProcessState, TheTagsOwnFilesGetTheUmaskCfxhostStartedWith) {
  const std::string folder = FreshFolder("tag-umask");
  for (const int mask : {022, 027, 077}) {
    SCOPED_TRACE(mask);
    const std::string made = folder + "/made-" + std::to_string(mask);
    RunOptions options;
    options.umask = mask;
    options.environment = {"CFXHOST_FIXTURE_LOG=" + made};
    const Outcome outcome =
        RunCfxhost({kFixture, ScratchFile("query.csv", kQuery), "--entry", "CreateAFile"}, options);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    struct stat status {};
    ASSERT_EQ(stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, static_cast<unsigned>(0666 & ~mask));
  }
}

// The query's stream is cfxhost's alone: a child that the tag leaves running, even one that
// runs another program, does not hold it open, so `cfxhost ... | cat` ends when cfxhost does.
TEST(CfxhostProcessState, AChildTheTagLeavesDoesNotHoldTheQuerysStream) {
  RunOptions options;
  options.standardOutputNonBlockingPipe = true;
  options.environment = {"CFXHOST_FIXTURE_LIBRARY=" + kFixture};
  const Outcome outcome = RunCfxhost(
      {kFixture, ScratchFile("query.csv", kQuery), "--entry", "LeaveAChildRunning"}, options);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, kQuery);
  EXPECT_FALSE(outcome.standardOutputHeldOpen);
}

#if !defined(CFXHOST_TEST_SANITIZED)

// The preload (a sanitizer's runtime must come first, so the plain build alone) raises
// `signal` at cfxhost's first fsync, while the temporary file exists, after the tag's entry
// point has run; the output is out.csv in a fresh folder, which holds "old\n".
Outcome SignalledAfter(const std::string& entry, int signal, std::string& folder) {
  folder = FreshFolder("signalled-after");
  const std::string output = ScratchFile("signalled-after/out.csv", "old\n");
  RunOptions options;
  options.environment = {std::string("LD_PRELOAD=") + WRITE_ORDER_PRELOAD,
                         "CFXHOST_SIGNAL_AT_FSYNC=" + std::to_string(signal)};
  return RunCfxhost({kFixture, ScratchFile("query.csv", kQuery), "--entry", entry, "-o", output},
                    options);
}

// A tag that blocks every signal, or leaves the ending signals ignored, changes nothing for the
// write: the mask and what each signal does are put back as cfxhost started with them, so a
// signal during the write removes the temporary file and ends the run by that signal.
TEST(CfxhostProcessState, SignalsEndTheWriteWhateverTheTagLeftThem) {
  for (const std::string entry : {"BlockEverySignal", "IgnoreEndingSignals"}) {
    for (const int signal : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(entry + " " + strsignal(signal));
      std::string folder;
      const Outcome outcome = SignalledAfter(entry, signal, folder);
      EXPECT_EQ(outcome.signal, signal) << outcome.err;
      EXPECT_EQ(Slurp(folder + "/out.csv"), "old\n");
      EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"out.csv"});
    }
  }
}

// Every crash signal the watch knows, and the name it gives each.
struct Crash {
  int signal;
  const char* name;
};
const Crash kCrashes[] = {
    {SIGSEGV, "SIGSEGV (invalid memory access)"},
    {SIGBUS, "SIGBUS (bus error)"},
    {SIGFPE, "SIGFPE (arithmetic error)"},
    {SIGILL, "SIGILL (illegal instruction)"},
    {SIGABRT, "SIGABRT (aborted)"},
    {SIGTRAP, "SIGTRAP (trace trap)"},
    {SIGSYS, "SIGSYS (bad system call)"},
};

// A thread the tag left that crashes while the output is written: the temporary file is
// removed, the target stays as it was, one line names the crash, and the run ends by the
// signal. Every crash signal the watch knows.
TEST(CfxhostProcessState, ATagThreadCrashingWhileTheOutputIsWrittenLeavesNoTrace) {
  for (const Crash& crash : kCrashes) {
    SCOPED_TRACE(crash.name);
    const std::string folder = FreshFolder("crash-while-writing");
    const std::string output = ScratchFile("crash-while-writing/out.csv", "old\n");
    RunOptions options;
    // The write waits at its fsync until the tag's thread has seen the temporary file; and the
    // file is there a while before cfxhost knows it made it, so the thread sees it then.
    options.environment = {std::string("LD_PRELOAD=") + WRITE_ORDER_PRELOAD,
                           "CFXHOST_SLEEP_AT_CREATE=100", "CFXHOST_SLEEP_AT_FSYNC=5000",
                           "CFXHOST_FIXTURE_FOLDER=" + folder,
                           "CFXHOST_FIXTURE_SIGNAL=" + std::to_string(crash.signal)};
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = RunCfxhost({kFixture, ScratchFile("query.csv", kQuery), "--entry",
                                        "CrashInAThreadWhileWriting", "-o", output},
                                       options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_EQ(outcome.signal, crash.signal) << outcome.err;
    EXPECT_EQ(outcome.err, std::string("cfxhost: the tag's code crashed while the output was "
                                       "written: ") +
                               crash.name + "\n");
    EXPECT_EQ(Slurp(output), "old\n");
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"out.csv"});
  }
}

// The same table for a crash inside the tag's call: each signal is named.
TEST(CfxhostProcessState, EveryCrashSignalIsNamed) {
  for (const auto& [signal, name] : kCrashes) {
    SCOPED_TRACE(name);
    RunOptions options;
    options.environment = {"CFXHOST_FIXTURE_SIGNAL=" + std::to_string(signal)};
    const Outcome outcome =
        RunCfxhost({kFixture, ScratchFile("query.csv", kQuery), "--entry", "RaiseSignal"}, options);
    EXPECT_EQ(outcome.signal, signal) << outcome.err;
    EXPECT_EQ(outcome.err, std::string("cfxhost: the tag crashed: ") + name + "\n");
    EXPECT_EQ(outcome.out, "");
  }
}

// A thread of the tag's that writes to descriptor 2 in the moment the temporary file holds that
// number (played by the preload, which closes 2 just before the file is opened) puts its own
// bytes in the file: that is seen by the file's size, the run ends with status 4, and the
// target stays as it was. (Standard error is gone with descriptor 2, so no line is seen.)
TEST(CfxhostProcessState, TheTagsBytesInTheOutputAreSeen) {
  const std::string folder = FreshFolder("intruded");
  const std::string output = ScratchFile("intruded/out.csv", "old\n");
  RunOptions options;
  options.environment = {std::string("LD_PRELOAD=") + WRITE_ORDER_PRELOAD,
                         "CFXHOST_INTRUDE_AT_CREATE=1"};
  const Outcome outcome = RunCfxhost(
      {kFixture, ScratchFile("query.csv", kQuery), "--entry", "Print", "-o", output}, options);
  EXPECT_EQ(outcome.status, 4);
  EXPECT_EQ(Slurp(output), "old\n");
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"out.csv"});
}

#endif

#endif

}  // namespace
