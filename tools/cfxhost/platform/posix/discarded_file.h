#pragma once

#include <unistd.h>

#include <cstdio>

namespace cfxhost {

// Gives `descriptor` a file that nothing keeps (a temporary file, already unlinked), so that the
// number is taken and what is written to it goes nowhere. Where the system has no such file to
// give, the descriptor stays as it was.
inline void PointAtDiscardedFile(int descriptor) {
  std::FILE* discard = std::tmpfile();
  if (discard == nullptr) return;
  // Where the file took the number itself, the FILE stays open for the process's life.
  if (fileno(discard) == descriptor) return;
  dup2(fileno(discard), descriptor);
  std::fclose(discard);  // the descriptor keeps the file
}

}  // namespace cfxhost
