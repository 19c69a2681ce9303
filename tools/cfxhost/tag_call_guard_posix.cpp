#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>

#include "tag_call_guard.h"

namespace cfxhost {

namespace {

struct CrashSignal {
  int number;
  const char* report;  // written as it stands from the handler, where little else is safe
};

constexpr CrashSignal kCrashSignals[] = {
    {SIGSEGV, "cfxhost: the tag crashed: SIGSEGV (invalid memory access)\n"},
    {SIGBUS, "cfxhost: the tag crashed: SIGBUS (bus error)\n"},
    {SIGFPE, "cfxhost: the tag crashed: SIGFPE (arithmetic error)\n"},
    {SIGILL, "cfxhost: the tag crashed: SIGILL (illegal instruction)\n"},
    {SIGABRT, "cfxhost: the tag crashed: SIGABRT (aborted)\n"},
    {SIGTRAP, "cfxhost: the tag crashed: SIGTRAP (trace trap)\n"},
    {SIGSYS, "cfxhost: the tag crashed: SIGSYS (bad system call)\n"},
};

// Room for the handler when the tag has overflowed its own stack.
constexpr std::size_t kSignalStackSize = 1 << 16;

void ReportCrash(int signal) {
  for (const CrashSignal& crash : kCrashSignals) {
    if (crash.number != signal) continue;
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, crash.report, std::strlen(crash.report));
  }
  // SA_RESETHAND has put back the default action, so the signal ends the process: at once when
  // raised, or on return when the faulting instruction runs again.
  raise(signal);
}

void FlushStandardOutput() {
  std::cout.flush();
  std::fflush(stdout);
}

}  // namespace

constexpr int kSignals = static_cast<int>(std::size(kCrashSignals));

struct TagCallGuard::Saved {
  int stdoutCopy = -1;
  struct sigaction actions[kSignals] = {};
  stack_t stack = {};
  std::unique_ptr<char[]> signalStack = std::make_unique<char[]>(kSignalStackSize);
};

TagCallGuard::TagCallGuard() : saved_(std::make_unique<Saved>()) {
  FlushStandardOutput();
  saved_->stdoutCopy = dup(STDOUT_FILENO);
  if (saved_->stdoutCopy >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);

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

TagCallGuard::~TagCallGuard() {
  for (int i = 0; i < kSignals; ++i)
    sigaction(kCrashSignals[i].number, &saved_->actions[i], nullptr);
  sigaltstack(&saved_->stack, nullptr);
  FlushStandardOutput();
  if (saved_->stdoutCopy >= 0) {
    dup2(saved_->stdoutCopy, STDOUT_FILENO);
    close(saved_->stdoutCopy);
  }
}

}  // namespace cfxhost
