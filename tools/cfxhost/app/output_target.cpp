// The rules of -o, in three parts:
//   1. writing what a producer gives through a file, checking that the file holds only that
//      (WriteProduced);
//   2. what the path names, walked link by link (Resolve), and what may be written there;
//   3. the ways of writing: to standard output, through a device or pipe, in place, and whole
//      through a temporary file that takes the target's place (Replace).

#include "app/output_target.h"

#include "app/paths.h"
#include "app/temporary_file.h"
#include "errors/errors.h"

namespace cfxhost {

namespace {

constexpr int kMaxLinks = 40;  // as Linux allows in one path

// Writes everything `produce` gives through `write`; false, with the system's reason in `why`,
// when a write fails.
template <class Write>
bool WriteProduced(const Producer& produce, FileSystem& files, std::string& why, Write write) {
  ByteSink sink([&](const char* bytes, std::size_t size) {
    if (write(bytes, size)) return true;
    why = files.ErrorText();
    return false;
  });
  produce(sink);
  return sink.Finish();
}

bool WriteProduced(WritableFile& file, const Producer& produce, FileSystem& files,
                   std::string& why) {
  const bool written = WriteProduced(produce, files, why, [&](const char* bytes, std::size_t size) {
    return file.WriteAll(bytes, size);
  });
  // Between its opening and its move above the standard three, the file held a standard
  // descriptor's number for a moment: a thread the tag left that wrote to that number then
  // put its own bytes into it.
  if (written && !file.HoldsOnlyWhatWasWritten()) {
    throw InterfaceBroken(
        "the tag broke the interface: its code wrote into the output file as cfxhost wrote it "
        "(it closed a standard descriptor, which the file took for a moment)");
  }
  return written;
}

}  // namespace

OutputTarget::OutputTarget(std::string path, FileSystem& files)
    : path_(std::move(path)), files_(files) {
  std::string target;
  standardOutput_ = Resolve(target) == Kind::kStandardOutput;
}

bool OutputTarget::Replaces(const std::string& other) const {
  std::string target;
  const Kind kind = Resolve(target);
  return (kind == Kind::kRegularFile || kind == Kind::kInPlace) && SameFile(target, other, files_);
}

// The path's links are walked once, step by step: a step that is one of the system's names for
// standard output (which, with standard output set aside, leads to standard error now) means
// the query's stream. Otherwise what the path itself names through its links decides before a
// link's text: /dev/fd/N naming a pipe (as a shell's >(...) gives) links to "pipe:[N]", which is
// no file name.
OutputTarget::Kind OutputTarget::Resolve(std::string& target) const {
  if (path_ == "-") return Kind::kStandardOutput;
  const bool leadsToOther = files_.Look(path_, true) == PathKind::kOther;
  target = path_;
  PathKind kind = PathKind::kMissing;
  std::string linkProblem;
  for (int links = 0;; ++links) {
    if (files_.NamesStandardOutput(target)) return Kind::kStandardOutput;
    kind = files_.Look(target, false);
    if (kind != PathKind::kLink) break;
    if (links == kMaxLinks) {
      linkProblem = "too many levels of symbolic links";
      break;
    }
    const std::optional<std::string> next = files_.LinkTarget(target);
    if (!next) {
      linkProblem = "cannot follow the link: " + files_.ErrorText();
      break;
    }
    target = files_.IsAbsolute(*next) ? *next : files_.Join(files_.FolderOf(target), *next);
  }
  if (leadsToOther) {
    target = path_;
    return Kind::kWriteThrough;
  }
  if (!linkProblem.empty()) throw BadUseOrInput(linkProblem, path_);
  const std::string folder = files_.FolderOf(target);
  switch (kind) {
    case PathKind::kUnknown:
      throw BadUseOrInput("cannot write there: " + files_.ErrorText(), path_);
    case PathKind::kFolder:
      throw BadUseOrInput("is a folder, not a file to write", path_);
    case PathKind::kOther:
      return Kind::kWriteThrough;
    case PathKind::kMissing:
      // A new file, or the missing target of a dangling link: its folder must be there, and
      // take new files.
      if (files_.Look(folder, true) != PathKind::kFolder) {
        throw BadUseOrInput("cannot write there: no folder " + folder, path_);
      }
      if (!files_.MayCreateIn(folder)) {
        throw BadUseOrInput("cannot create a file in " + folder + ": " + files_.ErrorText(), path_);
      }
      return Kind::kNewFile;
    case PathKind::kFile:
    case PathKind::kLink:  // a link's problem was thrown above
      break;
  }
  // Neither replaced nor written in place, whatever the rights say.
  const FileTraits traits = files_.TraitsOf(target);
  if (traits.immutable) {
    throw BadUseOrInput("cannot write the file: it is immutable (chattr +i)", path_);
  }
  if (traits.appendOnly) {
    throw BadUseOrInput("cannot write the file: it is append-only (chattr +a)", path_);
  }
  // A mount cannot be renamed over: such a file is written in place, if at all.
  if (traits.mountRoot) {
    if (!files_.MayWrite(target)) {
      throw BadUseOrInput("cannot write the file: " + files_.ErrorText(), path_);
    }
    return Kind::kInPlace;
  }
  // A file is replaced through its folder, or else written in place: with neither allowed (a
  // read-only file in a read-only folder, a read-only file system) it is unusable.
  if (!files_.MayWrite(target)) {
    const std::string why = files_.ErrorText();
    if (!files_.MayCreateIn(folder)) throw BadUseOrInput("cannot write the file: " + why, path_);
  }
  return Kind::kRegularFile;
}

void OutputTarget::Write(const Producer& produce) const {
  std::string target;
  Kind kind = Kind::kStandardOutput;
  try {
    kind = Resolve(target);
  } catch (const BadUseOrInput& e) {
    // The target changed while the tag ran.
    throw CannotFinish(std::string("cannot write: ") + e.what(), path_);
  }
  switch (kind) {
    case Kind::kStandardOutput:
      WriteToStandardOutput(produce);
      return;
    case Kind::kNewFile:
      Replace(target, false, produce);
      return;
    case Kind::kRegularFile:
      Replace(target, true, produce);
      return;
    case Kind::kInPlace:
      WriteInPlace(target, produce);
      return;
    case Kind::kWriteThrough:
      WriteThrough(target, produce);
      return;
  }
}

void OutputTarget::WriteToStandardOutput(const Producer& produce) const {
  std::string why;
  const bool written = WriteProduced(
      produce, files_, why,
      [&](const char* bytes, std::size_t size) { return files_.WriteToQueryStream(bytes, size); });
  if (!written) throw CannotFinish("cannot write to standard output: " + why);
}

void OutputTarget::WriteThrough(const std::string& target, const Producer& produce) const {
  WritableFilePtr file = files_.OpenToWrite(target, false);
  if (file == nullptr) {
    throw CannotFinish("cannot open for writing: " + files_.ErrorText(), path_);
  }
  std::string why;
  WriteProduced(*file, produce, files_, why);
  if (!file->Close() && why.empty()) why = files_.ErrorText();
  if (!why.empty()) throw CannotFinish("cannot write: " + why, path_);
}

// Writes the output over the file at `target` itself, synced: for a file the user may write in
// a folder where they may not create or rename files. Not atomic: a failure part way leaves it
// cut.
void OutputTarget::WriteInPlace(const std::string& target, const Producer& produce) const {
  WritableFilePtr file = files_.OpenToWrite(target, true);
  if (file == nullptr) throw CannotFinish("cannot write: " + files_.ErrorText(), path_);
  std::string why;
  if (WriteProduced(*file, produce, files_, why) && !file->Sync()) why = files_.ErrorText();
  if (!file->Close() && why.empty()) why = files_.ErrorText();
  if (!why.empty()) throw CannotFinish("cannot write: " + why, path_);
}

// The whole output goes to a temporary file beside the target, synced, then takes the target's
// place at once, so that a failure at any point leaves the target as it was. Where the user may
// write the file but not make or rename one in its folder, it is written in place instead.
void OutputTarget::Replace(const std::string& target, bool exists, const Producer& produce) const {
  // Asked after a refusal, whose reason stays the one to report when the answer is no.
  std::string refusal;
  const auto inPlaceInstead = [&] {
    refusal = files_.ErrorText();
    return exists && (files_.ErrorIsRefusal() || files_.ErrorIsBusy()) && files_.MayWrite(target);
  };
  TemporaryFile temporary(files_);
  if (!temporary.Create(target, exists)) {
    if (inPlaceInstead()) return WriteInPlace(target, produce);
    throw CannotFinish("cannot write: " + refusal, path_);
  }
  std::string why = exists ? temporary.TakeRightsOf(target) : "";
  if (why.empty() && WriteProduced(temporary.file(), produce, files_, why) &&
      !temporary.file().Sync()) {
    why = files_.ErrorText();
  }
  if (!temporary.file().Close() && why.empty()) why = files_.ErrorText();
  if (why.empty()) {
    if (temporary.TakePlaceOf(target, exists)) return;
    // The old file is gone already: the replacement is the query's only copy. It goes into
    // the empty place, or, failing that, stays where it is, and the user is told where.
    if (files_.ErrorLeftOnlyTheReplacement()) {
      const std::string partWay = files_.ErrorText();
      if (temporary.TakePlaceOf(target, false)) return;
      throw CannotFinish("cannot write: " + partWay + "; the file is gone, and the query is in " +
                             temporary.Keep(),
                         path_);
    }
    // A sticky folder lets no one replace another user's file, and a mount that the traits did
    // not show cannot be renamed over.
    if (inPlaceInstead()) {
      temporary.Remove();
      return WriteInPlace(target, produce);
    }
    why = refusal;
  }
  throw CannotFinish("cannot write: " + why, path_);
}

}  // namespace cfxhost
