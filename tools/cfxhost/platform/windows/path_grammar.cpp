#include "platform/windows/path_grammar.h"

namespace cfxhost {
namespace windows_paths {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The device name a path's last step spells, in capitals, without its extension, trailing
// colon or trailing blanks; empty when it spells none.
std::string DeviceName(const std::string& path) {
  std::string step = path;
  while (!step.empty() && step.back() == ':') step.pop_back();  // "nul:" is NUL
  const std::size_t separator = step.find_last_of("/\\:");
  std::string name = step.substr(separator == std::string::npos ? 0 : separator + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (name == "NUL" || name == "CON" || name == "PRN" || name == "AUX" || name == "CONIN$" ||
      name == "CONOUT$") {
    return name;
  }
  if (name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) &&
      name[3] >= '1' && name[3] <= '9') {
    return name;
  }
  return "";
}

bool InDeviceNamespace(const std::string& path) {
  return path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == '.' &&
         IsSeparator(path[3]);
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  if (separator == std::string::npos) {
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) + "." : ".";
  }
  if (separator == 0 || (separator == 2 && path[1] == ':')) return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

std::string Join(const std::string& folder, const std::string& name) {
  const char last = folder.empty() ? '\\' : folder.back();
  return IsSeparator(last) || last == ':' ? folder + name : folder + "\\" + name;
}

bool IsAbsolute(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) ||
         (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]));
}

bool IsReservedDeviceName(const std::string& path) {
  return InDeviceNamespace(path) || !DeviceName(path).empty();
}

bool IsNullDevice(const std::string& path) {
  if (InDeviceNamespace(path))
    return DeviceName(path) == "NUL" && path.find_first_of("/\\", 4) == std::string::npos;
  return DeviceName(path) == "NUL";
}

}  // namespace windows_paths
}  // namespace cfxhost
