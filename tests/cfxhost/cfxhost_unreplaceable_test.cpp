// Files that the system will not let cfxhost replace: an immutable or append-only file, and a
// single file mounted into place (as a container's volume is). Each is found before the tag
// runs: refused with status 2, or, for a writable mount, written in place. These runs need
// rights a test may not have (setting the attribute, a mount namespace of its own); where the
// system refuses them they say so and skip. The rules themselves are also run over the scripted
// file system (output_rules_test.cpp). Linux only.

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <iostream>
#include <string>

#include "tests/cfxhost/run_cfxhost.h"

namespace {

#if !defined(_WIN32)

using cfxhost_test::FreshFolder;
using cfxhost_test::kNoNamespace;
using cfxhost_test::kSorted;
using cfxhost_test::kUnsorted;
using cfxhost_test::Outcome;
using cfxhost_test::RunOptions;
using cfxhost_test::Scratch;
using cfxhost_test::ScratchFile;
using cfxhost_test::Slurp;

const std::string kFixture = MISBEHAVING_TAG_LIBRARY;

// Sets or clears the inode flags `flags` (FS_IMMUTABLE_FL, FS_APPEND_FL) of the file at `path`;
// false where the process or the file system may not.
bool SetInodeFlags(const std::string& path, int flags, bool on) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  int now = 0;
  bool set = ioctl(descriptor, FS_IOC_GETFLAGS, &now) == 0;
  now = on ? (now | flags) : (now & ~flags);
  set = set && ioctl(descriptor, FS_IOC_SETFLAGS, &now) == 0;
  close(descriptor);
  return set;
}

// An immutable or append-only file is neither replaced nor written in place: status 2 before
// the tag runs (the fixture's Print would have printed), the file as it was.
TEST(CfxhostUnreplaceable, ImmutableAndAppendOnlyFilesAreRefusedBeforeTheTag) {
  struct Case {
    int flag;
    const char* why;
  };
  for (const Case& c : {Case{FS_IMMUTABLE_FL, "it is immutable (chattr +i)"},
                        Case{FS_APPEND_FL, "it is append-only (chattr +a)"}}) {
    SCOPED_TRACE(c.why);
    FreshFolder("attributes");
    const std::string output = ScratchFile("attributes/kept.csv", "old\n");
    if (!SetInodeFlags(output, c.flag, true)) {
      std::cout << "skipped: this process or file system may not set " << c.why << "\n";
      continue;
    }
    const Outcome outcome = cfxhost_test::RunCfxhost(
        {kFixture, ScratchFile("query.csv", kUnsorted), "--entry", "Print", "-o", output},
        RunOptions{});
    SetInodeFlags(output, c.flag, false);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "cfxhost: " + output + ": cannot write the file: " + c.why + "\n");
    EXPECT_EQ(Slurp(output), "old\n");
  }
}

// A single file bind-mounted over the target, in a mount namespace of the run's own: rename
// cannot replace a mount, so a writable one is written in place (what the run writes lands in
// the mounted file) and a read-only one is refused before the tag.
TEST(CfxhostUnreplaceable, AFileMountedIntoPlaceIsWrittenInPlaceOrRefused) {
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    const std::string folder = FreshFolder("mounted");
    const std::string volume = ScratchFile("mounted/volume.csv", "old\n");
    const std::string target = ScratchFile("mounted/target.csv", "under the mount\n");
    RunOptions options;
    options.bindSource = volume;
    options.bindTarget = target;
    options.bindReadOnly = readOnly;
    const Outcome outcome = cfxhost_test::SortInto(target, options);
    if (outcome.status == kNoNamespace) {
      std::cout << "skipped: no mount namespace may be made here\n";
      return;
    }
    if (readOnly) {
      EXPECT_EQ(outcome.status, 2);
      EXPECT_EQ(outcome.err,
                "cfxhost: " + target + ": cannot write the file: Read-only file system\n");
      EXPECT_EQ(Slurp(volume), "old\n");
    } else {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(Slurp(volume), kSorted);
    }
    EXPECT_EQ(Slurp(target), "under the mount\n");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 2U) << "volume.csv and target.csv alone: no temporary file left";
  }
}

// A library that anyone may have replaced (the file, or its folder, writable by every user, a
// sticky folder such as /tmp included) loads with one warning line; a library that only its
// owner may change loads without a word.
TEST(CfxhostLibrary, ALibraryAnyoneMayReplaceLoadsWithAWarning) {
  struct Case {
    std::filesystem::perms folder;
    std::filesystem::perms file;
    const char* warning;  // after "cfxhost: LIBRARY: warning: ", or null for none
  };
  using std::filesystem::perms;
  const perms kOwners = perms::owner_all | perms::group_read | perms::group_exec |
                        perms::others_read | perms::others_exec;
  const Case cases[] = {
      {kOwners, kOwners, nullptr},
      {perms::all, kOwners,
       "anyone may write to its folder FOLDER, so anyone may have put this "
       "library there"},
      {perms::all | perms::sticky_bit, kOwners,
       "anyone may write to its folder FOLDER, so anyone may have put this library there"},
      {kOwners, kOwners | perms::others_write,
       "anyone may write to the library, so anyone may have changed it"},
  };
  for (const Case& c : cases) {
    const std::string folder = FreshFolder("library-rights");
    const std::string library = folder + "/CFX_Tindral.so";
    std::filesystem::copy_file(cfxhost_test::kLibrary, library);
    std::filesystem::permissions(library, c.file);
    std::filesystem::permissions(folder, c.folder);
    SCOPED_TRACE(c.warning != nullptr ? c.warning : "no warning");
    const Outcome outcome = cfxhost_test::SortInto("-", RunOptions{}, library);
    std::filesystem::permissions(folder, kOwners);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, kSorted);
    std::string expected;
    if (c.warning != nullptr) {
      expected = "cfxhost: " + library + ": warning: " + c.warning + "\n";
      if (const std::size_t at = expected.find("FOLDER"); at != std::string::npos) {
        expected.replace(at, 6, folder);
      }
    }
    EXPECT_EQ(outcome.err, expected);
  }
}

#endif

}  // namespace
