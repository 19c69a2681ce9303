#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/crash_watch.h"

namespace cfxhost {

namespace {

struct CrashCode {
  DWORD code;
  const char* report;
};

constexpr CrashCode kCrashCodes[] = {
    {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION (invalid memory access)"},
    {EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR (invalid memory access)"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT (misaligned access)"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED (bounds check)"},
    {EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW (stack overflow)"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO (arithmetic error)"},
    {EXCEPTION_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW (arithmetic error)"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO (arithmetic error)"},
    {EXCEPTION_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION (arithmetic error)"},
    {EXCEPTION_FLT_OVERFLOW, "EXCEPTION_FLT_OVERFLOW (arithmetic error)"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION (illegal instruction)"},
    {EXCEPTION_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION (privileged instruction)"},
    {EXCEPTION_BREAKPOINT, "EXCEPTION_BREAKPOINT (trace trap)"},
};

volatile LONG gPhase = 0;
// Set on the threads cfxhost starts itself; read by the filter on the crashing thread.
thread_local volatile LONG gOwnThread = 0;
WatchWords gWords = {};

// Room for the filter when the tag has overflowed its own stack.
constexpr ULONG kStackGuarantee = 1 << 16;

void Say(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
            nullptr);
}

// Called for a structured exception that nothing handled: inside the library's life, names it
// and ends the process with its code, as Windows reports a crash, without the system's crash
// dialogue or debugger; cfxhost's own are left to the system.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* pointers) {
  const LONG phase = gOwnThread != 0 ? 0 : gPhase;
  if (gWords.beforeEnding != nullptr) gWords.beforeEnding();
  if (phase == 0) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  char line[160];
  std::snprintf(line, sizeof line, "%sexception 0x%08lX\n", gWords.crashedWhile[phase],
                static_cast<unsigned long>(code));
  for (const CrashCode& crash : kCrashCodes) {
    if (crash.code == code)
      std::snprintf(line, sizeof line, "%s%s\n", gWords.crashedWhile[phase], crash.report);
  }
  Say(line);
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_CONTINUE_SEARCH;
}

// The C runtime's exit runs this before it ends the process: inside the library's life, that is
// the library ending the process. (ExitProcess itself is seen by cfxhost_end_watch.dll.)
void ReportExit() {
  const LONG phase = gPhase;
  if (phase == 0) return;
  if (gWords.beforeEnding != nullptr) gWords.beforeEnding();
  Say(gWords.endedWhile[phase]);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(gWords.endedStatus));
}

}  // namespace

struct CrashWatch::Saved {
  LPTOP_LEVEL_EXCEPTION_FILTER filter = nullptr;
  UINT errorMode = 0;
  ULONG stackGuarantee = 0;
};

CrashWatch::CrashWatch(const WatchWords& words) : saved_(std::make_unique<Saved>()) {
  gWords = words;
  static const bool exitWatched = std::atexit(ReportExit) == 0;
  (void)exitWatched;
  saved_->errorMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  saved_->stackGuarantee = kStackGuarantee;
  SetThreadStackGuarantee(&saved_->stackGuarantee);
  saved_->filter = SetUnhandledExceptionFilter(ReportCrash);
}

CrashWatch::~CrashWatch() {
  SetPhase(0);
  SetUnhandledExceptionFilter(saved_->filter);
  SetErrorMode(saved_->errorMode);
}

namespace {

constexpr wchar_t kEndWatchName[] = L"cfxhost_end_watch.dll";

// cfxhost_end_watch.dll's one function, from the DLL beside cfxhost.exe, loaded once; null
// where it is not there, so that cfxhost.exe copied alone still runs, without that watch.
using WatchProcessEnd = void (*)(const char* line, int status);
WatchProcessEnd EndWatch() {
  static const WatchProcessEnd watch = [] {
    std::vector<wchar_t> program(MAX_PATH);
    for (;;) {
      const DWORD length =
          GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
      if (length == 0) return WatchProcessEnd{nullptr};
      if (length < program.size()) break;
      program.resize(program.size() * 2);
    }
    std::wstring path = program.data();
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + kEndWatchName;
    // Loaded by its full path alone: a DLL of that name elsewhere on the search path is not it.
    const HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) return WatchProcessEnd{nullptr};
    return reinterpret_cast<WatchProcessEnd>(
        reinterpret_cast<void*>(GetProcAddress(library, "cfxhost_WatchProcessEnd")));
  }();
  return watch;
}

}  // namespace

void CrashWatch::SetPhase(int phase) {
  InterlockedExchange(&gPhase, phase);
  if (const WatchProcessEnd watch = EndWatch()) {
    watch(phase == 0 ? nullptr : gWords.endedWhile[phase], gWords.endedStatus);
  }
}

void CrashWatch::MarkOwnThread() { gOwnThread = 1; }

const char* CrashWatch::Unseen() {
  return EndWatch() != nullptr ? nullptr
                               : "a tag that calls ExitProcess ends the run without a word "
                                 "(cfxhost_end_watch.dll is not beside cfxhost.exe)";
}

}  // namespace cfxhost
