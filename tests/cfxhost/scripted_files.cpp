/*
 * Keeps files, folders and links in maps keyed by a normalised path, and answers file calls from
 * them by the failures a test has scripted. A refusal goes through Fail, which stores the reason
 * in error_ and returns false; ErrorText and the ErrorIs calls then describe that last reason,
 * since a success does not reset it. CreateNew and OpenToWrite hand out an OpenFile, whose writes
 * come back to Write here. CreateNew also notes its file in created_, which stays set until
 * DoneWithCreated or a console event clears it. Opens, creates, writes and renames are logged
 * before they are checked, so refused ones show in the log too.
 */
#include "scripted_files.h"

#include <memory>

#include "platform/windows/path_grammar.h"

namespace cfxhost_test {

using cfxhost::PathKind;

// Holds a path, not a pointer to the Entry, so that erasing or replacing the entry leaves nothing
// dangling: a later write looks the path up again and fails with kNotFound if it is gone. It
// refers to its ScriptedFiles, which must outlive it.
class ScriptedFiles::OpenFile : public cfxhost::WritableFile {
 public:
  OpenFile(ScriptedFiles& files, std::string path) : files_(files), path_(std::move(path)) {}
  bool WriteAll(const char* bytes, std::size_t size) override {
    files_.log.push_back("write " + path_);
    return files_.Write(path_, bytes, size);
  }
  bool Sync() override {
    files_.log.push_back("sync " + path_);
    return true;
  }
  bool Close() override {
    // A second Close succeeds without a log line, so the log shows one close for each handle.
    if (closed_) return true;
    closed_ = true;
    files_.log.push_back("close " + path_);
    return true;
  }
  const std::string& path() const { return path_; }

