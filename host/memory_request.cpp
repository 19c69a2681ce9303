/*
 * Plays the server's side of one tag call: attributes are set up beforehand, the tag reads them
 * and the query, and the variables it sets and the exception it hands back are kept for
 * inspection. Errors leave as thrown exceptions obtained from the monitor, which also tells
 * whether an exception handed back is one of its own.
 */
#include "host/memory_request.h"

#include "host/ascii_case.h"

namespace standin {

void MemoryRequest::SetAttribute(const std::string& name, std::string value) {
  for (auto& [existing, text] : attributes_) {
    // The first spelling stays: setting "Sort" and then "SORT" leaves one entry, named "Sort",
    // with the later value.
    if (standin::EqualIgnoringCase(existing, name)) {
      text = std::move(value);
      return;
    }
  }
  attributes_.emplace_back(name, std::move(value));
}

const char* MemoryRequest::GetAttribute(const char* name) {
  const HostCall call(monitor_, HostOperation::kGetAttribute);
  if (name == nullptr) throw monitor_.Violation("GetAttribute given a null name");
  for (const auto& [existing, text] : attributes_) {
    if (standin::EqualIgnoringCase(existing, name)) return text.c_str();
  }
  return nullptr;
}

CCFXQuery* MemoryRequest::GetQuery() {
  const HostCall call(monitor_, HostOperation::kGetQuery);
  return query_;
}

void MemoryRequest::SetVariable(const char* name, const char* value) {
  const HostCall call(monitor_, HostOperation::kSetVariable);
  if (name == nullptr || value == nullptr) throw monitor_.Violation("SetVariable given null");
  // Appended even when the name was set before, so repeated writes all stay visible in order.
  variables_.emplace_back(name, value);
}

void MemoryRequest::ThrowException(const char* error, const char* diagnostics) {
  const HostCall call(monitor_, HostOperation::kThrowException);
  if (error == nullptr || diagnostics == nullptr) {
    throw monitor_.Violation("ThrowException given null");
  }
  throw monitor_.NewException(HostException::Kind::kRaised, error, diagnostics);
}

void MemoryRequest::ReThrowException(CCFXException* e) {
  const HostCall call(monitor_, HostOperation::kReThrowException);
  // Only an exception that the server raised may be handed back; null would read as success.
  if (!monitor_.Owns(e)) {
    throw monitor_.Violation(e == nullptr ? "ReThrowException given null"
                                          : "ReThrowException given an exception the server "
                                            "never raised");
  }
  // Recorded before the throw, and only for an accepted exception; a refused one leaves the
  // earlier record.
  rethrown_ = e;
  throw e;
}

}  // namespace standin
