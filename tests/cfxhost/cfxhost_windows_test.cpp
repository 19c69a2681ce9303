// cfxhost's Windows calls as they run (on Windows, or the cross build under Wine): -o by every
// spelling of a file's name sorts it in place and keeps its name, every spelling of the null
// device is written through, cfxhost.exe runs without the DLL beside it, long relative paths
// get their long form. And, on every system, the platform's own answers that the rules rely
// on: a name already taken, and the created file removed at a crash.

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/cfxhost/run_cfxhost.h"
#if defined(_WIN32)
#include "platform/windows/long_path.h"
#endif

namespace {

using cfxhost_test::FreshFolder;
using cfxhost_test::kLibrary;
using cfxhost_test::kSorted;
using cfxhost_test::kUnsorted;
using cfxhost_test::NamesIn;
using cfxhost_test::Outcome;
using cfxhost_test::RunCfxhost;
using cfxhost_test::RunOptions;
using cfxhost_test::Scratch;
using cfxhost_test::ScratchFile;
using cfxhost_test::Slurp;

// A new file's name that is taken is told apart from every other failure, so that the rules
// try another temporary name; and the file made last is the one a crash removes.
TEST(PlatformFiles, ANameTakenIsToldApartAndTheCreatedFileIsRemovedAtACrash) {
  cfxhost::FileSystem& files = cfxhost::SystemFiles();
  const std::string folder = FreshFolder("platform-files");
  const std::string taken = ScratchFile("platform-files/taken.csv", "old\n");
  EXPECT_EQ(files.CreateNew(taken, true), nullptr);
  EXPECT_TRUE(files.ErrorIsExisting()) << files.ErrorText();
  EXPECT_EQ(Slurp(taken), "old\n");

  const std::string missingFolder = folder + "/no-such-folder/new.csv";
  EXPECT_EQ(files.CreateNew(missingFolder, true), nullptr);
  EXPECT_FALSE(files.ErrorIsExisting()) << files.ErrorText();

  const std::string made = folder + "/made.csv";
  cfxhost::WritableFilePtr file = files.CreateNew(made, true);
  ASSERT_NE(file, nullptr) << files.ErrorText();
  cfxhost::RemoveCreatedFileNow();
  file.reset();
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"taken.csv"});
  files.DoneWithCreated(false);
}

#if defined(_WIN32)

// The drive the scratch folder is on, as "Z:".
std::string DriveOfScratch() {
  return std::filesystem::absolute(std::filesystem::u8path(Scratch())).u8string().substr(0, 2);
}

// -o naming the input by any spelling sorts it in place: a bare name, a .\ name, a name in a
// subfolder and a drive-relative name, each from the folder the run starts in.
TEST(CfxhostWindows, EverySpellingOfTheInputSortsItInPlace) {
  struct Case {
    std::string input;  // relative to the run's folder
    std::string output;
  };
  const Case cases[] = {
      {"in.csv", "in.csv"},
      {"in.csv", ".\\in.csv"},
      {"sub\\in.csv", "sub\\in.csv"},
      {"sub\\in.csv", "sub/in.csv"},
      {"in.csv", DriveOfScratch() + "in.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string folder = FreshFolder("in-place");
    std::filesystem::create_directories(std::filesystem::u8path(folder + "/sub"));
    ScratchFile("in-place/" + c.input, kUnsorted);
    RunOptions options;
    options.workingDirectory = folder;
    const Outcome outcome = RunCfxhost({kLibrary, c.input, "COLUMN1=K", "-o", c.output}, options);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Slurp(folder + "/" + c.input), kSorted);
  }
}

// -o naming the input in another letter case sorts it in place, and the file keeps its name.
TEST(CfxhostWindows, AFileSortedInPlaceByAnotherSpellingKeepsItsName) {
  const std::string folder = FreshFolder("letter-case");
  ScratchFile("letter-case/in.csv", kUnsorted);
  RunOptions options;
  options.workingDirectory = folder;
  const Outcome outcome = RunCfxhost({kLibrary, "in.csv", "COLUMN1=K", "-o", "IN.CSV"}, options);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"in.csv"});
  EXPECT_EQ(Slurp(folder + "/in.csv"), kSorted);
}

// Every spelling of the null device takes the query and keeps nothing: no file appears.
TEST(CfxhostWindows, EverySpellingOfTheNullDeviceIsWrittenThrough) {
  for (const char* device : {"NUL", "nul", "NUL.csv", "nul:", "dev\\NUL", "\\\\.\\NUL"}) {
    SCOPED_TRACE(device);
    const std::string folder = FreshFolder("null-device");
    std::filesystem::create_directories(std::filesystem::u8path(folder + "/dev"));
    ScratchFile("null-device/in.csv", kUnsorted);
    RunOptions options;
    options.workingDirectory = folder;
    const Outcome outcome = RunCfxhost({kLibrary, "in.csv", "COLUMN1=K", "-o", device}, options);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"dev", "in.csv"}));
    EXPECT_TRUE(NamesIn(folder + "/dev").empty());
  }
}

// cfxhost.exe copied alone, without cfxhost_end_watch.dll beside it, runs; --stats says what
// it then does not see. Beside its DLL it says nothing of the kind.
TEST(CfxhostWindows, CfxhostRunsWithoutItsDllAndSaysWhatItDoesNotSee) {
  const std::string folder = FreshFolder("alone");
  const std::string program = folder + "/cfxhost.exe";
  std::filesystem::copy_file(std::filesystem::u8path(CFXHOST_PROGRAM),
                             std::filesystem::u8path(program));
  const std::string input = ScratchFile("alone-input.csv", kUnsorted);
  const std::string unseen =
      "not watched: a tag that calls ExitProcess ends the run without a word "
      "(cfxhost_end_watch.dll is not beside cfxhost.exe)\n";
  RunOptions alone;
  alone.program = program;
  const Outcome outcome = RunCfxhost({"--stats", kLibrary, input, "COLUMN1=K"}, alone);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, kSorted);
  EXPECT_NE(outcome.err.find(unseen), std::string::npos) << outcome.err;
  const Outcome beside = RunCfxhost({"--stats", kLibrary, input, "COLUMN1=K"});
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(beside.err.find("not watched"), std::string::npos) << beside.err;
}

// A relative path counts by its absolute form: one of 240 to 259 characters is past
// kShortPathLimit once its folder is put before it, and gets the long form.
TEST(CfxhostWindows, ALongRelativePathGetsTheLongForm) {
  for (const std::size_t length : {240, 250, 259}) {
    SCOPED_TRACE(length);
    const std::string relative = std::string(length - 4, 'a') + ".csv";
    const std::wstring path = cfxhost::LongPath(relative);
    EXPECT_EQ(path.rfind(L"\\\\?\\", 0), 0U);
    EXPECT_GT(path.size(), relative.size());
  }
  EXPECT_EQ(cfxhost::LongPath("short.csv"), L"short.csv");
  EXPECT_EQ(cfxhost::LongPath("NUL"), L"NUL");
}

#endif

}  // namespace
