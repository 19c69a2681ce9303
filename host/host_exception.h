#pragma once

#include <string>

#include "cfx_host.h"

namespace standin {

// The stand-in server's exception. Raised by pointer to this derived type, as a server raises its
// own, so the tag's handler for CCFXException* is reached through the base; the host owns it for
// the request's life.
class HostException final : public CCFXException {
 public:
  enum class Kind {
    kRaised,     // ThrowException: the server's error for the page
    kInjected,   // a fault injected before a host operation took effect
    kViolation,  // the tag broke the interface's contract (a cell out of range, a null text)
  };

  HostException(Kind kind, std::string error, std::string diagnostics)
      : kind_(kind), error_(std::move(error)), diagnostics_(std::move(diagnostics)) {}

  Kind kind() const { return kind_; }
  const std::string& error() const { return error_; }
  const std::string& diagnostics() const { return diagnostics_; }

 private:
  Kind kind_;
  std::string error_;
  std::string diagnostics_;
};

}  // namespace standin
