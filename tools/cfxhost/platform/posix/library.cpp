#include <dlfcn.h>

#include "app/tag_library.h"
#include "errors/errors.h"

namespace cfxhost {

TagLibrary::TagLibrary(const std::string& path, const std::string& entryName) {
  // A bare file name means the file here, not a search of the library path.
  const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    throw BadUseOrInput(std::string("cannot load the library: ") + dlerror(), path);
  }
  void* symbol = dlsym(handle_, entryName.c_str());
  if (symbol == nullptr) {
    dlclose(handle_);
    throw BadUseOrInput("the library has no entry point " + entryName, path);
  }
  entry_ = reinterpret_cast<EntryPoint>(symbol);
}

TagLibrary::~TagLibrary() {
  if (!kept_) dlclose(handle_);
}

}  // namespace cfxhost
