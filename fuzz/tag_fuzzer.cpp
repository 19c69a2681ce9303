// Turns bytes into a query (any bytes in texts but NUL, 0 to 200 rows, 1 to 5 columns) and the
// tag's attributes (good and bad names and orders, empty texts, absent ones), runs the tag on the
// stand-in host, and checks the outcome against a model of the attribute rules with their exact
// messages and against the literal partition sort.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cfx_host.h"
#include "fuzz/mismatch.h"
#include "host/ascii_case.h"
#include "host/call_monitor.h"
#include "host/memory_query.h"
#include "host/memory_request.h"
#include "testing/reference/reference_sort.h"

using tindral::kAscending;
using tindral::kDescending;
using tindral::SecondKey;
using tindral::SortKey;

namespace {

using Rows = std::vector<standin::MemoryQuery::Row>;

// The server's texts end at a NUL, so none holds one.
std::string WithoutNul(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

// A cell's text. Draws 2 and 3 both fall to the default, so random texts get twice the share of
// either other kind.
std::string Text(FuzzedDataProvider& data) {
  std::string text;
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:  // ties with case variants
      text = data.PickValueInArray({"", "a", "A", "b", "B", "ab", "AB", "_", "\xe9"});
      break;
    case 1:
      // Only 21 different numbers, so a query of many rows repeats them and the second key and the
      // order of ties come into play.
      text = std::to_string(data.ConsumeIntegralInRange<int>(0, 20));
      break;
    default:
      text = data.ConsumeRandomLengthString(16);
      break;
  }
  return WithoutNul(text);
}

// An attribute: absent, empty, or one of the values a page might pass.
std::optional<std::string> Attribute(FuzzedDataProvider& data,
                                     const std::vector<std::string>& candidates) {
  switch (data.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return std::nullopt;
    case 1:
      return std::string();
    case 2:
      return WithoutNul(data.ConsumeRandomLengthString(8));
    default:
      // Draws 3 to 5 end here. `candidates` must not be empty, or size() - 1 would wrap around.
      return candidates[data.ConsumeIntegralInRange<std::size_t>(0, candidates.size() - 1)];
  }
}

// To the model an empty attribute is the same as an absent one.
bool Given(const std::optional<std::string>& value) { return value && !value->empty(); }

// The column's number, counted from 1 as the host does, or -1 when no name matches.
int ColumnOf(const std::vector<std::string>& names, const std::string& name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (standin::EqualIgnoringCase(names[i], name)) return static_cast<int>(i) + 1;
  }
  return -1;
}

