// What a file that cfxhost writes may do and who may read it: a replacement keeps the replaced
// file's access ACL and set-id bits and widens nothing; a new file gets what the umask and its
// folder's default ACL give any new file; the replacement reaches the disk before it takes the
// old file's place; and a signal mid-write leaves no temporary file. Linux only; everything
// happens in the scratch folder.

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/cfxhost/run_cfxhost.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CFXHOST_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CFXHOST_TEST_SANITIZED 1
#endif

namespace {

#if !defined(_WIN32)

using cfxhost_test::kSorted;
using cfxhost_test::NamesIn;
using cfxhost_test::Outcome;
using cfxhost_test::RunOptions;
using cfxhost_test::Scratch;
using cfxhost_test::ScratchFile;
using cfxhost_test::Slurp;
using cfxhost_test::SortInto;

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// What a shell command prints, or "" when it fails.
std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char block[512];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) text.append(block, n);
  return pclose(pipe) == 0 ? text : "";
}

// Where the ACL tools' complaints go: a file in the scratch folder.
std::string ToolErrors() { return " 2>'" + Scratch() + "/acl-tool-errors'"; }

std::string AclOf(const std::string& path) {
  return Output("getfacl --omit-header --absolute-names '" + path + "'" + ToolErrors());
}

bool SetAcl(const std::string& arguments) {
  return std::system(("setfacl " + arguments + ToolErrors()).c_str()) == 0;
}

TEST(CfxhostOutputRights, ReplacesAFileKeepingItsSetIdBits) {
  // Owner and group are kept here (the file is the user's own, or root's cfxhost gives it back),
  // so the bits they give are kept.
  for (const mode_t mode : {04755, 02755, 06750}) {
    SCOPED_TRACE(mode);
    const std::string output = ScratchFile("set-id.csv", "old\n");
    ASSERT_EQ(chmod(output.c_str(), mode), 0);
    const Outcome outcome = SortInto(output);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Slurp(output), kSorted);
    EXPECT_EQ(ModeOf(output), mode);
  }
}

// Where the replacement cannot be given the old file's owner (or group), it is cfxhost's user's
// own file, and a set-id bit that would give the user's identity to whoever runs it is dropped.
// The file here belongs to another user: root makes it, and the run may not give files away.
TEST(CfxhostOutputRights, ASetIdBitGoesWhereItsOwnerOrGroupCannotBeKept) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user's";
  struct Case {
    gid_t group;  // the old file's group; its owner is always another user
    mode_t before;
    mode_t after;
  };
  const gid_t ownGroup = getegid();
  const Case cases[] = {
      {4321, 04755, 0755},       // another user's and group's: neither bit stays
      {4321, 02755, 0755},       //
      {4321, 06750, 0750},       //
      {ownGroup, 06755, 02755},  // the user's own group is kept, and so is its bit
  };
  RunOptions options;
  options.mayNotChown = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.group) + " " + std::to_string(c.before));
    const std::string output = ScratchFile("others-set-id.csv", "old\n");
    ASSERT_EQ(chown(output.c_str(), 4321, c.group), 0);
    ASSERT_EQ(chmod(output.c_str(), c.before), 0);
    const Outcome outcome = SortInto(output, options);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Slurp(output), kSorted);
    EXPECT_EQ(ModeOf(output), c.after);
    struct stat status {};
    ASSERT_EQ(stat(output.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, geteuid());  // no longer the other user's
    std::filesystem::remove(output);
  }
}

// Without its ACL, the replacement's group bits, which hold the ACL's mask, would give the
// owning group the mask's rights.
TEST(CfxhostOutputRights, ReplacesAFileKeepingItsAccessAcl) {
  const std::string output = ScratchFile("acl.csv", "old\n");
  ASSERT_EQ(chmod(output.c_str(), 0600), 0);
  if (!SetAcl("-m u:4321:rw,g::-,m::rw '" + output + "'")) {
    GTEST_SKIP() << "no ACLs here (setfacl failed)";
  }
  const std::string before = AclOf(output);
  ASSERT_NE(before.find("user:4321:rw-"), std::string::npos) << before;
  const mode_t mode = ModeOf(output);
  const Outcome outcome = SortInto(output);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Slurp(output), kSorted);
  EXPECT_EQ(AclOf(output), before);
  EXPECT_EQ(ModeOf(output), mode);
}

