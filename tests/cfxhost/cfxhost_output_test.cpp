// What cfxhost's --output does to what it names: a regular file is replaced whole, keeping its
// permissions (on Windows, its attributes); a link is followed; a named pipe is written through
// and opened only once there is a query to write; the input itself may be the output. Everything
// happens in the scratch folder, with pipes and links of the test's own: never a system device.

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/cfxhost/run_cfxhost.h"

namespace {

using cfxhost_test::kLibrary;
using cfxhost_test::kSorted;
using cfxhost_test::kUnsorted;
using cfxhost_test::Outcome;
using cfxhost_test::RunCfxhost;
using cfxhost_test::Scratch;
using cfxhost_test::ScratchFile;
using cfxhost_test::Slurp;
using cfxhost_test::SortInto;

#if !defined(_WIN32)

// Uses lstat, so a link is reported as a link and not as what it points to. The whole st_mode
// comes back: callers mask it with 07777 for the permission bits or pass it to S_ISREG, S_ISLNK or
// S_ISFIFO for the type. If lstat fails, the zeroed struct gives 0, which is no file type.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode;
}

std::string LinkText(const std::string& path) {
  std::vector<char> text(4096);
  // readlink adds no terminating zero, so the string is built from the length it returns; a
  // failure gives "".
  const ssize_t length = readlink(path.c_str(), text.data(), text.size());
  return length < 0 ? "" : std::string(text.data(), static_cast<std::size_t>(length));
}

// Lets a reader that is still waiting to open `pipe` go: it opens, then sees the end at once.
void ReleaseReader(const std::string& pipe) {
  // Without O_NONBLOCK this open would itself block when no reader is there. With it, a reader
  // that has already gone makes the open fail and there is nothing to close.
  const int descriptor = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
  if (descriptor >= 0) close(descriptor);
}

TEST(CfxhostOutput, ReplacesAFileKeepingItsPermissionBits) {
  // 0755 has execute bits, which a file created with 0666 cannot get from any umask, so that mode
  // has to be copied from the old file.
  for (const mode_t mode : {0600, 0640, 0755}) {
    SCOPED_TRACE(mode);
    const std::string output = ScratchFile("private.csv", "old\n");
    chmod(output.c_str(), mode);
    const Outcome outcome = SortInto(output);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Slurp(output), kSorted);
    // The mask covers the set-id and sticky bits as well, so one of those appearing on the
    // replacement fails too.
    EXPECT_EQ(ModeOf(output) & 07777, mode);
    EXPECT_TRUE(S_ISREG(ModeOf(output)));
  }
}

TEST(CfxhostOutput, ReplacesAFileKeepingItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  const std::string output = ScratchFile("owned.csv", "old\n");
  // Owner and group differ, so a run that mixed up the two would be noticed.
  ASSERT_EQ(chown(output.c_str(), 4321, 4322), 0);
  const Outcome outcome = SortInto(output);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  struct stat status {};
  stat(output.c_str(), &status);
  EXPECT_EQ(status.st_uid, 4321u);
  EXPECT_EQ(status.st_gid, 4322u);
  EXPECT_EQ(Slurp(output), kSorted);
}

TEST(CfxhostOutput, CreatesANewFileAsTheUmaskSays) {
  const std::string output = Scratch() + "/new.csv";
  // The umask can only be read by setting it, so it is set to 0 and put back at once, before
  // cfxhost starts and inherits it. With a umask of 022 the mode expected below is 0666 & ~022 =
  // 0644.
  const mode_t mask = umask(0);
  umask(mask);
  const Outcome outcome = SortInto(output);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Slurp(output), kSorted);
  EXPECT_EQ(ModeOf(output) & 0777, 0666 & ~mask);
}

TEST(CfxhostOutput, FollowsALinkAndReplacesItsTarget) {
  mkdir((Scratch() + "/elsewhere").c_str(), 0755);
  const std::string target = ScratchFile("elsewhere/target.csv", "old\n");
  chmod(target.c_str(), 0600);
  const std::string link = Scratch() + "/link.csv";
  const std::string chain = Scratch() + "/chain.csv";
  symlink("elsewhere/target.csv", link.c_str());  // relative to the link's own folder
  // The chain has two hops, an absolute link to a relative one. The relative text must be resolved
  // against the folder of link.csv.
  symlink(link.c_str(), chain.c_str());
  const Outcome outcome = SortInto(chain);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // Had either link been replaced instead of followed, it would now be a regular file.
  EXPECT_TRUE(S_ISLNK(ModeOf(chain)));
  EXPECT_TRUE(S_ISLNK(ModeOf(link)));
  EXPECT_EQ(LinkText(link), "elsewhere/target.csv");
  EXPECT_EQ(Slurp(target), kSorted);
  EXPECT_EQ(ModeOf(target) & 07777, 0600u);
}

