// A tag library whose entry points each misbehave in one way, for cfxhost to report: built as a
// module and loaded by cfxhost with --entry, as a real tag would be.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "cfx_host.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// What the library does as it loads and as it unloads, named by CFXHOST_FIXTURE_AT_LOAD and
// CFXHOST_FIXTURE_AT_UNLOAD: "print" prints on standard output, unflushed; "crash" crashes;
// "exit" calls exit(0). Nothing when they are not set.
void Misbehave(const char* setting, const char* printed) {
  const char* what = std::getenv(setting);
  if (what == nullptr) return;
  const std::string action = what;
  if (action == "print") std::printf("%s", printed);
#if defined(_WIN32)
  if (action == "crash") RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
#else
  if (action == "crash") std::raise(SIGSEGV);
#endif
  if (action == "exit") std::exit(0);
}

struct LoadAndUnload {
  LoadAndUnload() { Misbehave("CFXHOST_FIXTURE_AT_LOAD", "printed while loading\n"); }
  ~LoadAndUnload() { Misbehave("CFXHOST_FIXTURE_AT_UNLOAD", "printed while unloading\n"); }
} loadAndUnload;

}  // namespace

extern "C" {

void ThrowInt(CCFXRequest*) { throw 42; }

// Ends the process as a tag calling exit does, without writing anything.
void Exit(CCFXRequest*) { std::exit(0); }

void PrintLate() { std::printf("printed at exit\n"); }

// Prints from a handler that runs as the library goes (at unload, or when the process exits),
// after the query has been written.
void PrintAtExit(CCFXRequest*) { std::atexit(PrintLate); }

void ThrowStdException(CCFXRequest*) { throw std::runtime_error("boom"); }

// A crash as the system reports it: a signal, or on Windows a structured exception.
#if defined(_WIN32)
void Crash(CCFXRequest*) { RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); }
#else
void Crash(CCFXRequest*) { std::raise(SIGSEGV); }
#endif

// Prints on standard output through both C and C++ streams, then leaves the query as it was.
void Print(CCFXRequest*) {
  std::printf("printf from the tag\n");
  std::cout << "cout from the tag" << std::endl;
}

// Prints through C's standard output and leaves it unflushed: only cfxhost's own flush before
// it puts standard output back keeps the text out of the query.
void PrintWithoutFlush(CCFXRequest*) { std::printf("printf, never flushed"); }

void ReThrowNull(CCFXRequest* request) { request->ReThrowException(nullptr); }

// Breaks the contract and swallows the host's complaint.
void SwallowNullName(CCFXRequest* request) {
  try {
    request->GetAttribute(nullptr);
  } catch (CCFXException*) {
  }
}

void SetMultilineVariable(CCFXRequest* request) { request->SetVariable("two\nlines", "a\r\nb"); }

// Writes a number's text that its column never held into the first cell.
void WriteNewNumber(CCFXRequest* request) { request->GetQuery()->SetData(1, 1, "7"); }

// Writes a byte that is not UTF-8 into the first cell.
void WriteNotUtf8(CCFXRequest* request) { request->GetQuery()->SetData(1, 1, "\xff"); }

}  // extern "C"