// A new file gets what any new file there gets: here, a file the test makes itself beside it.
TEST(CfxhostOutputRights, ANewFileTakesItsFoldersDefaultAcl) {
  const std::string folder = Scratch() + "/default-acl";
  std::filesystem::create_directories(folder);
  if (!SetAcl("-d -m u::rw,u:4321:r,g::r,o::-,m::r '" + folder + "'")) {
    GTEST_SKIP() << "no ACLs here (setfacl failed)";
  }
  const std::string made = folder + "/made-by-the-test.csv";
  const int descriptor = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(descriptor, 0);
  close(descriptor);
  const std::string output = folder + "/new.csv";
  const Outcome outcome = SortInto(output);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Slurp(output), kSorted);
  EXPECT_NE(AclOf(output).find("user:4321:r--"), std::string::npos) << AclOf(output);
  EXPECT_EQ(AclOf(output), AclOf(made));
  EXPECT_EQ(ModeOf(output), ModeOf(made));
}

#if !defined(CFXHOST_TEST_SANITIZED)

// The preload logs cfxhost's fsync and rename calls, for every way a file is written: a
// replacement is on disk before it takes the old file's place, and a file written in place
// after a refused rename is synced too. (A sanitizer's runtime must come first, so these runs
// are left to the plain build.)
TEST(CfxhostOutputRights, EveryWayOfWritingAFileSyncsIt) {
  struct Case {
    const char* name;
    bool exists;
    bool
        stickyAndAnotherUsers;  // an unprivileged run on another user's 0666 file in a 01777 folder
    std::string calls;
  };
  const Case cases[] = {
      {"an existing file replaced", true, false, "fsync\nrename\n"},
      {"a new file", false, false, "fsync\nrename\n"},
      {"in place, after a sticky folder refused the rename", true, true, "fsync\nrename\nfsync\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = Scratch() + "/durable";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    RunOptions options;
    const std::string output = folder + "/out.csv";
    if (c.exists) ScratchFile("durable/out.csv", "old\n");
    if (c.stickyAndAnotherUsers) {
      if (geteuid() != 0) {
        std::cout << "skipped: only root can run cfxhost as another user\n";
        continue;
      }
      ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
      ASSERT_EQ(chown(output.c_str(), 4321, 4321), 0);
      ASSERT_EQ(chmod(output.c_str(), 0666), 0);
      options.user = 4322;
    }
    const std::string log = folder + "/calls.log";  // the run may create files here
    options.environment = {std::string("LD_PRELOAD=") + WRITE_ORDER_PRELOAD,
                           "CFXHOST_CALL_LOG=" + log};
    const Outcome outcome = SortInto(output, options);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Slurp(output), kSorted);
    EXPECT_EQ(Slurp(log), c.calls);
    if (c.stickyAndAnotherUsers) {
      struct stat status {};
      ASSERT_EQ(stat(output.c_str(), &status), 0);
      EXPECT_EQ(status.st_uid, 4321U);  // the same file, written in place
      EXPECT_EQ(status.st_mode & 07777, 0666U);
    }
  }
}

// Sorts into signalled/kept.csv, which holds "old\n", raising `signal` at the first fsync, while
// the temporary file exists.
Outcome SignalledWhileWriting(int signal, RunOptions options, std::string& output) {
  const std::string folder = Scratch() + "/signalled";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  output = ScratchFile("signalled/kept.csv", "old\n");
  options.environment = {std::string("LD_PRELOAD=") + WRITE_ORDER_PRELOAD,
                         "CFXHOST_SIGNAL_AT_FSYNC=" + std::to_string(signal)};
  options.workingDirectory = folder;
  return SortInto(output, options);
}

// A signal that ends cfxhost while the temporary file exists removes it, then ends cfxhost by
// that signal, as sort does; the target is untouched. Each signal that ends a process by
// default and that a user, a session or a limit (ulimit -t, a timer) sends.
TEST(CfxhostSignals, EndingWhileWritingLeavesNoTemporaryFile) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF}) {
    SCOPED_TRACE(strsignal(signal));
    std::string output;
    const Outcome outcome = SignalledWhileWriting(signal, {}, output);
    EXPECT_EQ(outcome.signal, signal) << outcome.err;
    EXPECT_EQ(Slurp(output), "old\n");
    EXPECT_EQ(NamesIn(Scratch() + "/signalled"), std::vector<std::string>{"kept.csv"});
  }
}

// A signal ignored when cfxhost starts (nohup, a script's background job) stays ignored while
// the output is written: the run finishes and the result is kept.
TEST(CfxhostSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  for (int signal : {SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    RunOptions options;
    options.ignoredSignals = {signal};
    std::string output;
    const Outcome outcome = SignalledWhileWriting(signal, options, output);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Slurp(output), kSorted);
    EXPECT_EQ(NamesIn(Scratch() + "/signalled"), std::vector<std::string>{"kept.csv"});
  }
}

#endif
#endif

}  // namespace
