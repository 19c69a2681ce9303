#include "app/tag_call_guard.h"

#include "errors/errors.h"
#include "platform/files.h"

namespace cfxhost {

namespace {

// One text per LibraryPhase, none for kNone.
constexpr const char* kCrashedWhile[] = {
    nullptr, "cfxhost: the library crashed while loading: ", "cfxhost: the tag crashed: ",
    "cfxhost: the tag's code crashed while the output was written: ",
    "cfxhost: the library crashed while unloading: "};

constexpr const char* kEndedWhile[] = {
    nullptr, "cfxhost: the library ended the process while loading\n",
    "cfxhost: the tag ended the process\n",
    "cfxhost: the tag's code ended the process while the output was written\n",
    "cfxhost: the library ended the process while unloading\n"};

}  // namespace

// The query was never written when the library ends the process in one of its phases.
// A crash or an end while the output is written leaves no temporary file.
TagCallGuard::TagCallGuard()
    : watch_(WatchWords{kCrashedWhile, kEndedWhile, kTagBrokeInterface, RemoveCreatedFileNow}) {}

}  // namespace cfxhost
