#pragma once

#include <string>
#include <vector>

namespace cfxhost {

// A query as a file holds it: column names and rows of texts, one per column.
struct QueryTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

}  // namespace cfxhost
