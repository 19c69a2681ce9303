#pragma once

namespace cfxhost {

// cfxhost's exit statuses; a tag that crashes ends the process by its signal instead.
constexpr int kTagReturned = 0;        // the query was written
constexpr int kTagRaised = 1;          // the tag raised the server's error
constexpr int kBadUse = 2;             // bad use or bad input, found before the tag runs
constexpr int kCouldNotFinish = 3;     // out of memory, a failed write
constexpr int kTagBrokeInterface = 4;  // an escaped C++ exception, a contract violation

}  // namespace cfxhost
