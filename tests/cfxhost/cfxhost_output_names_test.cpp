// What cfxhost's --output may name: a pipe reached through a descriptor's link, names as long as
// a folder allows, never the tag library itself, and folders that refuse new files. Everything
// happens in the scratch folder, with pipes, links and copies of the test's own.

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cfxhost/run_cfxhost.h"

namespace {

using cfxhost_test::Exists;
using cfxhost_test::kLibrary;
using cfxhost_test::kSorted;
using cfxhost_test::kUnsorted;
using cfxhost_test::Outcome;
using cfxhost_test::RunCfxhost;
using cfxhost_test::Scratch;
using cfxhost_test::ScratchFile;
using cfxhost_test::Slurp;
using cfxhost_test::SortInto;

// Names up to the longest a folder holds: the temporary file beside the target has a short
// name of its own, so it fits wherever the target does.
TEST(CfxhostOutputNames, NamesAsLongAsAFolderAllows) {
#if defined(_WIN32)
  const std::size_t lengths[] = {200};  // MAX_PATH bounds the whole path there
#else
  const std::size_t lengths[] = {241, 250, 255};
#endif
  for (std::size_t length : lengths) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".csv";
    const Outcome outcome = SortInto(Scratch() + "/" + name);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Slurp(Scratch() + "/" + name), kSorted);
    std::filesystem::remove(Scratch() + "/" + name);
  }
#if defined(_WIN32)
  // A short name in a folder near MAX_PATH: the temporary file's path passes that limit, which
  // cfxhost lifts for the paths it makes. (Wine sets no such limit, so there this shows only
  // that the long form of a path is taken.)
  std::string folder = Scratch();
  while (folder.size() + 1 < 244) {
    folder += "\\" + std::string(std::min<std::size_t>(60, 244 - folder.size() - 1), 'f');
  }
  std::filesystem::create_directories(std::filesystem::u8path(folder));
  const std::string nearLimit = folder + "\\a.csv";
  ASSERT_LT(nearLimit.size(), 260U);
  const Outcome outcome = SortInto(nearLimit);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Slurp(nearLimit), kSorted);
#endif
}

// The library is known by what it is: by its own name, a link to it or another hard link, -o
// is refused before the tag runs, and the library is left as it was.
TEST(CfxhostOutputNames, TheLibraryItselfIsBadUse) {
  const std::string library = Scratch() + "/copy-of-tag.lib";
  std::filesystem::copy_file(kLibrary, library, std::filesystem::copy_options::overwrite_existing);
  const std::string original = Slurp(library);
  std::vector<std::string> names = {library};
#if !defined(_WIN32)
  const std::string link = Scratch() + "/link-to-tag.lib";
  std::filesystem::remove(link);
  std::filesystem::create_symlink(library, link);
  names.push_back(link);
#endif
  const std::string hard = Scratch() + "/hard-link-to-tag.lib";
  std::filesystem::remove(hard);
  std::filesystem::create_hard_link(library, hard);
  names.push_back(hard);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Outcome outcome = SortInto(name, {}, library);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "cfxhost: " + name + ": is the LIBRARY itself; write the query to another file\n");
    EXPECT_EQ(Slurp(library), original);
  }
}

#if !defined(_WIN32)

