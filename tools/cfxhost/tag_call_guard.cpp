/*
 * Swaps process-wide state for the guard's lifetime: descriptor 1 is pointed at standard error,
 * and handlers for the listed signals are installed, with the old values kept for the destructor.
 * A crash goes to ReportCrash, which writes a fixed line and raises the signal again. C++
 * exceptions pass through the guard; DescribeCaughtException puts them into words for a catch
 * block.
 */
#include "tag_call_guard.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <typeinfo>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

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

// Neither allocates nor uses stdio, as the crash may have interrupted either halfway.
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

TagCallGuard::TagCallGuard() : signalStack_(new char[kSignalStackSize]) {
  static_assert(std::size(kCrashSignals) == kSignals);
  // Text buffered so far belongs to the real standard output; flushed after the dup2 it would go
  // to standard error.
  FlushStandardOutput();
  savedStdout_ = dup(STDOUT_FILENO);
  if (savedStdout_ >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);

  stack_t stack{};
  stack.ss_sp = signalStack_.get();
  stack.ss_size = kSignalStackSize;
  sigaltstack(&stack, &previousStack_);
  struct sigaction action {};
  action.sa_handler = ReportCrash;
  // Without SA_ONSTACK the handler would run on the overflowed stack and could not report.
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignals; ++i) sigaction(kCrashSignals[i].number, &action, &previous_[i]);
}

TagCallGuard::~TagCallGuard() {
  for (int i = 0; i < kSignals; ++i) sigaction(kCrashSignals[i].number, &previous_[i], nullptr);
  sigaltstack(&previousStack_, nullptr);
  // Flushes the tag's leftover text while descriptor 1 still leads to standard error; later it
  // would mix with the query.
  FlushStandardOutput();
  if (savedStdout_ >= 0) {
    dup2(savedStdout_, STDOUT_FILENO);
    close(savedStdout_);
  }
}

// Call it only while an exception is being handled: the bare throw below otherwise ends in
// std::terminate.
std::string DescribeCaughtException() {
  std::string type = "an exception of unknown type";
#if defined(__GNUC__)
  if (const std::type_info* info = abi::__cxa_current_exception_type()) {
    int status = 0;
    char* name = abi::__cxa_demangle(info->name(), nullptr, nullptr, &status);
    // Demangling turns St13runtime_error into std::runtime_error; if it fails, the raw name is
    // used.
    type = status == 0 && name != nullptr ? name : info->name();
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
