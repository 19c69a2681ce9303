#pragma once

#include <string>

namespace cfxhost {

// What a `catch (...)` has caught, for a report: its type and, for a std::exception, its text.
// Call it only inside that catch.
std::string DescribeCaughtException();

}  // namespace cfxhost
