// A tag library whose entry points each misbehave in one way, for cfxhost to report: built as a
// module and loaded by cfxhost with --entry, as a real tag would be.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "cfx_host.h"

extern "C" {

void ThrowInt(CCFXRequest*) { throw 42; }

void ThrowStdException(CCFXRequest*) { throw std::runtime_error("boom"); }

void Crash(CCFXRequest*) { std::raise(SIGSEGV); }

// Prints on standard output through both C and C++ streams, then leaves the query as it was.
void Print(CCFXRequest*) {
  std::printf("printf from the tag\n");
  std::cout << "cout from the tag" << std::endl;
}

void ReThrowNull(CCFXRequest* request) { request->ReThrowException(nullptr); }

// Breaks the contract and swallows the host's complaint.
void SwallowNullName(CCFXRequest* request) {
  try {
    request->GetAttribute(nullptr);
  } catch (CCFXException*) {
  }
}

void SetMultilineVariable(CCFXRequest* request) { request->SetVariable("two\nlines", "a\r\nb"); }

// Writes a byte that is not UTF-8 into the first cell.
void WriteNotUtf8(CCFXRequest* request) { request->GetQuery()->SetData(1, 1, "\xff"); }

}  // extern "C"