 private:
  ScriptedFiles& files_;
  std::string path_;
  bool closed_ = false;
};

// The form under which the maps and sets hold a path: "C:/Data/A.csv" becomes "c:\data\a.csv".
// Only ASCII letters are folded. A lookup that skipped this would miss entries spelt another way;
// the log and created_ keep the caller's spelling.
std::string ScriptedFiles::Key(const std::string& path) {
  std::string key = path;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return key;
}

void ScriptedFiles::AddFolder(const std::string& path, bool takesNewFiles) {
  folders_[Key(path)] = takesNewFiles;
}

// Adding a path that is already there replaces its entry whole, with a new id, so IdentityOf then
// reports a different file.
void ScriptedFiles::AddFile(const std::string& path, const std::string& bytes, bool writable,
                            const std::string& rights) {
  Entry entry;
  entry.bytes = bytes;
  entry.writable = writable;
  entry.rights = rights;
  entry.id = nextId_++;
  entries_[Key(path)] = entry;
}

void ScriptedFiles::AddLink(const std::string& path, const std::string& finalPath) {
  Entry entry;
  entry.kind = PathKind::kLink;
  entry.linkTo = finalPath;
  entry.id = nextId_++;
  entries_[Key(path)] = entry;
}

void ScriptedFiles::AddDevice(const std::string& path) {
  Entry entry;
  entry.kind = PathKind::kOther;
  entry.id = nextId_++;
  entries_[Key(path)] = entry;
}

const ScriptedFiles::Entry* ScriptedFiles::Find(const std::string& path) const {
  const auto found = entries_.find(Key(path));
  return found == entries_.end() ? nullptr : &found->second;
}

ScriptedFiles::Entry* ScriptedFiles::FindMutable(const std::string& path) {
  const auto found = entries_.find(Key(path));
  return found == entries_.end() ? nullptr : &found->second;
}

std::string ScriptedFiles::BytesOf(const std::string& path) const {
  const Entry* entry = Find(path);
  return entry == nullptr ? "<missing>" : entry->bytes;
}

// These are the keys, so lower case with backslashes, in sorted order; folders are not among them.
std::vector<std::string> ScriptedFiles::Paths() const {
  std::vector<std::string> paths;
  for (const auto& entry : entries_) paths.push_back(entry.first);
  return paths;
}

std::string ScriptedFiles::ErrorText() const {
  switch (error_) {
    case Error::kNone:
      return "The operation completed successfully.";
    case Error::kAccessDenied:
      return "Access is denied.";
    case Error::kFileExists:
      return "The file exists.";
    case Error::kNameTooLong:
      return "The filename or extension is too long.";
    case Error::kDiskFull:
      return "There is not enough space on the disk.";
    case Error::kBusy:
      return "Device or resource busy";
    case Error::kSharingViolation:
      return "The process cannot access the file because it is being used by another process.";
    case Error::kUnableToRemoveReplaced:
      return "Unable to remove the file to be replaced.";
    case Error::kUnableToMoveReplacement:
      return "Unable to move the replacement file to the file to be replaced. The file to be "
             "replaced has retained its original name.";
    // Leaves the switch for the return below it, which gives the function a result on every path.
    case Error::kNotFound:
      break;
  }
  return "The system cannot find the file specified.";
}

std::string ScriptedFiles::FolderOf(const std::string& path) const {
  return cfxhost::windows_paths::FolderOf(path);
}

std::string ScriptedFiles::Join(const std::string& folder, const std::string& name) const {
  return cfxhost::windows_paths::Join(folder, name);
}

bool ScriptedFiles::IsAbsolute(const std::string& path) const {
  return cfxhost::windows_paths::IsAbsolute(path);
}

// The order decides the answer: a path that is too long is kUnknown even if it exists, and a
// device name wins over an entry of that name. A dangling link is kLink when not followed, and
// kMissing with kNotFound when followed.
PathKind ScriptedFiles::Look(const std::string& path, bool followLinks) {
  if (path.size() > longestPath) {
    Fail(Error::kNameTooLong);
    return PathKind::kUnknown;
  }
  // The device names are the system's in every folder, as the product's grammar names them.
  if (cfxhost::windows_paths::IsReservedDeviceName(path)) return PathKind::kOther;
  if (folders_.count(Key(path)) != 0) return PathKind::kFolder;
  const Entry* entry = Find(path);
  if (entry == nullptr) {
    Fail(Error::kNotFound);
    return PathKind::kMissing;
  }
  if (entry->kind == PathKind::kLink && followLinks) return Look(entry->linkTo, true);
  return entry->kind;
}

std::optional<std::string> ScriptedFiles::LinkTarget(const std::string& path) {
  const Entry* entry = Find(path);
  if (entry == nullptr || entry->kind != PathKind::kLink || Find(entry->linkTo) == nullptr) {
    Fail(Error::kNotFound);  // a dangling link cannot be opened to resolve
    return std::nullopt;
  }
  return entry->linkTo;
}

std::optional<cfxhost::FileIdentity> ScriptedFiles::IdentityOf(const std::string& path) {
  const Entry* entry = Find(path);
  if (entry != nullptr && entry->kind == PathKind::kLink) entry = Find(entry->linkTo);
  if (entry == nullptr) return std::nullopt;
  // The 1 is the same for all entries, so the id alone tells two files apart; a link gives the id
  // of the file it leads to.
  return cfxhost::FileIdentity{1, entry->id};
}

cfxhost::FileTraits ScriptedFiles::TraitsOf(const std::string& path) {
  const Entry* entry = Find(path);
  if (entry != nullptr && entry->kind == PathKind::kLink) entry = Find(entry->linkTo);
  return entry == nullptr ? cfxhost::FileTraits{} : entry->traits;
}

bool ScriptedFiles::MayWrite(const std::string& path) {
  const Entry* entry = Find(path);
  if (entry == nullptr) return Fail(Error::kNotFound);
  // Fail returns false, so the right side both records the error and makes the result.
  return entry->writable || Fail(Error::kAccessDenied);
}

bool ScriptedFiles::MayCreateIn(const std::string& folder) {
  const auto found = folders_.find(Key(folder));
  if (found == folders_.end()) return Fail(Error::kNotFound);
  return found->second || Fail(Error::kAccessDenied);
}

cfxhost::ReadOutcome ScriptedFiles::ReadWhole(const std::string& path, std::string& bytes) {
  if (folders_.count(Key(path)) != 0) return cfxhost::ReadOutcome::kIsFolder;
  const Entry* entry = Find(path);
  if (entry == nullptr) {
    Fail(Error::kNotFound);
    return cfxhost::ReadOutcome::kCannotOpen;
  }
  bytes = entry->bytes;
  return cfxhost::ReadOutcome::kRead;
}

bool ScriptedFiles::ReadStandardInput(std::string& bytes) {
  bytes = "standard input";
  return true;
}

bool ScriptedFiles::WriteToQueryStream(const char* bytes, std::size_t size) {
  queryStream.append(bytes, size);
  return true;
}

cfxhost::WritableFilePtr ScriptedFiles::OpenToWrite(const std::string& path, bool truncate) {
  log.push_back(std::string(truncate ? "open cut " : "open ") + path);
  if (cfxhost::windows_paths::IsReservedDeviceName(path)) {
    return std::make_unique<OpenFile>(*this, path);  // what is written there goes nowhere
  }
  if (heldOpen_.count(Key(path)) != 0) {
    Fail(Error::kSharingViolation);
    return nullptr;
  }
  Entry* entry = FindMutable(path);
  if (entry == nullptr) {
    Fail(Error::kNotFound);
    return nullptr;
  }
  if (entry->kind == PathKind::kFile && !entry->writable) {
    Fail(Error::kAccessDenied);
    return nullptr;
  }
  // Cut only after every refusal above, so an open that fails leaves the old bytes whole.
  if (truncate) entry->bytes.clear();
  return std::make_unique<OpenFile>(*this, path);
}

cfxhost::WritableFilePtr ScriptedFiles::CreateNew(const std::string& path, bool ownerOnly) {
  log.push_back(std::string(ownerOnly ? "create private " : "create ") + path);
  if (path.size() > longestPath) {
    Fail(Error::kNameTooLong);
    return nullptr;
  }
  // Counted down before the folder is looked at: with takenNames at 2, two calls fail with
  // kFileExists whatever their names, and the third is judged on its own.
  if (takenNames > 0) {
    --takenNames;
    Fail(Error::kFileExists);
    return nullptr;
  }
  if (!MayCreateIn(FolderOf(path))) return nullptr;
  if (Find(path) != nullptr) {
    Fail(Error::kFileExists);
    return nullptr;
  }
  AddFile(path, "", true, ownerOnly ? "private" : "new");
  created_ = path;
  return std::make_unique<OpenFile>(*this, path);
}

cfxhost::RightsOutcome ScriptedFiles::CopyRights(const std::string& from,
                                                 cfxhost::WritableFile& to) {
  // The cast is unchecked: `to` must be a file that OpenToWrite or CreateNew here returned.
  const std::string& path = static_cast<OpenFile&>(to).path();
  log.push_back("rights " + from + " to " + path);
  const Entry* source = Find(from);
  Entry* made = FindMutable(path);
  if (source == nullptr || made == nullptr) {
    Fail(Error::kNotFound);
    return cfxhost::RightsOutcome::kCannotSet;
  }
  if (rightsRefused) {
    Fail(Error::kAccessDenied);
    return cfxhost::RightsOutcome::kCannotSet;
  }
  made->rights = source->rights;
  return cfxhost::RightsOutcome::kKept;
}

// The checks run from the target's folder to the target and then the source, and the first that
// fails sets the error. A failure leaves `from` where it was.
bool ScriptedFiles::ReplaceAtOnce(const std::string& from, const std::string& to, bool exists) {
  log.push_back(std::string(exists ? "replace " : "move ") + from + " to " + to);
  if (refusedRenames_.count(Key(FolderOf(to))) != 0) return Fail(Error::kAccessDenied);
  if (const Entry* old = Find(to);
      busyReplaces_.count(Key(to)) != 0 || (old != nullptr && old->traits.mountRoot)) {
    return Fail(Error::kBusy);
  }
  // Scripted failures apply only when a file is being replaced; a move onto a missing file passes
  // them by and answers to movesRefused instead.
  if (const auto failure = replaceFailures_.find(Key(to));
      exists && failure != replaceFailures_.end()) {
    if (failure->second == Error::kUnableToMoveReplacement) entries_.erase(Key(to));
    return Fail(failure->second);
  }
  if (!exists && movesRefused) return Fail(Error::kAccessDenied);
  const auto source = entries_.find(Key(from));
  if (source == entries_.end()) return Fail(Error::kNotFound);
  // The file keeps the rights it was given: what the old file had comes by CopyRights alone.
  Entry moved = source->second;
  // Erased before the insert, so that a rename onto the same key keeps the file. The entry takes
  // its id along, so `to` now has the identity `from` had.
  entries_.erase(source);
  entries_[Key(to)] = moved;
  return true;
}

void ScriptedFiles::RemoveOnEnding(bool on) {
  log.push_back(on ? "watch endings" : "stop watching endings");
  endingRemovalOn = on;
}

// Does nothing once created_ is empty, so a repeated call is harmless. The error from before the
// cleanup still stands afterwards, for a caller that reports it later.
void ScriptedFiles::DoneWithCreated(bool remove) {
  if (created_.empty()) return;
  const Error error = error_;
  if (remove) {
    log.push_back("remove " + created_);
    entries_.erase(Key(created_));
  }
  created_.clear();
  error_ = error;
}

bool ScriptedFiles::Write(const std::string& path, const char* bytes, std::size_t size) {
  // Counts from 0 over all files, devices included: endingAtWrite 0 strikes the first write, 2 the
  // third, and -1 none.
  if (writes_++ == endingAtWrite) {
    // The console handler's thread removes the file; the system then ends the process, which
    // the test stands in for by looking at what is left.
    log.push_back("console event");
    // Without RemoveOnEnding(true), or after DoneWithCreated, the event removes nothing.
    if (endingRemovalOn && !created_.empty()) {
      removedOnEnding = created_;
      entries_.erase(Key(created_));
      created_.clear();
    }
    return Fail(Error::kNotFound);
  }
  if (cfxhost::windows_paths::IsReservedDeviceName(path)) return true;
  Entry* entry = FindMutable(path);
  if (entry == nullptr) return Fail(Error::kNotFound);
  // The part that fits is still written: with diskRoom 10 and 6 bytes in the file, a write of 8
  // adds 4 and then fails.
  if (diskRoom >= 0 && static_cast<long long>(entry->bytes.size() + size) > diskRoom) {
    entry->bytes.append(bytes, static_cast<std::size_t>(diskRoom) - entry->bytes.size());
    return Fail(Error::kDiskFull);
  }
  entry->bytes.append(bytes, size);
  return true;
}

}  // namespace cfxhost_test
