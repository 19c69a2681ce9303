#pragma once

#include <string>

// How Windows spells paths, as pure text with no call to the system: cfxhost's Windows file
// calls use it, and so does the tests' scripted file system, so that the rules are tested on
// the product's own grammar wherever the tests run.

namespace cfxhost {
namespace windows_paths {

// The folder a path names its file in: "." for a bare name, "C:." for a drive-relative one
// ("C:name"), the root for a file at a root ("C:\", "\").
std::string FolderOf(const std::string& path);
// `name` in `folder`, with a backslash between them unless the folder ends in a separator or a
// drive's colon.
std::string Join(const std::string& folder, const std::string& name);
// A path from a drive's root ("C:\x", "C:/x") or a UNC or device path ("\\server\share",
// "\\.\pipe\x"); "C:x", "\x" and "x" depend on the working folder or drive.
bool IsAbsolute(const std::string& path);

// Whether the path's last step is one of the names that mean a device in every folder (NUL,
// CON, PRN, AUX, COM1-9, LPT1-9, CONIN$, CONOUT$), in any letter case, with any extension or a
// trailing colon ("nul:", "NUL.csv"), or the path is in the \\.\ namespace. Windows releases
// differ on whether a name with an extension still means the device: cfxhost takes it so.
bool IsReservedDeviceName(const std::string& path);
// Whether the path is a spelling of the null device (NUL, in any of the forms above).
bool IsNullDevice(const std::string& path);

}  // namespace windows_paths
}  // namespace cfxhost