// /dev/fd/N and /proc/self/fd/N link to "pipe:[N]" for a pipe, as a shell's >(...) gives: the
// pipe is written through.
TEST(CfxhostOutputNames, APipeNamedByItsDescriptorIsWrittenThrough) {
  for (const std::string folder : {"/dev/fd/", "/proc/self/fd/"}) {
    SCOPED_TRACE(folder);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);  // inherited by cfxhost, as a shell hands it over
    const Outcome outcome = SortInto(folder + std::to_string(ends[1]));
    close(ends[1]);
    std::string written;
    char block[4096];
    for (ssize_t n; (n = read(ends[0], block, sizeof block)) > 0;) {
      written.append(block, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(written, kSorted);
  }
}

// Standard output is set aside for the query, and descriptor 1 points at standard error: a name
// for descriptor 1, given as it is or reached through links of the user's own, still names the
// query's stream. Only /proc/self/fd names are used, where no file can be made: descriptor 1 is
// the test's own file in the scratch folder, so a fault can reach nothing else.
TEST(CfxhostOutputNames, NamesForDescriptorOneWriteTheQueryToStandardOutput) {
  const std::string links = Scratch() + "/links-to-one";
  std::filesystem::remove_all(links);
  std::filesystem::create_directories(links + "/deeper");
  std::filesystem::create_symlink("/proc/self/fd/1", links + "/absolute");
  std::filesystem::create_symlink("../absolute", links + "/deeper/relative");
  std::filesystem::create_symlink("/proc/self/fd", links + "/descriptors");
  for (const std::string& name :
       {std::string("/proc/self/fd/1"), links + "/absolute", links + "/deeper/relative",
        links + "/descriptors/1", links + "/deeper/../absolute"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = SortInto(name);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, kSorted);
    EXPECT_EQ(outcome.err, "");
  }
}

// A folder or file that even root may not change once sealed: an immutable one, where the file
// system has them. Unsealed again when it goes.
class Immutable {
 public:
  explicit Immutable(const std::string& path) : path_(path) {}
  ~Immutable() { Run("chattr -i "); }
  bool Seal() { return Run("chattr +i "); }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

 private:
  bool Run(const char* command) {
    const std::string errors = Scratch() + "/chattr-errors";
    return std::system((command + ("'" + path_ + "' 2>'" + errors + "'")).c_str()) == 0;
  }
  std::string path_;
};

// A new file where no file may be created is an unusable -o, found before the tag runs; an
// existing file there that may be written is written in place.
TEST(CfxhostOutputNames, AFolderThatRefusesNewFiles) {
  const std::string folder = Scratch() + "/sealed";
  std::filesystem::create_directories(folder);
  Immutable sealed(folder);
  const std::string existing = ScratchFile("sealed/existing.csv", "old\n");
  if (!sealed.Seal()) GTEST_SKIP() << "no immutable folders here (chattr +i failed)";

  const std::string fresh = folder + "/new.csv";
  const Outcome refused = SortInto(fresh);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "cfxhost: " + fresh + ": cannot create a file in " + folder +
                             ": Operation not permitted\n");
  EXPECT_FALSE(Exists(fresh));

  const Outcome inPlace = SortInto(existing);
  EXPECT_EQ(inPlace.status, 0) << inPlace.err;
  EXPECT_EQ(Slurp(existing), kSorted);
}

// An existing file that can neither be replaced (its folder refuses new files) nor written in
// place (the file is sealed too) is an unusable -o, found before the tag runs: exit 2 even with
// an attribute that the tag would refuse, and the file as it was.
TEST(CfxhostOutputNames, AFileThatCanBeNeitherReplacedNorWritten) {
  const std::string folder = Scratch() + "/sealed-both";
  std::filesystem::create_directories(folder);
  Immutable sealedFolder(folder);
  const std::string existing = ScratchFile("sealed-both/existing.csv", "old\n");
  Immutable sealedFile(existing);
  if (!sealedFile.Seal() || !sealedFolder.Seal()) {
    GTEST_SKIP() << "no immutable files here (chattr +i failed)";
  }
  const std::string input = ScratchFile("unsorted.csv", kUnsorted);
  for (const char* order : {"ASC", "sideways"}) {
    SCOPED_TRACE(order);
    const Outcome outcome =
        RunCfxhost({kLibrary, input, "COLUMN1=K", std::string("ORDER1=") + order, "-o", existing});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "cfxhost: " + existing + ": cannot write the file: it is immutable (chattr +i)\n");
    EXPECT_EQ(Slurp(existing), "old\n");
  }
}

#endif

}  // namespace
