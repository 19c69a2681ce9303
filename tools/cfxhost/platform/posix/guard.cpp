#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "platform/crash_watch.h"

namespace cfxhost {

namespace {

struct CrashSignal {
  int number;
  const char* name;  // written as it stands from the handler, where little else is safe
};

constexpr CrashSignal kCrashSignals[] = {
    {SIGSEGV, "SIGSEGV (invalid memory access)\n"},
    {SIGBUS, "SIGBUS (bus error)\n"},
    {SIGFPE, "SIGFPE (arithmetic error)\n"},
    {SIGILL, "SIGILL (illegal instruction)\n"},
    {SIGABRT, "SIGABRT (aborted)\n"},
    {SIGTRAP, "SIGTRAP (trace trap)\n"},
    {SIGSYS, "SIGSYS (bad system call)\n"},
};
constexpr int kSignals = static_cast<int>(std::size(kCrashSignals));

volatile std::sig_atomic_t gPhase = 0;
// Set on the threads cfxhost starts itself; read by the handler on the crashing thread (the
// executable's own thread-local storage, which a handler may read).
thread_local volatile std::sig_atomic_t gOwnThread = 0;
WatchWords gWords = {};

// Room for the handler when the tag has overflowed its own stack.
constexpr std::size_t kSignalStackSize = 1 << 16;

void Say(const char* text) {
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

void ReportCrash(int signal) {
  if (gWords.beforeEnding != nullptr) gWords.beforeEnding();
  const int phase = gOwnThread != 0 ? 0 : gPhase;
  if (phase != 0) {
    for (const CrashSignal& crash : kCrashSignals) {
      if (crash.number != signal) continue;
      Say(gWords.crashedWhile[phase]);
      Say(crash.name);
    }
  }
  // SA_RESETHAND has put back the default action, so the signal ends the process: at once when
  // raised, or on return when the faulting instruction runs again.
  raise(signal);
}

// Registered once: exit runs it wherever it is called from.
void ReportExit() {
  const int phase = gPhase;
  if (phase == 0) return;
  if (gWords.beforeEnding != nullptr) gWords.beforeEnding();
  Say(gWords.endedWhile[phase]);
  _exit(gWords.endedStatus);
}

}  // namespace

struct CrashWatch::Saved {
  struct sigaction actions[kSignals] = {};
  stack_t stack = {};
  std::unique_ptr<char[]> signalStack = std::make_unique<char[]>(kSignalStackSize);
};

CrashWatch::CrashWatch(const WatchWords& words) : saved_(std::make_unique<Saved>()) {
  gWords = words;
  static const bool exitWatched = std::atexit(ReportExit) == 0;
  (void)exitWatched;
  stack_t stack{};
  stack.ss_sp = saved_->signalStack.get();
  stack.ss_size = kSignalStackSize;
  sigaltstack(&stack, &saved_->stack);
  struct sigaction action {};
  action.sa_handler = ReportCrash;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignals; ++i) {
    sigaction(kCrashSignals[i].number, &action, &saved_->actions[i]);
  }
}

CrashWatch::~CrashWatch() {
  SetPhase(0);
  for (int i = 0; i < kSignals; ++i) {
    sigaction(kCrashSignals[i].number, &saved_->actions[i], nullptr);
  }
  sigaltstack(&saved_->stack, nullptr);
}

void CrashWatch::SetPhase(int phase) { gPhase = phase; }

void CrashWatch::MarkOwnThread() { gOwnThread = 1; }

const char* CrashWatch::Unseen() { return nullptr; }

}  // namespace cfxhost
