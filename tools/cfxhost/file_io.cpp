#include "file_io.h"

#include "input_error.h"

namespace cfxhost {

OutputTarget::OutputTarget(std::string path) : path_(std::move(path)) {
  std::string target;
  Resolve(target);
}

void OutputTarget::Write(const std::string& bytes) const {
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
      WriteToStandardOutput(bytes);
      return;
    case Kind::kNewFile:
      Replace(target, false, bytes);
      return;
    case Kind::kRegularFile:
      Replace(target, true, bytes);
      return;
    case Kind::kWriteThrough:
      WriteThrough(target, bytes);
      return;
  }
}

}  // namespace cfxhost
