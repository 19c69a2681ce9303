/*
 * Reads standard input or one file whole through the given FileSystem and turns each kind of
 * failure into a BadUseOrInput, so the caller gets the bytes or an exception.
 */
#include "app/input_file.h"

#include "errors/errors.h"

namespace cfxhost {

std::string ReadInput(const std::string& path, FileSystem& files) {
  std::string bytes;
  if (path == "-") {
    if (!files.ReadStandardInput(bytes)) {
      throw BadUseOrInput("cannot read standard input: " + files.ErrorText());
    }
    return bytes;
  }
  switch (files.ReadWhole(path, bytes)) {
    case ReadOutcome::kRead:
      return bytes;
    case ReadOutcome::kIsFolder:
      throw BadUseOrInput("is a folder, not a file to read", path);
    case ReadOutcome::kCannotOpen:
      throw BadUseOrInput("cannot open: " + files.ErrorText(), path);
    // Falls to the throw after the switch.
    case ReadOutcome::kCannotRead:
      break;
  }
  throw BadUseOrInput("cannot read the file: " + files.ErrorText(), path);
}

}  // namespace cfxhost
