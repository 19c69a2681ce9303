#include "file_io.h"

#include "input_error.h"

namespace cfxhost {

namespace {

// Names that mean standard output itself: with standard output set aside for the query, what
// they link to is standard error now, so they stand for the query's stream.
bool NamesStandardOutput(const std::string& path) {
  return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

}  // namespace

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
  } catch (const InputError& e) {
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

}  // namespace cfxhost
