#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/library_phase_reports.h"
#include "app/tag_call_guard.h"
#include "errors/errors.h"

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

volatile LONG gPhase = static_cast<LONG>(LibraryPhase::kNone);
HANDLE gQueryStream = INVALID_HANDLE_VALUE;
DWORD gQueryStreamType = FILE_TYPE_UNKNOWN;
BY_HANDLE_FILE_INFORMATION gQueryStreamFile{};
bool gQueryStreamIdentified = false;  // a write-only handle may not say which file it is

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
  const LONG phase = gPhase;
  if (phase == static_cast<LONG>(LibraryPhase::kNone)) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  char line[160];
  std::snprintf(line, sizeof line, "%sexception 0x%08lX\n", kCrashedWhile[phase],
                static_cast<unsigned long>(code));
  for (const CrashCode& crash : kCrashCodes) {
    if (crash.code == code)
      std::snprintf(line, sizeof line, "%s%s\n", kCrashedWhile[phase], crash.report);
  }
  Say(line);
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_CONTINUE_SEARCH;
}

// ExitProcess, whoever calls it, tells the program's own TLS callbacks that the process
// detaches: inside the library's life, that is the tag ending the process. (Wine calls no such
// callback as a process ends, so under Wine only the C runtime's exit, below, is seen.)
void NTAPI WatchExit(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_PROCESS_DETACH) return;
  const LONG phase = gPhase;
  if (phase == static_cast<LONG>(LibraryPhase::kNone)) return;
  Say(kEndedWhile[phase]);
  TerminateProcess(GetCurrentProcess(), kTagBrokeInterface);  // the query was never written
}

// The same for the C runtime's exit, which runs this before it ends the process.
void ReportExit() { WatchExit(nullptr, DLL_PROCESS_DETACH, nullptr); }

}  // namespace

}  // namespace cfxhost

// The callback goes in the TLS directory's list, which the C runtime's own .CRT$XLA and .CRT$XLZ
// bound.
#if defined(_MSC_VER)
#pragma comment(linker, "/INCLUDE:_tls_used")
#pragma comment(linker, "/INCLUDE:cfxhost_exit_watch")
#pragma const_seg(".CRT$XLB")
extern "C" const PIMAGE_TLS_CALLBACK cfxhost_exit_watch = cfxhost::WatchExit;
#pragma const_seg()
#else
extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK cfxhost_exit_watch =
    cfxhost::WatchExit;
#endif

namespace cfxhost {

struct TagCallGuard::Saved {
  LPTOP_LEVEL_EXCEPTION_FILTER filter = nullptr;
  UINT errorMode = 0;
  ULONG stackGuarantee = 0;
};

TagCallGuard::TagCallGuard() : saved_(std::make_unique<Saved>()) {
  static const bool exitWatched = std::atexit(ReportExit) == 0;
  (void)exitWatched;
  saved_->errorMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  saved_->stackGuarantee = kStackGuarantee;
  SetThreadStackGuarantee(&saved_->stackGuarantee);
  saved_->filter = SetUnhandledExceptionFilter(ReportCrash);
}

TagCallGuard::~TagCallGuard() {
  SetPhase(LibraryPhase::kNone);
  SetUnhandledExceptionFilter(saved_->filter);
  SetErrorMode(saved_->errorMode);
}

void TagCallGuard::SetPhase(LibraryPhase phase) {
  InterlockedExchange(&gPhase, static_cast<LONG>(phase));
}

void SetStandardOutputAside() {
  std::cout.flush();
  std::fflush(stdout);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &gQueryStream, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    if (gQueryStream != INVALID_HANDLE_VALUE) {
      gQueryStreamType = GetFileType(gQueryStream);
      gQueryStreamIdentified = gQueryStreamType == FILE_TYPE_DISK &&
                               GetFileInformationByHandle(gQueryStream, &gQueryStreamFile) != 0;
    }
  }
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE || _fileno(stderr) < 0) {
    // Standard error is closed: point it, and standard output, at a file that nothing keeps.
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) != 0 && GetTempFileNameW(folder, L"cfx", 0, name) != 0) {
      error =
          CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (error != INVALID_HANDLE_VALUE) {
        SetStdHandle(STD_ERROR_HANDLE, error);
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(error), _O_BINARY);
        if (descriptor >= 0 && descriptor != 2) _dup2(descriptor, 2);
      }
    }
  }
  // The process's C runtime (msvcrt.dll) and any DLL's own, which takes the standard handle as
  // it loads: both now write to standard error.
  _dup2(2, 1);
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
}

// A handle the library closed answers nothing; one it closed and whose value a new handle of its
// own took is another file. Only a disk file whose handle said which file it is has an identity
// to compare; a pipe or console still answers as one of its kind.
bool QueryStreamIsIntact() {
  if (gQueryStream == INVALID_HANDLE_VALUE) return true;  // closed from the start
  SetLastError(NO_ERROR);  // an unknown type is an error only when the call says so
  const DWORD type = GetFileType(gQueryStream);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return false;
  if (type != gQueryStreamType) return false;
  if (!gQueryStreamIdentified) return true;
  BY_HANDLE_FILE_INFORMATION now{};
  return GetFileInformationByHandle(gQueryStream, &now) &&
         now.dwVolumeSerialNumber == gQueryStreamFile.dwVolumeSerialNumber &&
         now.nFileIndexHigh == gQueryStreamFile.nFileIndexHigh &&
         now.nFileIndexLow == gQueryStreamFile.nFileIndexLow;
}

bool WriteToQueryStream(const char* bytes, std::size_t size) {
  if (gQueryStream == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);  // standard output was closed when cfxhost started
    return false;
  }
  std::size_t written = 0;
  while (written < size) {
    const DWORD chunk = static_cast<DWORD>(size - written < (1u << 30) ? size - written : 1u << 30);
    DWORD n = 0;
    if (!WriteFile(gQueryStream, bytes + written, chunk, &n, nullptr)) return false;
    written += n;
  }
  return true;
}

}  // namespace cfxhost
