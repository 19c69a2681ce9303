#pragma once

// What the guard of each system says when the library crashes or ends the process, one text
// per LibraryPhase (none for kNone). Plain constant texts: a signal handler or an exception
// filter writes them as they stand, where little else is safe.

namespace cfxhost {

inline constexpr const char* kCrashedWhile[] = {
    nullptr, "cfxhost: the library crashed while loading: ", "cfxhost: the tag crashed: ",
    "cfxhost: the library crashed while unloading: "};

inline constexpr const char* kEndedWhile[] = {
    nullptr, "cfxhost: the library ended the process while loading\n",
    "cfxhost: the tag ended the process\n",
    "cfxhost: the library ended the process while unloading\n"};

}  // namespace cfxhost
