/*
 * Maps each host operation to the interface's spelling of its name, returned as a string literal
 * that callers may keep without freeing.
 */
#include "host/host_operation.h"

namespace standin {

const char* HostOperationName(HostOperation operation) {
  switch (operation) {
    case HostOperation::kGetAttribute:
      return "GetAttribute";
    case HostOperation::kGetQuery:
      return "GetQuery";
    case HostOperation::kSetVariable:
      return "SetVariable";
    case HostOperation::kThrowException:
      return "ThrowException";
    case HostOperation::kReThrowException:
      return "ReThrowException";
    case HostOperation::kGetRowCount:
      return "GetRowCount";
    case HostOperation::kGetColumns:
      return "GetColumns";
    case HostOperation::kGetData:
      return "GetData";
    case HostOperation::kSetData:
      return "SetData";
    case HostOperation::kGetCount:
      return "GetCount";
    case HostOperation::kGetIndexForString:
      return "GetIndexForString";
  }
  // Reached only by a value that no case lists; leaving out a default lets compilers warn when a
  // new operation lacks its name.
  return "?";
}

}  // namespace standin
