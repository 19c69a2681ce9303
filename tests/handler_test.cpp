// How the entry point checks its attributes and reports each kind of failure.

#include <gtest/gtest.h>

#include <optional>

#include "tag/tag_messages.h"
#include "testing/tag_call/tag_call.h"

using tindral::kBadOrder1;
using tindral::kBadOrder2;
using tindral::kColumn1NotInQuery;
using tindral::kColumn2NotInQuery;
using tindral::kErrorText;
using tindral::kNoColumn1;
using tindral::kNoQuery;
using tindral::kUnexpectedError;

namespace tindral_test {
namespace {

using standin::HostException;
using standin::HostOperation;

// One faulty call and the report it must give: message is the expected diagnostics text and
// variable the name under which that same text must be set. With withQuery false, the call is
// built from the attributes alone.
struct ValidationCase {
  const char* name;
  bool withQuery;
  Attributes attributes;
  const char* message;
  const char* variable;
};

// Several rows hold two faults at once and expect the message of the earlier check, which pins the
// order: query, COLUMN1 given, COLUMN1 found, COLUMN2 found, ORDER1, ORDER2. For example, COLUMN2
// "NOPE" with ORDER1 "up" must report COLUMN2. Moving a check in the handler changes which message
// a page gets, and fails here.
const ValidationCase kValidationCases[] = {
    {"no query is checked before COLUMN1", false, {}, kNoQuery, "Tindral.Error"},
    {"no query with valid attributes", false, {{"COLUMN1", "K1"}}, kNoQuery, "Tindral.Error"},
    {"COLUMN1 not given", true, {{"ORDER1", "ASC"}}, kNoColumn1, "Tindral.Error"},
    {"COLUMN1 empty", true, {{"COLUMN1", ""}}, kNoColumn1, "Tindral.Error"},
    {"COLUMN1 missing before a bad COLUMN2",
     true,
     {{"COLUMN2", "NOPE"}},
     kNoColumn1,
     "Tindral.Error"},
    {"COLUMN1 not a column", true, {{"COLUMN1", "NOPE"}}, kColumn1NotInQuery, "Tindral.Error"},
    {"COLUMN1 name is not trimmed",
     true,
     {{"COLUMN1", "K1 "}},
     kColumn1NotInQuery,
     "Tindral.Error"},
    {"COLUMN1 checked before the orders",
     true,
     {{"COLUMN1", "NOPE"}, {"ORDER1", "up"}},
     kColumn1NotInQuery,
     "Tindral.Error"},
    {"COLUMN2 checked before the orders",
     true,
     {{"COLUMN1", "K1"}, {"COLUMN2", "NOPE"}, {"ORDER1", "up"}},
     kColumn2NotInQuery,
     "Tindral.Error"},
    {"ORDER1 ASCENDING",
     true,
     {{"COLUMN1", "K1"}, {"ORDER1", "ASCENDING"}},
     kBadOrder1,
     "Tindral.Error"},
    {"ORDER1 with a leading blank",
     true,
     {{"COLUMN1", "K1"}, {"ORDER1", " ASC"}},
     kBadOrder1,
     "Tindral.Error"},
    {"ORDER1 checked before ORDER2",
     true,
     {{"COLUMN1", "K1"}, {"ORDER1", "DES"}, {"ORDER2", "x"}},
     kBadOrder1,
     "Tindral.Error"},
    {"ORDER2 checked without COLUMN2",
     true,
     {{"COLUMN1", "K1"}, {"ORDER1", "desc"}, {"ORDER2", "Descending"}},
     kBadOrder2,
     "Tindral.Error"},
    {"ORDER2 checked with ORDER1 not given",
     true,
     {{"COLUMN1", "K1"}, {"ORDER2", "aSc "}},
     kBadOrder2,
     "Tindral.Error"},
    {"ERROR empty gives the default variable",
     true,
     {{"COLUMN1", "NOPE"}, {"ERROR", ""}},
     kColumn1NotInQuery,
     "Tindral.Error"},
    {"ERROR names the variable",
     true,
     {{"COLUMN1", "K1"}, {"COLUMN2", "NOPE"}, {"ERROR", "Request.sortProblem"}},
     kColumn2NotInQuery,
     "Request.sortProblem"},
    {"ERROR names the variable with no query", false, {{"ERROR", "myError"}}, kNoQuery, "myError"},
};

// GoogleTest finds this overload through the type's namespace, so it must stay in the same one as
// ValidationCase; a failure then shows the case's name instead of its raw bytes.
void PrintTo(const ValidationCase& c, std::ostream* os) { *os << c.name; }

class Validation : public testing::TestWithParam<ValidationCase> {};

TEST_P(Validation, SetsTheVariableThenRaisesTheMessageWithTheQueryUntouched) {
  const ValidationCase& c = GetParam();
  const auto keys = std::vector<std::vector<std::string>>{{"b"}, {"a"}, {"c"}};
  // The two kinds of call need different constructors, and emplace builds the chosen one in place,
  // so TagCall need not be copied or moved.
  std::optional<TagCall> maybeCall;
  if (c.withQuery) {
    maybeCall.emplace(KeyedColumns(1), KeyedRows(keys), c.attributes);
  } else {
    maybeCall.emplace(c.attributes);
  }
  TagCall& call = *maybeCall;
  const Rows before = call.query.rows();

  // These two checks are fatal because the lines below dereference Raised().
  ASSERT_NE(call.Run(&ProcessTagRequest), nullptr);
  ASSERT_NE(call.Raised(), nullptr);
  EXPECT_EQ(call.Raised()->kind(), HostException::Kind::kRaised);
  EXPECT_EQ(call.Raised()->error(), kErrorText);
  EXPECT_EQ(call.Raised()->diagnostics(), c.message);
  // Comparing the whole list shows that exactly one variable was set, with the same text as the
  // raised diagnostics.
  EXPECT_EQ(call.request.variables(),
            (std::vector<standin::MemoryRequest::Variable>{{c.variable, c.message}}));
  EXPECT_EQ(call.monitor.Calls(HostOperation::kThrowException), 1);
  // Validation must finish before any cell is read or written; this is stricter than finding the
  // rows unchanged, which a sort that moved rows and put them back would also pass.
  EXPECT_EQ(call.monitor.Calls(HostOperation::kGetData), 0);
  EXPECT_EQ(call.monitor.Calls(HostOperation::kSetData), 0);
  EXPECT_EQ(call.query.rows(), before);
}

// No name generator is given, so the tests are numbered by their position in the table, and a row
// inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Messages, Validation, testing::ValuesIn(kValidationCases));

// Fixed texts, exactly as pages see them.
TEST(Messages, AreTheFixedTexts) {
  // The texts are spelled out here because the validation cases compare against the constants
  // themselves and would still pass if a constant were reworded.
  EXPECT_STREQ(kNoQuery, "Required QUERY not found.");
  EXPECT_STREQ(kNoColumn1, "Required COLUMN1 attribute not found");  // no full stop
  EXPECT_STREQ(kColumn1NotInQuery, "Column COLUMN1 not found in QUERY.");
  EXPECT_STREQ(kColumn2NotInQuery, "Column COLUMN2 not found in query.");  // lower case
  EXPECT_STREQ(kBadOrder1, "Possible values of ORDER1 are 'ASC' or 'DESC'.");
  EXPECT_STREQ(kBadOrder2, "Possible values of ORDER2 are 'ASC' or 'DESC'.");
  EXPECT_STREQ(tindral::kDefaultErrorVariable, "Tindral.Error");
  EXPECT_STREQ(kErrorText, "Error occurred in CFX_TINDRAL tag");
  EXPECT_STREQ(kUnexpectedError, "Unexpected error occurred while processing tag.");
}

TEST(Handler, ReadsTheAttributesInOrderBeforeAnythingElse) {
  // A fault at each of the first five operations comes straight back, without ReThrowException:
  // the attributes are read outside the guarded section.
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    TagCall call(KeyedColumns(1), KeyedRows({{"b"}, {"a"}}), {{"COLUMN1", "K1"}});
    // The plan reads: raise at the k-th GetAttribute call, and, with the false, only there.
    call.SetFaultPlan({HostOperation::kGetAttribute, k, false});
    CCFXException* escaped = call.Run(&ProcessTagRequest);
    ASSERT_EQ(call.monitor.injected().size(), 1U);
    EXPECT_EQ(escaped, call.monitor.injected()[0]);
    // A total of k calls means that the k-th GetAttribute was also the k-th operation of any kind,
    // so no other host call came before it or followed the fault.
    EXPECT_EQ(call.monitor.TotalCalls(), k);
    EXPECT_EQ(call.monitor.Calls(HostOperation::kReThrowException), 0);
    EXPECT_TRUE(call.request.variables().empty());
  }
}

TEST(Handler, HandsAServerExceptionBackByIdentity) {
  // One operation for each kind of host call made between the attribute reads and the end of a
  // sort. SetData is reached only because the rows b, a, c are out of order.
  const HostOperation faults[] = {
      HostOperation::kGetQuery, HostOperation::kGetColumns,  HostOperation::kGetIndexForString,
      HostOperation::kGetCount, HostOperation::kGetRowCount, HostOperation::kGetData,
      HostOperation::kSetData};
  for (HostOperation op : faults) {
    SCOPED_TRACE(standin::HostOperationName(op));
    TagCall call(KeyedColumns(1), KeyedRows({{"b"}, {"a"}, {"c"}}), {{"COLUMN1", "K1"}});
    call.SetFaultPlan({op, 1, false});
    CCFXException* escaped = call.Run(&ProcessTagRequest);
    // This also proves that the operation was reached: one the handler does not call would inject
    // nothing, and the checks below would have no exception to compare.
    ASSERT_EQ(call.monitor.injected().size(), 1U);
    EXPECT_EQ(escaped, call.monitor.injected()[0]);
    EXPECT_EQ(call.request.rethrown(), escaped);
    EXPECT_EQ(call.monitor.Calls(HostOperation::kThrowException), 0);
    EXPECT_TRUE(call.request.variables().empty());
  }
}

TEST(Handler, WhatSetVariableRaisesLeavesAtOnce) {
  // The unknown column makes validation fail, which is what leads the handler to SetVariable.
  TagCall call(KeyedColumns(1), KeyedRows({{"b"}}), {{"COLUMN1", "NOPE"}});
  call.SetFaultPlan({HostOperation::kSetVariable, 1, false});
  CCFXException* escaped = call.Run(&ProcessTagRequest);
  ASSERT_EQ(call.monitor.injected().size(), 1U);
  EXPECT_EQ(escaped, call.monitor.injected()[0]);
  // No ThrowException call has been made when SetVariable raises, so the variable is set before
  // the error is raised. The zero count for ReThrowException below shows that a failure while
  // reporting is not sent through the server-exception route.
  EXPECT_EQ(call.monitor.Calls(HostOperation::kThrowException), 0);
  EXPECT_EQ(call.monitor.Calls(HostOperation::kReThrowException), 0);
}

TEST(Handler, WhatReThrowExceptionRaisesLeavesAtOnce) {
  TagCall call(KeyedColumns(1), KeyedRows({{"b"}, {"a"}}), {{"COLUMN1", "K1"}});
  // Every operation from the first GetData on raises, ReThrowException included: its own
  // exception leaves, and nothing turns it into another report.
  call.SetFaultPlan({std::nullopt, 11, true});
  CCFXException* escaped = call.Run(&ProcessTagRequest);
  // Two faults and no more: GetData raises, the handler passes that to ReThrowException, which
  // raises in turn. Since every later call would raise as well, a third entry would mean that the
  // handler went on calling the host.
  ASSERT_EQ(call.monitor.injected().size(), 2U);
  // Guards the count of 11: if the calls before the first GetData change, this text names another
  // operation or the test fails earlier.
  EXPECT_EQ(call.monitor.injected()[0]->diagnostics(), "raised by GetData call 11");
  // The second exception is the one that leaves, not the GetData one that the handler was handing
  // back.
  EXPECT_EQ(escaped, call.monitor.injected()[1]);
  EXPECT_EQ(call.monitor.Calls(HostOperation::kReThrowException), 1);
  EXPECT_EQ(call.monitor.Calls(HostOperation::kThrowException), 0);
  EXPECT_EQ(call.monitor.Calls(HostOperation::kSetVariable), 0);
}

}  // namespace
}  // namespace tindral_test
