/*
 * Chooses the message for a JSON value that stands where the query's shape has no room for it. The
 * place decides first; directly inside the query, the member being read decides instead, through
 * WrongMemberValue.
 */
#include "formats/json_query_parts.h"

namespace cfxhost {

namespace {

constexpr const char* kShapes =
    "a query is {\"COLUMNS\":[...],\"DATA\":[[...],...]} or "
    "{\"COLUMNS\":[...],\"DATA\":{\"NAME\":[...],...}}";

// The value of the query's member being read is of the wrong kind.
std::string WrongMemberValue(JsonMember member) {
  if (member == JsonMember::kColumns) return "COLUMNS is not an array of names";
  if (member == JsonMember::kData)
    return "DATA is neither an array of rows nor an object of columns";
  return "ROWCOUNT is not a count of rows";
}

}  // namespace

std::string MisplacedJson(JsonPlace place, JsonMember member, const char* what,
                          const std::string& lastMember) {
  switch (place) {
    case JsonPlace::kRow:
    case JsonPlace::kColumnValues:
      return std::string("a DATA cell is ") + what + ", not a text, number, boolean or null";
    case JsonPlace::kColumns:
      return std::string("a column name is ") + what;
    case JsonPlace::kQuery:
      return WrongMemberValue(member);
    case JsonPlace::kDataRows:
      return "a DATA row is not an array";
    case JsonPlace::kDataColumns:
      return "DATA member \"" + lastMember + "\" is " + what + ", not an array of values";
    // Outside the query there is no member to name, so the message shows both accepted shapes: a
    // file holding [1] gives "expected a query here, found an array; ..." and then the shapes.
    case JsonPlace::kTop:
    case JsonPlace::kDone:
      break;
  }
  return std::string("expected a query here, found ") + what + "; " + kShapes;
}

}  // namespace cfxhost
