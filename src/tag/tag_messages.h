#pragma once

namespace tindral {

// The fixed texts that pages see. Validation failures are raised as one of these pointers.

constexpr const char kErrorText[] = "Error occurred in CFX_TINDRAL tag";
constexpr const char kUnexpectedError[] = "Unexpected error occurred while processing tag.";
constexpr const char kDefaultErrorVariable[] = "Tindral.Error";

constexpr const char kNoQuery[] = "Required QUERY not found.";
constexpr const char kNoColumn1[] = "Required COLUMN1 attribute not found";
constexpr const char kColumn1NotInQuery[] = "Column COLUMN1 not found in QUERY.";
constexpr const char kColumn2NotInQuery[] = "Column COLUMN2 not found in query.";
constexpr const char kBadOrder1[] = "Possible values of ORDER1 are 'ASC' or 'DESC'.";
constexpr const char kBadOrder2[] = "Possible values of ORDER2 are 'ASC' or 'DESC'.";

}  // namespace tindral
