/*
 * Names the exception being handled through the C++ ABI where the compiler offers it, then
 * rethrows it so that a std::exception adds its text and anything else gives its type alone.
 */
#include "app/caught_exception.h"

#include <cstdlib>
#include <exception>
#include <typeinfo>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

namespace cfxhost {

std::string DescribeCaughtException() {
  std::string type = "an exception of unknown type";
#if defined(__GNUC__)
  if (const std::type_info* info = abi::__cxa_current_exception_type()) {
    int status = 0;
    char* name = abi::__cxa_demangle(info->name(), nullptr, nullptr, &status);
    type = status == 0 && name != nullptr ? name : info->name();
    // The demangled name is malloc'd, and free accepts null.
    std::free(name);
  }
#endif
  try {
    throw;
  } catch (const std::exception& e) {
    return type + ": " + e.what();
  } catch (...) {
    return type;
  }
}

}  // namespace cfxhost
