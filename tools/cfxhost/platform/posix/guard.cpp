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

#include "app/library_phase_reports.h"
#include "app/tag_call_guard.h"
#include "errors/errors.h"
#include "platform/posix/discarded_file.h"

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

volatile std::sig_atomic_t gPhase = static_cast<int>(LibraryPhase::kNone);

// Room for the handler when the tag has overflowed its own stack.
constexpr std::size_t kSignalStackSize = 1 << 16;

void Say(const char* text) {
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

void ReportCrash(int signal) {
  const int phase = gPhase;
  if (phase != static_cast<int>(LibraryPhase::kNone)) {
    for (const CrashSignal& crash : kCrashSignals) {
      if (crash.number != signal) continue;
      Say(kCrashedWhile[phase]);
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
  if (phase == static_cast<int>(LibraryPhase::kNone)) return;
  Say(kEndedWhile[phase]);
  _exit(kTagBrokeInterface);  // the query was never written
}

int gQueryStream = -1;
struct stat gQueryStreamStatus {};

}  // namespace

struct TagCallGuard::Saved {
  struct sigaction actions[kSignals] = {};
  stack_t stack = {};
  std::unique_ptr<char[]> signalStack = std::make_unique<char[]>(kSignalStackSize);
};

TagCallGuard::TagCallGuard() : saved_(std::make_unique<Saved>()) {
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

TagCallGuard::~TagCallGuard() {
  SetPhase(LibraryPhase::kNone);
  for (int i = 0; i < kSignals; ++i) {
    sigaction(kCrashSignals[i].number, &saved_->actions[i], nullptr);
  }
  sigaltstack(&saved_->stack, nullptr);
}

void TagCallGuard::SetPhase(LibraryPhase phase) { gPhase = static_cast<int>(phase); }

void SetStandardOutputAside() {
  std::fflush(stdout);
  // Above the standard three, and not inherited by anything the library starts.
  gQueryStream = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (gQueryStream >= 0 && fstat(gQueryStream, &gQueryStreamStatus) != 0) {
    close(gQueryStream);
    gQueryStream = -1;
  }
  if (fcntl(STDERR_FILENO, F_GETFD) < 0) {
    // Standard error is closed: point it, and standard output, at a file that nothing keeps.
    PointAtDiscardedFile(STDERR_FILENO);
  }
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool QueryStreamIsIntact() {
  if (gQueryStream < 0) return true;  // closed from the start: writing says so itself
  struct stat now {};
  return fstat(gQueryStream, &now) == 0 && now.st_dev == gQueryStreamStatus.st_dev &&
         now.st_ino == gQueryStreamStatus.st_ino;
}

bool WriteToQueryStream(const char* bytes, std::size_t size) {
  if (gQueryStream < 0) {
    errno = EBADF;  // standard output was closed when cfxhost started
    return false;
  }
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(gQueryStream, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace cfxhost