TEST(CfxhostOutput, ADanglingLinkCreatesItsTarget) {
  const std::string link = Scratch() + "/dangling.csv";
  // The target does not exist yet; its relative name means that it must appear in the link's own
  // folder.
  symlink("made-through-the-link.csv", link.c_str());
  const Outcome outcome = SortInto(link);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(S_ISLNK(ModeOf(link)));
  EXPECT_EQ(Slurp(Scratch() + "/made-through-the-link.csv"), kSorted);
}

#else

TEST(CfxhostOutput, ReplacesAFileKeepingItsAttributes) {
  const std::string output = ScratchFile("hidden.csv", "old\n");
  ASSERT_TRUE(SetFileAttributesA(output.c_str(), FILE_ATTRIBUTE_HIDDEN));
  const Outcome outcome = SortInto(output);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Slurp(output), kSorted);
  EXPECT_NE(GetFileAttributesA(output.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);
  // Leaves an ordinary file behind in place of a hidden one.
  SetFileAttributesA(output.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(CfxhostOutput, CreatesANewFileLeavingNoTemporaryOne) {
  const std::string output = Scratch() + "/new.csv";
  const Outcome outcome = SortInto(output);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Slurp(output), kSorted);
  // Looks only at the top of the scratch folder, which is where new.csv is made and so where a
  // temporary file beside it would be.
  for (const auto& entry : std::filesystem::directory_iterator(Scratch())) {
    EXPECT_EQ(entry.path().filename().string().find(".cfxhost-"), std::string::npos)
        << entry.path();
  }
}

#endif

// The output's name moves to a new file while the other name keeps the old one. Writing in place
// would change the content under both names.
TEST(CfxhostOutput, SplitsAHardLink) {
  const std::string output = ScratchFile("one-name.csv", "old\n");
  const std::string other = Scratch() + "/other-name.csv";
#if defined(_WIN32)
  ASSERT_TRUE(CreateHardLinkA(other.c_str(), output.c_str(), nullptr));
#else
  ASSERT_EQ(link(output.c_str(), other.c_str()), 0);
#endif
  const Outcome outcome = SortInto(output);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Slurp(output), kSorted);
  EXPECT_EQ(Slurp(other), "old\n");
}

TEST(CfxhostOutput, SortsAFileInPlace) {
  const std::string file = ScratchFile("in-place.csv", kUnsorted);
  // The same path is input and output: emptying the target before the input had been read would
  // lose the rows.
  const Outcome outcome = RunCfxhost({kLibrary, file, "COLUMN1=K", "-o", file});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(Slurp(file), kSorted);
}

