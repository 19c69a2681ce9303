// The tag's entry point: reads and checks the attributes, starts the sort, and turns every
// failure into exactly one raising operation on the server's request.

#include "cfx_host.h"
#include "sort/compare_text.h"
#include "sort/sort_key.h"
#include "sort/sort_rows.h"
#include "tag/tag_messages.h"

namespace tindral {
namespace {

// The column number that stands for none: GetIndexForString's answer for a name that is not one
// of the query's columns, and the second column while COLUMN2 is not given.
constexpr int kNoColumn = -1;

// An attribute counts as not given when the server returns null or the empty text.
bool IsGiven(const char* value) { return value != nullptr && value[0] != '\0'; }

// ASC (any letter case) or not given: ascending; DESC: descending; anything else raises
// `message`. The value is used as it is, without trimming.
SortDirection ReadDirection(const char* order, const char* message) {
  if (!IsGiven(order) || CompareTextNoCase(order, "ASC") == 0) return kAscending;
  if (CompareTextNoCase(order, "DESC") == 0) return kDescending;
  throw message;
}

}  // namespace
}  // namespace tindral

extern "C" void ProcessTagRequest(CCFXRequest* request) {
  using namespace tindral;  // the tag's own names, in this one function

  // Outside the guarded section: a server exception here goes straight back to the server.
  const char* column1 = request->GetAttribute("COLUMN1");
  const char* column2 = request->GetAttribute("COLUMN2");
  const char* order1 = request->GetAttribute("ORDER1");
  const char* order2 = request->GetAttribute("ORDER2");
  const char* error = request->GetAttribute("ERROR");
  const char* errorVariable = IsGiven(error) ? error : kDefaultErrorVariable;

  try {
    CCFXQuery* query = request->GetQuery();
    if (query == nullptr) throw kNoQuery;
    CCFXStringSet* columns = query->GetColumns();

    if (!IsGiven(column1)) throw kNoColumn1;
    const int firstColumn = columns->GetIndexForString(column1);
    if (firstColumn == kNoColumn) throw kColumn1NotInQuery;

    int secondColumn = kNoColumn;
    if (IsGiven(column2)) {
      secondColumn = columns->GetIndexForString(column2);
      if (secondColumn == kNoColumn) throw kColumn2NotInQuery;
    }

    // ORDER2 is checked even when there is no second key.
    const SortDirection firstDirection = ReadDirection(order1, kBadOrder1);
    const SortDirection secondDirection = ReadDirection(order2, kBadOrder2);

    // Every column moves with its row, not only the key columns.
    const int columnCount = columns->GetCount();
    SecondKey secondKey;
    if (secondColumn != kNoColumn) secondKey = SortKey{secondColumn, secondDirection};
    SortRows(query, {firstColumn, firstDirection}, secondKey, columnCount);
  } catch (CCFXException* e) {
    request->ReThrowException(e);
  } catch (const char* message) {
    request->SetVariable(errorVariable, message);
    request->ThrowException(kErrorText, message);
  } catch (...) {
    request->ThrowException(kErrorText, kUnexpectedError);
  }
}
