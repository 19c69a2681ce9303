#pragma once

#include <string>
#include <vector>

namespace cfxhost {

// The first column name that repeats an earlier one ignoring ASCII case, or null. The server
// looks columns up ignoring case, so such a query could not be addressed.
const std::string* RepeatedColumnName(const std::vector<std::string>& columns);

}  // namespace cfxhost
