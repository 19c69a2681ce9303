/*
 * Keeps every lower-cased name in a set and returns a pointer into the caller's vector at the
 * first clash.
 */
#include "formats/column_names.h"

#include <set>

#include "host/ascii_case.h"

namespace cfxhost {

const std::string* RepeatedColumnName(const std::vector<std::string>& columns) {
  std::set<std::string> seen;
  for (const std::string& name : columns) {
    if (!seen.insert(standin::LowerAscii(name)).second) return &name;
  }
  return nullptr;
}

}  // namespace cfxhost
