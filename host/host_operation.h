#pragma once

namespace standin {

// Every operation of the host interface, for call counts and fault injection.
enum class HostOperation {
  kGetAttribute,
  kGetQuery,
  kSetVariable,
  kThrowException,
  kReThrowException,
  kGetRowCount,
  kGetColumns,
  kGetData,
  kSetData,
  kGetCount,
  kGetIndexForString,
};

inline constexpr int kHostOperationCount = 11;

// The operation's name as the interface spells it, such as "GetData".
const char* HostOperationName(HostOperation operation);

}  // namespace standin