// +1, -1, or 0 for a value that is neither ASC nor DESC.
int Direction(const std::optional<std::string>& order) {
  // An absent or empty order means ascending. Nothing is trimmed, so " asc" gives 0.
  if (!Given(order) || standin::EqualIgnoringCase(*order, "ASC")) return 1;
  if (standin::EqualIgnoringCase(*order, "DESC")) return -1;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  // A kept input means the same query only while the draws below keep their order and ranges.
  const int columns = data.ConsumeIntegralInRange<int>(1, 5);
  const int rowCount = data.ConsumeIntegralInRange<int>(0, 200);
  // One value in ten leaves the request without a query.
  const bool hasQuery = data.ConsumeIntegralInRange<int>(0, 9) != 0;
  std::vector<std::string> names;
  for (int c = 1; c <= columns; ++c) names.push_back("Col" + std::to_string(c));
  // "Col9" and " COL1" match no column, and "cOL4" matches only when there are at least four, so
  // both outcomes of the lookup occur.
  const std::vector<std::string> columnValues = {"COL1", "col2", "Col3", "cOL4",
                                                 "col5", "Col9", " COL1"};
  const std::vector<std::string> orderValues = {"asc", "ASC", "Desc", "DESC", " asc", "up"};
  const auto column1 = Attribute(data, columnValues);
  const auto column2 = Attribute(data, columnValues);
  const auto order1 = Attribute(data, orderValues);
  const auto order2 = Attribute(data, orderValues);
  const auto error = Attribute(data, {"Problem", "page.error"});
  Rows rows(static_cast<std::size_t>(rowCount));
  for (auto& row : rows) {
    // Once the input's bytes run out, the provider returns the lowest value of each range, which
    // makes the remaining cells empty texts.
    for (int c = 0; c < columns; ++c) row.push_back(Text(data));
  }

  standin::CallMonitor monitor;
  standin::MemoryQuery query(monitor, names, rows);
  standin::MemoryRequest request(monitor, hasQuery ? &query : nullptr);
  // The names are spelled in mixed case on purpose, as attribute names match ignoring case.
  const std::pair<const char*, const std::optional<std::string>*> attributes[] = {
      {"COLUMN1", &column1},
      {"column2", &column2},
      {"Order1", &order1},
      {"ORDER2", &order2},
      {"ERROR", &error}};
  for (const auto& [name, value] : attributes) {
    // An empty value is still set; only an absent one is left out. The tag has to treat both
    // alike.
    if (*value) request.SetAttribute(name, **value);
  }
  const standin::HostException* raised = nullptr;
  try {
    ProcessTagRequest(&request);
  } catch (CCFXException* e) {
    // The monitor owns the exceptions the host creates, so this pointer stays valid after the
    // handler, for the checks below.
    raised = static_cast<const standin::HostException*>(e);
  }
  // Comes before the outcome is looked at, so that a breach counts even when the result is right.
  if (!monitor.violations().empty()) Mismatch("the tag broke the host's contract");

  // The model: the checks in their order, each with its exact message.
  const char* message = nullptr;
  // -1 stands for both a missing attribute and an unknown name; the chain below tells them apart
  // with Given.
  const int first = Given(column1) ? ColumnOf(names, *column1) : -1;
  const int second = Given(column2) ? ColumnOf(names, *column2) : -1;
  if (!hasQuery) {
    // The first check that fails decides the message: with COLUMN1 "Col9" and ORDER1 "up", the
    // column's message is expected, not the order's.
    message = "Required QUERY not found.";
  } else if (!Given(column1)) {
    message = "Required COLUMN1 attribute not found";
  } else if (first < 0) {
    message = "Column COLUMN1 not found in QUERY.";
  } else if (Given(column2) && second < 0) {
    message = "Column COLUMN2 not found in query.";
  } else if (Direction(order1) == 0) {
    message = "Possible values of ORDER1 are 'ASC' or 'DESC'.";
  } else if (Direction(order2) == 0) {
    // Expected even when COLUMN2 is absent: a bad ORDER2 is an error with or without a second key.
    message = "Possible values of ORDER2 are 'ASC' or 'DESC'.";
  }

  if (message != nullptr) {
    const std::string variable = Given(error) ? *error : "Tindral.Error";
    if (raised == nullptr || raised->kind() != standin::HostException::Kind::kRaised ||
        raised->error() != "Error occurred in CFX_TINDRAL tag" ||
        raised->diagnostics() != message) {
      Mismatch("the raised error is not the expected message");
    }
    // Exactly one variable may be set, named by ERROR or, when that is absent or empty, by the
    // default.
    if (request.variables().size() != 1 || request.variables()[0].first != variable ||
        request.variables()[0].second != message) {
      Mismatch("the error variable is not set to the message");
    }
    // All checks have to come before the first write, so a refused call leaves every cell as it
    // was.
    if (query.rows() != rows) Mismatch("a validation error changed the query");
    return 0;
  }
  if (raised != nullptr) Mismatch("a valid call raised");
  if (!request.variables().empty()) Mismatch("a valid call set a variable");
  standin::CallMonitor referenceMonitor;
  standin::MemoryQuery reference(referenceMonitor, names, rows, standin::TextLending::kStored);
  // The sign is 1 or -1 here, as a 0 has already led to a message and the return above.
  const auto direction = [](int sign) { return sign > 0 ? kAscending : kDescending; };
  // A negative `second` can now only mean that COLUMN2 was not given; an unknown name has returned
  // above.
  const SecondKey secondKey =
      second < 0 ? std::nullopt : SecondKey(SortKey{second, direction(Direction(order2))});
  tindral_test::ReferenceSortRows(&reference, {first, direction(Direction(order1))}, secondKey,
                                  columns);
  // Compares whole rows, so tied rows in another order fail too, unless they are identical.
  if (query.rows() != reference.rows()) Mismatch("the order differs from the literal sort");
  return 0;
}
