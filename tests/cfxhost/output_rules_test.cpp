// The rules of the input and of -o, run over a scripted file system that answers as Windows
// does: what a Windows machine would need to show (a refused create, a refused rename, a path
// past the length limit, a console event while writing) is shown here as far as the rules go.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/input_file.h"
#include "app/output_target.h"
#include "app/paths.h"
#include "errors/errors.h"
#include "platform/windows/path_grammar.h"
#include "scripted_files.h"

namespace {

using cfxhost::BadUseOrInput;
using cfxhost::ByteSink;
using cfxhost::CannotFinish;
using cfxhost::OutputTarget;
using cfxhost_test::ScriptedFiles;

constexpr char kQuery[] = "NAME\nann\nbob\n";

void WriteQuery(const OutputTarget& output) {
  output.Write([](ByteSink& out) { out.Append(kQuery); });
}

// The data folder: C:\data takes new files, C:\locked takes none.
void SetScene(ScriptedFiles& files) {
  files.AddFolder("C:\\");
  files.AddFolder("C:\\data");
  files.AddFolder("C:\\locked", false);
  files.AddFile("C:\\data\\old.csv", "old", true, "the old file's own");
  files.AddFile("C:\\locked\\old.csv", "old", true, "the old file's own");
  files.AddFile("C:\\locked\\read-only.csv", "old", false);
  files.AddFile("C:\\data\\read-only.csv", "old", false);
  // A file no one may change, one that may only grow, and two mounted into place, the second
  // on a read-only mount.
  files.AddFile("C:\\data\\immutable.csv", "old");
  files.SetTraits("C:\\data\\immutable.csv", {true, false, false});
  files.AddFile("C:\\data\\append-only.csv", "old");
  files.SetTraits("C:\\data\\append-only.csv", {false, true, false});
  files.AddFile("C:\\data\\mounted.csv", "old", true, "the mounted file's own");
  files.SetTraits("C:\\data\\mounted.csv", {false, false, true});
  files.AddFile("C:\\data\\mounted-read-only.csv", "old", false);
  files.SetTraits("C:\\data\\mounted-read-only.csv", {false, false, true});
}

// The log with each temporary file's name in place of `.cfxhost-` and its eight letters.
std::vector<std::string> Steps(const ScriptedFiles& files) {
  static const std::regex temporary(R"(\.cfxhost-[a-z0-9]{8})");
  std::vector<std::string> steps;
  for (const std::string& line : files.log)
    steps.push_back(std::regex_replace(line, temporary, "TMP"));
  return steps;
}

bool NoTemporaryLeft(const ScriptedFiles& files) {
  for (const std::string& path : files.Paths()) {
    if (path.find(".cfxhost-") != std::string::npos) return false;
  }
  return true;
}

TEST(OutputRules, AnUnusableOutputIsBadUseBeforeTheTagRuns) {
  struct Case {
    const char* path;
    const char* message;
  };
  const Case cases[] = {
      // A folder whose ACL denies new files: before the tag, as on Linux.
      {"C:\\locked\\new.csv", "cannot create a file in C:\\locked: Access is denied."},
      // Neither replaced through its folder nor written in place.
      {"C:\\locked\\read-only.csv", "cannot write the file: Access is denied."},
      {"C:\\nowhere\\new.csv", "cannot write there: no folder C:\\nowhere"},
      {"C:\\data", "is a folder, not a file to write"},
      // Neither replaced nor written in place, whatever the rights and the folder allow.
      {"C:\\data\\immutable.csv", "cannot write the file: it is immutable (chattr +i)"},
      {"C:\\data\\append-only.csv", "cannot write the file: it is append-only (chattr +a)"},
      // A mount is written in place or not at all.
      {"C:\\data\\mounted-read-only.csv", "cannot write the file: Access is denied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ScriptedFiles files;
    SetScene(files);
    try {
      OutputTarget output(c.path, files);
      ADD_FAILURE() << "no error";
    } catch (const BadUseOrInput& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_TRUE(files.log.empty()) << "nothing is opened or made while the path is looked at";
  }
}

TEST(OutputRules, EveryWayOfWritingAFileTakesItsStepsInOrder) {
  struct Case {
    const char* name;
    const char* path;
    std::vector<std::string> refusedRenames;
    std::vector<std::string> steps;
    const char* rights;  // the written file's afterwards
  };
  const Case cases[] = {
      {"a file replaced whole",
       "C:\\data\\old.csv",
       {},
       {"watch endings", "create private C:\\data\\TMP",
        "rights C:\\data\\old.csv to C:\\data\\TMP", "write C:\\data\\TMP", "sync C:\\data\\TMP",
        "close C:\\data\\TMP", "replace C:\\data\\TMP to C:\\data\\old.csv",
        "stop watching endings"},
       "the old file's own"},
      {"a new file",
       "C:\\data\\new.csv",
       {},
       {"watch endings", "create C:\\data\\TMP", "write C:\\data\\TMP", "sync C:\\data\\TMP",
        "close C:\\data\\TMP", "move C:\\data\\TMP to C:\\data\\new.csv", "stop watching endings"},
       "new"},
      // The folder refuses the temporary file; the user may write the file itself.
      {"in place, where the folder takes no new file",
       "C:\\locked\\old.csv",
       {},
       {"watch endings", "create private C:\\locked\\TMP", "open cut C:\\locked\\old.csv",
        "write C:\\locked\\old.csv", "sync C:\\locked\\old.csv", "close C:\\locked\\old.csv",
        "stop watching endings"},
       "the old file's own"},
      // The rename is refused (a sticky folder, an ACL that denies deleting the old file): the
      // temporary file goes before the file is written in place.
      {"in place, where the rename is refused",
       "C:\\data\\old.csv",
       {"C:\\data"},
       {"watch endings", "create private C:\\data\\TMP",
        "rights C:\\data\\old.csv to C:\\data\\TMP", "write C:\\data\\TMP", "sync C:\\data\\TMP",
        "close C:\\data\\TMP", "replace C:\\data\\TMP to C:\\data\\old.csv", "remove C:\\data\\TMP",
        "open cut C:\\data\\old.csv", "write C:\\data\\old.csv", "sync C:\\data\\old.csv",
        "close C:\\data\\old.csv", "stop watching endings"},
       "the old file's own"},
      // A mount cannot be renamed over: found before the write, it is written in place at once.
      {"in place, a file mounted into place",
       "C:\\data\\mounted.csv",
       {},
       {"open cut C:\\data\\mounted.csv", "write C:\\data\\mounted.csv",
        "sync C:\\data\\mounted.csv", "close C:\\data\\mounted.csv"},
       "the mounted file's own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFiles files;
    SetScene(files);
    for (const std::string& folder : c.refusedRenames) files.RefuseRenamesInto(folder);
    WriteQuery(OutputTarget(c.path, files));
    EXPECT_EQ(Steps(files), c.steps);
    EXPECT_EQ(files.BytesOf(c.path), kQuery);
    EXPECT_EQ(files.Find(c.path)->rights, c.rights);
    EXPECT_TRUE(NoTemporaryLeft(files));
  }
}

TEST(OutputRules, AFailedWriteLeavesTheFileAsItWasAndNoTemporaryFile) {
  struct Case {
    const char* name;
    void (*script)(ScriptedFiles&);
    const char* message;
  };
  const Case cases[] = {
      // The temporary name beside a path near the limit is past it: the prefix that lifts the
      // limit is the system's; a name it still refuses is reported, the old file kept.
      {"a temporary name past the length limit",
       [](ScriptedFiles& files) { files.longestPath = std::string("C:\\data\\old.csv").size(); },
       "cannot write: The filename or extension is too long."},
      {"a full disk", [](ScriptedFiles& files) { files.diskRoom = 4; },
       "cannot write: There is not enough space on the disk."},
      {"every temporary name taken", [](ScriptedFiles& files) { files.takenNames = 1000; },
       "cannot write: The file exists."},
      // The replacement would carry other rights than the file's: it never takes its place.
      {"the rights cannot be set", [](ScriptedFiles& files) { files.rightsRefused = true; },
       "cannot write: Access is denied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFiles files;
    SetScene(files);
    const OutputTarget output("C:\\data\\old.csv", files);
    c.script(files);
    try {
      WriteQuery(output);
      ADD_FAILURE() << "no error";
    } catch (const CannotFinish& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(files.BytesOf("C:\\data\\old.csv"), "old");
    EXPECT_TRUE(NoTemporaryLeft(files));
    EXPECT_FALSE(files.endingRemovalOn) << "the watch ends with the write";
  }
}

// A mount that the traits did not show: the replace answers busy, and the file is written in
// place instead, as after a refused rename.
TEST(OutputRules, AReplaceThatFindsTheFileBusyWritesInPlace) {
  ScriptedFiles files;
  SetScene(files);
  files.AnswerBusyToReplacing("C:\\data\\old.csv");
  WriteQuery(OutputTarget("C:\\data\\old.csv", files));
  EXPECT_EQ(
      Steps(files),
      (std::vector<std::string>{
          "watch endings", "create private C:\\data\\TMP",
          "rights C:\\data\\old.csv to C:\\data\\TMP", "write C:\\data\\TMP", "sync C:\\data\\TMP",
          "close C:\\data\\TMP", "replace C:\\data\\TMP to C:\\data\\old.csv",
          "remove C:\\data\\TMP", "open cut C:\\data\\old.csv", "write C:\\data\\old.csv",
          "sync C:\\data\\old.csv", "close C:\\data\\old.csv", "stop watching endings"}));
  EXPECT_EQ(files.BytesOf("C:\\data\\old.csv"), kQuery);
  EXPECT_TRUE(NoTemporaryLeft(files));
}

TEST(OutputRules, ANameTakenByChanceIsTriedAgain) {
  ScriptedFiles files;
  SetScene(files);
  files.takenNames = 99;  // the last of the hundred tries finds a free name
  WriteQuery(OutputTarget("C:\\data\\old.csv", files));
  EXPECT_EQ(files.BytesOf("C:\\data\\old.csv"), kQuery);
  EXPECT_TRUE(NoTemporaryLeft(files));
}

TEST(OutputRules, AConsoleEventWhileWritingRemovesTheTemporaryFile) {
  for (const char* path : {"C:\\data\\old.csv", "C:\\data\\new.csv"}) {
    SCOPED_TRACE(path);
    ScriptedFiles files;
    SetScene(files);
    files.endingAtWrite = 0;
    try {
      WriteQuery(OutputTarget(path, files));
    } catch (const CannotFinish&) {
      // The process would have ended at the event; the write fails here instead.
    }
    EXPECT_NE(files.removedOnEnding.find("C:\\data\\.cfxhost-"), std::string::npos)
        << "the event found the temporary file to remove";
    EXPECT_TRUE(NoTemporaryLeft(files));
    EXPECT_EQ(files.BytesOf(path),
              std::string(path).find("old") != std::string::npos ? "old" : "<missing>");
  }
}

TEST(OutputRules, LinksAndDevices) {
  ScriptedFiles files;
  SetScene(files);
  files.AddLink("C:\\data\\link.csv", "C:\\data\\old.csv");
  files.AddLink("C:\\data\\dangling.csv", "C:\\data\\gone.csv");

  // A link is followed: the file it leads to is replaced and the link stays a link.
  const OutputTarget link("C:\\data\\link.csv", files);
  EXPECT_TRUE(link.Replaces("C:\\data\\old.csv"));
  WriteQuery(link);
  EXPECT_EQ(files.BytesOf("C:\\data\\old.csv"), kQuery);
  EXPECT_EQ(files.Find("C:\\data\\link.csv")->kind, cfxhost::PathKind::kLink);

  // A device is written through, never replaced.
  files.log.clear();
  const OutputTarget device("NUL", files);
  EXPECT_FALSE(device.Replaces("NUL"));
  WriteQuery(device);
  EXPECT_EQ(Steps(files), (std::vector<std::string>{"open NUL", "write NUL", "close NUL"}));

  try {
    OutputTarget dangling("C:\\data\\dangling.csv", files);
    ADD_FAILURE() << "no error";
  } catch (const BadUseOrInput& e) {
    EXPECT_STREQ(e.what(), "cannot follow the link: The system cannot find the file specified.");
  }

  files.log.clear();
  WriteQuery(OutputTarget("-", files));
  EXPECT_EQ(files.queryStream, kQuery);
  EXPECT_TRUE(files.log.empty());
}

// Every spelling of a device that the product's grammar names one is written through, never
// replaced: the null device in each of its forms, and the other devices as they are.
TEST(OutputRules, EverySpellingOfADeviceIsWrittenThrough) {
  for (const char* device : {"NUL", "nul", "NUL.csv", "nul:", "dev\\NUL", "C:\\data\\nul.txt",
                             "\\\\.\\NUL", "CON", "COM1", "LPT1.txt"}) {
    SCOPED_TRACE(device);
    ScriptedFiles files;
    SetScene(files);
    const OutputTarget output(device, files);
    EXPECT_FALSE(output.Replaces(device));
    WriteQuery(output);
    EXPECT_EQ(Steps(files), (std::vector<std::string>{std::string("open ") + device,
                                                      std::string("write ") + device,
                                                      std::string("close ") + device}));
  }
}

// The ways a replace fails on Windows, and what each means: a file another program holds open
// is not written (status 3, the file as it was); a replace that could not remove the old file
// changed nothing, so the file is written in place as after a refused rename; a replace that got
// part way has left the old file gone, so the replacement goes into its place, and where even
// that fails it is kept, and the message names it.
TEST(OutputRules, EachWayAReplaceFailsHasItsOutcome) {
  using Error = ScriptedFiles::Error;
  struct Case {
    const char* name;
    Error error;
    bool movesRefused;
    const char* bytesAfter;  // of C:\data\old.csv
    const char* message;     // of the CannotFinish, or null when the query was written
    bool temporaryKept;
  };
  const Case cases[] = {
      {"held open by another program", Error::kSharingViolation, false, "old",
       "cannot write: The process cannot access the file because it is being used by another "
       "process.",
       false},
      {"the old file could not be removed", Error::kUnableToRemoveReplaced, false, kQuery, nullptr,
       false},
      {"part way, then moved into place", Error::kUnableToMoveReplacement, false, kQuery, nullptr,
       false},
      {"part way, and the move refused", Error::kUnableToMoveReplacement, true, "<missing>",
       "cannot write: Unable to move the replacement file to the file to be replaced. The file to "
       "be replaced has retained its original name.; the file is gone, and the query is in "
       "C:\\data\\TMP",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFiles files;
    SetScene(files);
    if (c.error == Error::kSharingViolation) {
      files.HoldOpenElsewhere("C:\\data\\old.csv");
    } else {
      files.FailReplacing("C:\\data\\old.csv", c.error);
    }
    files.movesRefused = c.movesRefused;
    std::string message;
    try {
      WriteQuery(OutputTarget("C:\\data\\old.csv", files));
    } catch (const CannotFinish& e) {
      static const std::regex temporary(R"(\.cfxhost-[a-z0-9]{8})");
      message = std::regex_replace(e.what(), temporary, "TMP");
    }
    EXPECT_EQ(message, c.message != nullptr ? c.message : "");
    EXPECT_EQ(files.BytesOf("C:\\data\\old.csv"), c.bytesAfter);
    EXPECT_EQ(!NoTemporaryLeft(files), c.temporaryKept);
    if (c.temporaryKept) {
      for (const std::string& path : files.Paths()) {
        if (path.find(".cfxhost-") != std::string::npos) {
          EXPECT_EQ(files.BytesOf(path), kQuery);
        }
      }
    }
  }
}

// The product's own grammar of Windows paths, which the scripted file system spells by too.
TEST(WindowsPaths, FoldersAbsolutePathsAndDevices) {
  namespace paths = cfxhost::windows_paths;
  struct Folder {
    const char* path;
    const char* folder;
    bool absolute;
  };
  for (const Folder& c :
       {Folder{"in.csv", ".", false}, Folder{".\\in.csv", ".", false},
        Folder{"sub\\in.csv", "sub", false}, Folder{"C:in.csv", "C:.", false},
        Folder{"C:sub\\in.csv", "C:sub", false}, Folder{"C:\\in.csv", "C:\\", true},
        Folder{"C:/x/in.csv", "C:/x", true}, Folder{"\\in.csv", "\\", false},
        Folder{"\\\\server\\share\\in.csv", "\\\\server\\share", true},
        Folder{"//server/share/in.csv", "//server/share", true}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(paths::FolderOf(c.path), c.folder);
    EXPECT_EQ(paths::IsAbsolute(c.path), c.absolute);
  }
  EXPECT_EQ(paths::Join("C:.", "x"), "C:.\\x");
  EXPECT_EQ(paths::Join("C:", "x"), "C:x");
  EXPECT_EQ(paths::Join("C:\\", "x"), "C:\\x");
  EXPECT_EQ(paths::Join("sub", "x"), "sub\\x");
  struct Device {
    const char* path;
    bool device;
    bool null;
  };
  for (const Device& c :
       {Device{"NUL", true, true}, Device{"nul", true, true}, Device{"NUL.csv", true, true},
        Device{"nul:", true, true}, Device{"dev\\NUL", true, true}, Device{"NUL .txt", true, true},
        Device{"\\\\.\\NUL", true, true}, Device{"CON", true, false}, Device{"com1", true, false},
        Device{"LPT9.log", true, false}, Device{"\\\\.\\pipe\\x", true, false},
        Device{"COM0", false, false}, Device{"NULL", false, false},
        Device{"nul.d\\x", false, false}, Device{"C:", false, false},
        Device{"annul", false, false}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(paths::IsReservedDeviceName(c.path), c.device);
    EXPECT_EQ(paths::IsNullDevice(c.path), c.null);
  }
}

TEST(InputRules, TheInputIsReadOrSaysWhyNot) {
  ScriptedFiles files;
  SetScene(files);
  EXPECT_EQ(cfxhost::ReadInput("C:\\data\\old.csv", files), "old");
  EXPECT_EQ(cfxhost::ReadInput("-", files), "standard input");
  struct Case {
    const char* path;
    const char* message;
  };
  for (const Case& c :
       {Case{"C:\\data", "is a folder, not a file to read"},
        Case{"C:\\data\\gone.csv", "cannot open: The system cannot find the file specified."}}) {
    SCOPED_TRACE(c.path);
    try {
      cfxhost::ReadInput(c.path, files);
      ADD_FAILURE() << "no error";
    } catch (const BadUseOrInput& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // One file by any of its names: another spelling, as the system folds it, and a link to it.
  EXPECT_TRUE(cfxhost::SameFile("C:\\data\\old.csv", "c:/DATA/OLD.CSV", files));
  files.AddLink("C:\\data\\link.csv", "C:\\data\\old.csv");
  EXPECT_TRUE(cfxhost::SameFile("C:\\data\\link.csv", "C:\\data\\old.csv", files));
  // Two files of one name in two folders are two files; a missing one is none.
  EXPECT_FALSE(cfxhost::SameFile("C:\\data\\gone.csv", "C:\\data\\gone.csv", files));
  EXPECT_FALSE(cfxhost::SameFile("C:\\data\\old.csv", "C:\\locked\\old.csv", files));
  EXPECT_FALSE(cfxhost::PathExists("C:\\data\\gone.csv", files));
}

}  // namespace
