/*
 * Creates a randomly named file beside a target, which then takes the target's place, is kept or
 * is removed. A non-null file_ marks a file still to be removed: TakePlaceOf and Keep reset it, so
 * the destructor's Remove then does nothing. Create must succeed before TakeRightsOf, which
 * dereferences file_.
 */
#include "app/temporary_file.h"

#include <random>

#include "platform/platform.h"

namespace cfxhost {

namespace {

constexpr char kPrefix[] = ".cfxhost-";
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameLetters = 8;
constexpr int kTries = 100;  // names taken by chance, before giving up

}  // namespace

TemporaryFile::TemporaryFile(FileSystem& files) : files_(files) { files_.RemoveOnEnding(true); }

TemporaryFile::~TemporaryFile() {
  Remove();
  files_.RemoveOnEnding(false);
}

bool TemporaryFile::Create(const std::string& target, bool replacing) {
  // The process id too: some C runtimes' random_device gives every process the same numbers.
  std::random_device seed;
  std::mt19937 random(seed() ^ static_cast<unsigned>(ProcessId()));
  const std::string folder = files_.FolderOf(target);
  for (int attempt = 0; attempt < kTries; ++attempt) {
    std::string name = kPrefix;
    // sizeof counts the array's ending NUL, so one is taken off: 37 - 1 gives indexes 0 to 35.
    for (int k = 0; k < kNameLetters; ++k) name += kLetters[random() % (sizeof kLetters - 1)];
    path_ = files_.Join(folder, name);
    file_ = files_.CreateNew(path_, replacing);
    if (file_ != nullptr) return true;
    // Only a name already taken leads to another draw; any other error ends the tries at once.
    if (!files_.ErrorIsExisting()) break;
  }
  path_.clear();
  return false;
}

std::string TemporaryFile::TakeRightsOf(const std::string& target) {
  switch (files_.CopyRights(target, *file_)) {
    case RightsOutcome::kKept:
      return "";
    case RightsOutcome::kCannotSet:
      return files_.ErrorText();
    case RightsOutcome::kCannotReadAcl:
      return "cannot read the file's access ACL: " + files_.ErrorText();
    case RightsOutcome::kCannotKeepAcl:
      break;
  }
  return "cannot keep the file's access ACL: " + files_.ErrorText();
}

bool TemporaryFile::TakePlaceOf(const std::string& target, bool exists) {
  // On failure file_ and path_ stay set, so Remove or the destructor still has the file to remove.
  if (!files_.ReplaceAtOnce(path_, target, exists)) return false;
  files_.DoneWithCreated(false);
  file_.reset();
  path_.clear();
  return true;
}

std::string TemporaryFile::Keep() {
  const std::string path = path_;
  files_.DoneWithCreated(false);
  file_.reset();
  path_.clear();
  return path;
}

void TemporaryFile::Remove() {
  // Also null after a failed Create or an earlier Remove, so a repeated call does nothing.
  if (file_ == nullptr) return;
  file_->Close();
  files_.DoneWithCreated(true);
  file_.reset();
  path_.clear();
}

}  // namespace cfxhost
