/*
 * Returns the first name whose case-folded form came earlier, pointing into the caller's vector:
 * for ID, Name, id, the third.
 */
#include "column_names.h"

#include <set>

#include "text_match.h"

namespace cfxhost {

const std::string* RepeatedColumnName(const std::vector<std::string>& columns) {
  std::set<std::string> seen;
  for (const std::string& name : columns) {
    if (!seen.insert(standin::FoldAsciiCase(name)).second) return &name;
  }
  return nullptr;
}

}  // namespace cfxhost
