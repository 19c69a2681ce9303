// The tag runs inside cfxhost's process and can change what the process shares with it: the
// working folder, the umask, the standard descriptors, the query's stream, the process itself
// (a fork) and its threads. None of it may move, widen or corrupt cfxhost's output. Linux only,
// but for the thread left running, which Windows has too; everything happens in the scratch
// folder.

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cfxhost/run_cfxhost.h"

namespace {

using cfxhost_test::Exists;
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

// A fresh folder of that name in the scratch folder.
std::string FreshFolder(const std::string& name) {
  const std::string folder = Scratch() + "/" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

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

#endif

}  // namespace
