#include "app/paths.h"

namespace cfxhost {

bool PathExists(const std::string& path, FileSystem& files) {
  const PathKind kind = files.Look(path, true);
  return kind != PathKind::kMissing && kind != PathKind::kUnknown;
}

bool SameFile(const std::string& a, const std::string& b, FileSystem& files) {
  const std::optional<FileIdentity> first = files.IdentityOf(a);
  const std::optional<FileIdentity> second = first ? files.IdentityOf(b) : std::nullopt;
  return first && second && *first == *second;
}

}  // namespace cfxhost
