#include "app/file_io.h"

#include "app/tag_call_guard.h"
#include "errors/errors.h"
#include "platform/platform.h"

namespace cfxhost {

namespace {

// Writes everything `produce` gives through `write`; false, with the system's reason in `why`,
// when a write fails.
template <class Write>
bool WriteProduced(const Producer& produce, std::string& why, Write write) {
  ByteSink sink([&](const char* bytes, std::size_t size) {
    if (write(bytes, size)) return true;
    why = LastErrorText();
    return false;
  });
  produce(sink);
  return sink.Finish();
}

bool WriteProduced(WriteHandle& file, const Producer& produce, std::string& why) {
  return WriteProduced(produce, why, [&](const char* bytes, std::size_t size) {
    return file.WriteAll(bytes, size);
  });
}

// Writes the output over the file at `target` itself: for a file the user may write in a folder
// where they may not create or rename files. Not atomic: a failure part way leaves it cut.
void WriteInPlace(const std::string& target, const Producer& produce, const std::string& path) {
  WriteHandle file = OpenToWrite(target, true);
  if (!file.valid()) throw CannotFinish("cannot write: " + LastErrorText(), path);
  std::string why;
  if (WriteProduced(file, produce, why) && !file.Sync()) why = LastErrorText();
  if (!file.Close() && why.empty()) why = LastErrorText();
  if (!why.empty()) throw CannotFinish("cannot write: " + why, path);
}

// Names that mean standard output itself: with standard output set aside for the query, what
// they link to is standard error now, so they stand for the query's stream.
bool NamesStandardOutput(const std::string& path) {
  return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

}  // namespace

// The same on every system: only Close is each system's own.
WriteHandle& WriteHandle::operator=(WriteHandle&& other) noexcept {
  if (this != &other) {
    Close();
    native_ = other.native_;
    other.native_ = kNone;
  }
  return *this;
}

OutputTarget::OutputTarget(std::string path)
    : path_(NamesStandardOutput(path) ? std::string("-") : std::move(path)) {
  std::string target;
  Resolve(target);
}

bool OutputTarget::Replaces(const std::string& other) const {
  std::string target;
  return Resolve(target) == Kind::kRegularFile && SameFile(target, other);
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
    case Kind::kWriteThrough:
      WriteThrough(target, produce);
      return;
  }
}

void OutputTarget::WriteToStandardOutput(const Producer& produce) const {
  std::string why;
  if (!WriteProduced(produce, why, WriteToQueryStream)) {
    throw CannotFinish("cannot write to standard output: " + why);
  }
}

void OutputTarget::WriteThrough(const std::string& target, const Producer& produce) const {
  WriteHandle file = OpenToWrite(target, false);
  if (!file.valid()) throw CannotFinish("cannot open for writing: " + LastErrorText(), path_);
  std::string why;
  WriteProduced(file, produce, why);
  if (!file.Close() && why.empty()) why = LastErrorText();
  if (!why.empty()) throw CannotFinish("cannot write: " + why, path_);
}

// The whole output goes to a temporary file beside the target, synced, then takes the target's
// place at once, so that a failure at any point leaves the target as it was. Where the user may
// write the file but not make or rename one in its folder, it is written in place instead.
void OutputTarget::Replace(const std::string& target, bool exists, const Producer& produce) const {
  const auto inPlaceInstead = [&] { return exists && LastErrorIsRefusal() && MayWrite(target); };
  TemporaryFile temporary;
  if (!temporary.Create(target, exists)) {
    if (inPlaceInstead()) return WriteInPlace(target, produce, path_);
    throw CannotFinish("cannot write: " + LastErrorText(), path_);
  }
  std::string why = exists ? temporary.TakeRightsOf(target) : "";
  if (why.empty() && WriteProduced(temporary.file(), produce, why) && !temporary.file().Sync()) {
    why = LastErrorText();
  }
  if (!temporary.file().Close() && why.empty()) why = LastErrorText();
  if (why.empty()) {
    if (temporary.TakePlaceOf(target, exists)) return;
    // A sticky folder lets no one replace another user's file.
    if (inPlaceInstead()) {
      temporary.Remove();
      return WriteInPlace(target, produce, path_);
    }
    why = LastErrorText();
  }
  throw CannotFinish("cannot write: " + why, path_);
}

}  // namespace cfxhost
