#pragma once

// A file system in memory that answers cfxhost's rules as Windows does (drive letters,
// backslashes, a console event for an ending, links resolved at once, access denied for a
// refused create or rename, names past a length limit, the ways ReplaceFileW fails), so that
// the rules are tested where a real Windows machine is not at hand. Paths are spelt and devices
// named by the product's own Windows grammar (platform/windows/path_grammar.h). Every call is
// logged in order.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

namespace cfxhost_test {

class ScriptedFiles : public cfxhost::FileSystem {
 public:
  struct Entry {
    cfxhost::PathKind kind = cfxhost::PathKind::kFile;
    std::string bytes;
    bool writable = true;
    std::string linkTo;  // for a link: its final path
    std::string rights;  // stands for the owner, mode and ACL that CopyRights carries over
    std::uint64_t id = 0;
    cfxhost::FileTraits traits;  // a mount root cannot be replaced: the replace answers busy
  };

  // Errors as the system reports them.
  enum class Error {
    kNone,
    kAccessDenied,
    kFileExists,
    kNameTooLong,
    kDiskFull,
    kNotFound,
    kBusy,
    kSharingViolation,         // another program holds the file open
    kUnableToRemoveReplaced,   // ReplaceFileW changed nothing: the old file could not go
    kUnableToMoveReplacement,  // ReplaceFileW got part way: the old file is gone
  };

  // ---- Setting the scene.
  void AddFolder(const std::string& path, bool takesNewFiles = true);
  void AddFile(const std::string& path, const std::string& bytes, bool writable = true,
               const std::string& rights = "");
  void AddLink(const std::string& path, const std::string& finalPath);
  void AddDevice(const std::string& path);
  void SetTraits(const std::string& path, cfxhost::FileTraits traits) {
    FindMutable(path)->traits = traits;
  }
  // Replacing the file at `path` fails with `error`, as ReplaceFileW fails. With
  // kUnableToMoveReplacement the file is gone afterwards, as Windows leaves it.
  void FailReplacing(const std::string& path, Error error) { replaceFailures_[Key(path)] = error; }
  // Another program holds the file at `path` open without sharing it: opening it to write, and
  // replacing it, fail with a sharing violation.
  void HoldOpenElsewhere(const std::string& path) {
    heldOpen_.insert(Key(path));
    FailReplacing(path, Error::kSharingViolation);
  }
  // A move onto a missing file fails too (with access denied).
  bool movesRefused = false;
  // Replacing the file at `path` answers busy, as a mount that its traits do not show does.
  void AnswerBusyToReplacing(const std::string& path) { busyReplaces_.insert(Key(path)); }
  // CopyRights cannot set the rights (the owner, mode or ACL): access denied.
  bool rightsRefused = false;

  // Renames into `folder` refused, as a sticky folder or a denying ACL refuses them.
  void RefuseRenamesInto(const std::string& folder) { refusedRenames_.insert(Key(folder)); }
  // Paths longer than this are refused, as Windows refuses them without the \\?\ prefix.
  std::size_t longestPath = 32767;
  // The names CreateNew finds taken first, however many.
  int takenNames = 0;
  // A write fails once this many bytes are in a file (a full disk); none when negative.
  long long diskRoom = -1;
  // A console event (Ctrl+C, closing the console) comes as the n-th WriteAll starts.
  int endingAtWrite = -1;

  // ---- What happened.
  std::vector<std::string> log;
  std::string removedOnEnding;  // the file a console event removed
  bool endingRemovalOn = false;
  const Entry* Find(const std::string& path) const;
  std::string BytesOf(const std::string& path) const;
  std::vector<std::string> Paths() const;
  std::string queryStream;

  // ---- cfxhost::FileSystem.
  std::string ErrorText() const override;
  bool ErrorIsRefusal() const override {
    return error_ == Error::kAccessDenied || error_ == Error::kUnableToRemoveReplaced;
  }
  bool ErrorIsExisting() const override { return error_ == Error::kFileExists; }
  bool ErrorIsBusy() const override {
    return error_ == Error::kBusy || error_ == Error::kSharingViolation;
  }
  bool ErrorLeftOnlyTheReplacement() const override {
    return error_ == Error::kUnableToMoveReplacement;
  }
  std::string FolderOf(const std::string& path) const override;
  std::string Join(const std::string& folder, const std::string& name) const override;
  bool IsAbsolute(const std::string& path) const override;
  cfxhost::PathKind Look(const std::string& path, bool followLinks) override;
  std::optional<std::string> LinkTarget(const std::string& path) override;
  bool NamesStandardOutput(const std::string&) override { return false; }
  std::optional<cfxhost::FileIdentity> IdentityOf(const std::string& path) override;
  cfxhost::FileTraits TraitsOf(const std::string& path) override;
  bool AnyoneMayWrite(const std::string&) override { return false; }
  bool MayWrite(const std::string& path) override;
  bool MayCreateIn(const std::string& folder) override;
  cfxhost::ReadOutcome ReadWhole(const std::string& path, std::string& bytes) override;
  bool ReadStandardInput(std::string& bytes) override;
  bool WriteToQueryStream(const char* bytes, std::size_t size) override;
  cfxhost::WritableFilePtr OpenToWrite(const std::string& path, bool truncate) override;
  cfxhost::WritableFilePtr CreateNew(const std::string& path, bool ownerOnly) override;
  cfxhost::RightsOutcome CopyRights(const std::string& from, cfxhost::WritableFile& to) override;
  bool ReplaceAtOnce(const std::string& from, const std::string& to, bool exists) override;
  void RemoveOnEnding(bool on) override;
  void DoneWithCreated(bool remove) override;

 private:
  class OpenFile;
  friend class OpenFile;

  static std::string Key(const std::string& path);  // Windows' names ignore case
  bool Fail(Error error) {
    error_ = error;
    return false;
  }
  Entry* FindMutable(const std::string& path);
  bool Write(const std::string& path, const char* bytes, std::size_t size);

  std::map<std::string, Entry> entries_;
  std::map<std::string, bool> folders_;  // takes new files
  std::set<std::string> refusedRenames_;
  std::set<std::string> busyReplaces_;
  std::map<std::string, Error> replaceFailures_;
  std::set<std::string> heldOpen_;
  std::string created_;  // the last CreateNew's file, while not done with
  Error error_ = Error::kNone;
  std::uint64_t nextId_ = 1;
  int writes_ = 0;
};

}  // namespace cfxhost_test
