#pragma once

#include <csignal>
#include <iterator>

namespace cfxhost {

// The signals that end a process by default and that a user, a session or a limit sends: each
// must remove a temporary file before the process ends.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT,  SIGHUP,    SIGQUIT,
                                  SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF};
constexpr int kEndingSignalCount = static_cast<int>(std::size(kEndingSignals));

}  // namespace cfxhost
