#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>

#include "tag_call_guard.h"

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

// Room for the filter when the tag has overflowed its own stack.
constexpr ULONG kStackGuarantee = 1 << 16;

// Called for a structured exception that nothing handled: names it, then ends the process with
// its code, as Windows reports a crash, without the system's crash dialogue or debugger.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  char line[128];
  int length = std::snprintf(line, sizeof line, "cfxhost: the tag crashed: exception 0x%08lX\n",
                             static_cast<unsigned long>(code));
  for (const CrashCode& crash : kCrashCodes) {
    if (crash.code == code) {
      length = std::snprintf(line, sizeof line, "cfxhost: the tag crashed: %s\n", crash.report);
    }
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_CONTINUE_SEARCH;
}

void FlushStandardOutput() {
  std::cout.flush();
  std::fflush(stdout);
}

}  // namespace

struct TagCallGuard::Saved {
  int stdoutCopy = -1;
  HANDLE stdoutHandle = INVALID_HANDLE_VALUE;
  LPTOP_LEVEL_EXCEPTION_FILTER filter = nullptr;
  UINT errorMode = 0;
  ULONG stackGuarantee = 0;
};

TagCallGuard::TagCallGuard() : saved_(std::make_unique<Saved>()) {
  FlushStandardOutput();
  // The tag's C runtime is the process's (msvcrt.dll): moving its descriptor 1 moves printf and
  // std::cout alike; the standard handle is moved too, for a tag that writes to it directly.
  saved_->stdoutCopy = _dup(1);
  if (saved_->stdoutCopy >= 0) _dup2(2, 1);
  saved_->stdoutHandle = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));

  saved_->errorMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  saved_->stackGuarantee = kStackGuarantee;
  SetThreadStackGuarantee(&saved_->stackGuarantee);
  saved_->filter = SetUnhandledExceptionFilter(ReportCrash);
}

TagCallGuard::~TagCallGuard() {
  SetUnhandledExceptionFilter(saved_->filter);
  SetErrorMode(saved_->errorMode);
  FlushStandardOutput();
  SetStdHandle(STD_OUTPUT_HANDLE, saved_->stdoutHandle);
  if (saved_->stdoutCopy >= 0) {
    _dup2(saved_->stdoutCopy, 1);
    _close(saved_->stdoutCopy);
  }
}

}  // namespace cfxhost