TEST(CfxhostOutput, DashIsStandardOutput) {
  const std::string input = ScratchFile("input.csv", kUnsorted);
  const Outcome outcome = RunCfxhost({kLibrary, input, "COLUMN1=K", "-o", "-"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, kSorted);
  // Catches "-" being taken as a file name; the relative path is looked up in the test's own
  // working directory.
  EXPECT_FALSE(cfxhost_test::Exists("-"));
}

// Runs that end before there is a query to write, each with its exit status: none of them may
// open the output.
struct FailingRun {
  const char* name;
  std::vector<std::string> arguments;
  int status;
};

// Writes the input files these runs need and puts `output` after -o in each, so that one list
// serves both a Windows pipe and a FIFO.
std::vector<FailingRun> RunsThatWriteNothing(const std::string& output) {
  const std::string input = ScratchFile("input.csv", kUnsorted);
  // The quote opened in the second line is never closed, which makes the CSV malformed.
  const std::string bad = ScratchFile("bad.csv", "K\n\"open\n");
  // Keeps the real library's extension, so the run fails because the file is missing and not
  // because of how its name ends.
  const std::string noLibrary =
      Scratch() + "/none" + std::filesystem::path(kLibrary).extension().string();
  return {
      {"the tag raises", {kLibrary, input, "COLUMN1=NOPE", "-o", output}, 1},
      {"bad input", {kLibrary, bad, "COLUMN1=K", "-o", output}, 2},
      {"no library", {noLibrary, input, "COLUMN1=K", "-o", output}, 2},
  };
}

#if defined(_WIN32)

// A pipe of the test's own in Windows' pipe namespace, read on a thread.
std::string PipeName(const char* name) {
  // Pipe names are shared by the whole machine; the process id keeps test programs running at the
  // same time apart. Process 1234 asking for "read" gets \\.\pipe\cfxhost-test-1234-read.
  return "\\\\.\\pipe\\cfxhost-test-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

TEST(CfxhostOutput, WritesThroughANamedPipe) {
  const std::string name = PipeName("read");
  // Made before cfxhost starts, so the name exists when it is opened. PIPE_WAIT lets the reader
  // block for the client and for data.
  HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::string received;
  std::thread reader([&] {
    // The result is ignored because the call also reports failure when the client connected first,
    // and reading works then too.
    ConnectNamedPipe(pipe, nullptr);
    char block[4096];
    DWORD n = 0;
    while (ReadFile(pipe, block, sizeof block, &n, nullptr) && n > 0) received.append(block, n);
  });
  const Outcome outcome = SortInto(name);
  // The thread fills `received` and uses the handle, so it must end before either is checked or
  // closed.
  reader.join();
  CloseHandle(pipe);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(received, kSorted);
}

// Whether a client has opened the pipe since it was made, asked without waiting: a pipe no one
// opened is still listening.
bool PipeWasOpened(HANDLE pipe) {
  if (ConnectNamedPipe(pipe, nullptr)) return true;
  // The error is ERROR_PIPE_CONNECTED while a client holds the pipe and ERROR_NO_DATA once it has
  // closed its end, so a client that came and went still counts. This needs a PIPE_NOWAIT pipe; on
  // a waiting one the call above would block.
  return GetLastError() != ERROR_PIPE_LISTENING;
}

TEST(CfxhostOutput, OpensAPipeOnlyWithAQueryToWrite) {
  const std::string name = PipeName("unread");
  HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1,
                                 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  for (const FailingRun& c : RunsThatWriteNothing(name)) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunCfxhost(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_FALSE(PipeWasOpened(pipe));
  }
  // The same pipe is opened, and written, by a run that succeeds.
  const Outcome outcome = SortInto(name);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(PipeWasOpened(pipe));
  char block[64];
  DWORD n = 0;
  // cfxhost has ended by now and its output waits in the pipe's buffer. One read must take it all,
  // so kSorted has to fit in `block`.
  EXPECT_TRUE(ReadFile(pipe, block, sizeof block, &n, nullptr));
  EXPECT_EQ(std::string(block, n), kSorted);
  CloseHandle(pipe);
}

#else

TEST(CfxhostOutput, WritesThroughANamedPipe) {
  const std::string pipe = Scratch() + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string received;
  // Opening either end of a FIFO blocks until the other end is opened, so the reader needs a
  // thread of its own while cfxhost runs.
  std::thread reader([&] {
    const int descriptor = open(pipe.c_str(), O_RDONLY);
    char block[4096];
    for (ssize_t n; (n = read(descriptor, block, sizeof block)) > 0;) {
      received.append(block, static_cast<std::size_t>(n));
    }
    close(descriptor);
  });
  const Outcome outcome = SortInto(pipe);
  // If cfxhost ended without opening the pipe, the reader would still be waiting in open and the
  // join would hang.
  ReleaseReader(pipe);
  reader.join();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(received, kSorted);
  // A FIFO must not be swapped for a regular file as an ordinary target is.
  EXPECT_TRUE(S_ISFIFO(ModeOf(pipe)));
}

TEST(CfxhostOutput, OpensAPipeOnlyWithAQueryToWrite) {
  // Nothing reads the pipe: opening it to write would block until the run is killed.
  const std::string pipe = Scratch() + "/unread-pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const FailingRun& c : RunsThatWriteNothing(pipe)) {
    SCOPED_TRACE(c.name);
    cfxhost_test::RunOptions options;
    // Turns a blocked open into a failure that the test can report through timedOut.
    options.timeoutSeconds = 30;
    const Outcome outcome = RunCfxhost(c.arguments, options);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_TRUE(S_ISFIFO(ModeOf(pipe)));
  }
}

TEST(CfxhostOutput, SigpipeEndsTheRunQuietly) {
  // The reader takes a little and goes, as `cfxhost ... | head` does.
  const std::string pipe = Scratch() + "/short-pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string csv = "K\n";
  // With the header this makes 888,892 bytes, far more than a pipe holds by default, so cfxhost is
  // still writing when the reader leaves.
  for (int i = 0; i < 100000; ++i) csv += "row" + std::to_string(i) + "\n";
  const std::string input = ScratchFile("long.csv", csv);
  std::thread reader([&] {
    const int descriptor = open(pipe.c_str(), O_RDONLY);
    char block[16];
    [[maybe_unused]] const ssize_t n = read(descriptor, block, sizeof block);
    close(descriptor);
  });
  const Outcome outcome = RunCfxhost({kLibrary, input, "COLUMN1=K", "-o", pipe});
  ReleaseReader(pipe);
  reader.join();
  EXPECT_EQ(outcome.signal, SIGPIPE);
  EXPECT_EQ(outcome.err, "");
}

// Standard output in non-blocking mode, full and not read: the write that fails part way is a
// failed write, status 3 with the reason, never a query cut short with status 0.
TEST(CfxhostOutput, AWriteThatWouldBlockIsAFailedWrite) {
  std::string csv = "K\n";
  // 1,888,892 bytes with the header, so the pipe fills long before the query is complete.
  for (int i = 0; i < 200000; ++i) csv += "row" + std::to_string(i) + "\n";
  const std::string input = ScratchFile("long.csv", csv);
  cfxhost_test::RunOptions options;
  options.standardOutputNonBlockingPipe = true;
  const Outcome outcome = RunCfxhost({kLibrary, input, "COLUMN1=K"}, options);
  EXPECT_EQ(outcome.status, 3);
  // The reason is taken from strerror because its wording differs between C libraries.
  EXPECT_EQ(outcome.err, std::string("cfxhost: cannot write to standard output: ") +
                             std::strerror(EAGAIN) + "\n");
  EXPECT_LT(outcome.out.size(), csv.size());  // the pipe's room, no more
}

#endif

TEST(CfxhostOutput, AnUnusableOutputIsBadUseFoundBeforeTheTagRuns) {
  std::filesystem::create_directory(Scratch() + "/folder");
  struct Case {
    std::string output;
    std::string error;
  };
  const Case cases[] = {
      {"", "cfxhost: --output needs a file name (or - for standard output)"},
      {Scratch() + "/folder",
       "cfxhost: " + Scratch() + "/folder: is a folder, not a file to write"},
      {Scratch() + "/no-such-folder/out.csv",
       "cfxhost: " + Scratch() + "/no-such-folder/out.csv: cannot write there: no folder " +
           Scratch() + "/no-such-folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const Outcome outcome = SortInto(c.output);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.error + "\n");
  }
#if !defined(_WIN32)
  const std::string loop = Scratch() + "/loop.csv";
  symlink("loop.csv", loop.c_str());
  const Outcome outcome = SortInto(loop);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "cfxhost: " + loop + ": too many levels of symbolic links\n");
#endif
}

#if !defined(_WIN32)
// A chain of links is followed as the system follows one: up to its 40 links, and one more is
// a loop, refused before the tag runs.
TEST(CfxhostOutput, AChainOfLinksIsFollowedAsFarAsTheSystemFollowsOne) {
  for (const int links : {40, 41}) {
    SCOPED_TRACE(links);
    const std::string folder = Scratch() + "/chain";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ScratchFile("chain/target.csv", "old\n");
    for (int link = 1; link <= links; ++link) {
      const std::string next = link == links ? "target.csv" : "link" + std::to_string(link + 1);
      ASSERT_EQ(symlink(next.c_str(), (folder + "/link" + std::to_string(link)).c_str()), 0);
    }
    const std::string output = folder + "/link1";
    const Outcome outcome = SortInto(output);
    if (links == 40) {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(Slurp(folder + "/target.csv"), kSorted);
    } else {
      EXPECT_EQ(outcome.status, 2);
      EXPECT_EQ(outcome.err, "cfxhost: " + output + ": too many levels of symbolic links\n");
      EXPECT_EQ(Slurp(folder + "/target.csv"), "old\n");
    }
  }
}

// A relative link's text is read from the folder the link itself is in, at every step of a
// chain, never from the folder of the path given: files of the same names elsewhere are left
// alone, and the links stay links.
TEST(CfxhostOutput, ARelativeLinkIsReadFromItsOwnFolder) {
  const std::string folder = Scratch() + "/relative-links";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/a");
  std::filesystem::create_directories(folder + "/b");
  for (const char* decoy : {"relative-links/target.csv", "relative-links/a/target.csv",
                            "relative-links/a/second.csv"}) {
    ScratchFile(decoy, "decoy\n");
  }
  ScratchFile("relative-links/b/target.csv", "old\n");
  ASSERT_EQ(symlink("../b/second.csv", (folder + "/a/first.csv").c_str()), 0);
  ASSERT_EQ(symlink("target.csv", (folder + "/b/second.csv").c_str()), 0);
  const Outcome outcome = SortInto(folder + "/a/first.csv");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Slurp(folder + "/b/target.csv"), kSorted);
  EXPECT_EQ(Slurp(folder + "/target.csv"), "decoy\n");
  EXPECT_EQ(Slurp(folder + "/a/target.csv"), "decoy\n");
  EXPECT_EQ(Slurp(folder + "/a/second.csv"), "decoy\n");
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/a/first.csv"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/b/second.csv"));
}
#endif

}  // namespace
