#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cfx_host.h"
#include "host/call_monitor.h"
#include "host/memory_query.h"

namespace standin {

// One tag invocation on the stand-in server: attributes, an optional query, page variables, and
// errors raised as HostException.
class MemoryRequest final : public CCFXRequest {
 public:
  using Variable = std::pair<std::string, std::string>;

  // `query` may be null (no QUERY attribute); it is not owned. Any query will do, so that a
  // wrapping one can watch the tag's calls.
  MemoryRequest(CallMonitor& monitor, CCFXQuery* query) : monitor_(monitor), query_(query) {}

  // Sets an attribute, replacing one whose name matches ignoring ASCII case.
  void SetAttribute(const std::string& name, std::string value);

  const char* GetAttribute(const char* name) override;
  CCFXQuery* GetQuery() override;
  void SetVariable(const char* name, const char* value) override;
  void ThrowException(const char* error, const char* diagnostics) override;
  void ReThrowException(CCFXException* e) override;

  // Page variables in the order they were set.
  const std::vector<Variable>& variables() const { return variables_; }
  // The exception handed to ReThrowException, or null.
  const CCFXException* rethrown() const { return rethrown_; }

 private:
  CallMonitor& monitor_;
  CCFXQuery* query_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::vector<Variable> variables_;
  const CCFXException* rethrown_ = nullptr;
};

}  // namespace standin
