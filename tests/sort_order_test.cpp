// The order that pages see, ties included, for one and two keys in every direction.

#include <gtest/gtest.h>

#include "testing/tag_call/tag_call.h"

namespace tindral_test {
namespace {

struct OrderCase {
  const char* name;
  std::vector<std::vector<std::string>> keys;  // the key texts of rows 1, 2, ...
  Attributes attributes;
  const char* expected;  // former row numbers, top to bottom
};

const OrderCase kOrderCases[] = {
    {"b a b a ascending", {{"b"}, {"a"}, {"b"}, {"a"}}, {{"COLUMN1", "K1"}}, "2,4,3,1"},
    {"b a b a descending",
     {{"b"}, {"a"}, {"b"}, {"a"}},
     {{"COLUMN1", "K1"}, {"ORDER1", "DESC"}},
     "3,1,4,2"},
    {"x X x ascending", {{"x"}, {"X"}, {"x"}}, {{"COLUMN1", "K1"}}, "3,2,1"},
    {"x X x descending", {{"x"}, {"X"}, {"x"}}, {{"COLUMN1", "K1"}, {"ORDER1", "desc"}}, "3,2,1"},
    {"digits, underscore, letters and the empty text ascending",
     {{"10"}, {"9"}, {"Apple"}, {"apple"}, {"_z"}, {""}},
     {{"COLUMN1", "K1"}, {"ORDER1", "asc"}},
     "6,1,2,5,3,4"},
    {"digits, underscore, letters and the empty text descending",
     {{"10"}, {"9"}, {"Apple"}, {"apple"}, {"_z"}, {""}},
     {{"COLUMN1", "K1"}, {"ORDER1", "Desc"}},
     "3,4,5,2,1,6"},
    {"b a B c descending",
     {{"b"}, {"a"}, {"B"}, {"c"}},
     {{"COLUMN1", "K1"}, {"ORDER1", "desc"}},
     "4,3,1,2"},
    {"bytes from 0x80 up sort after ASCII, unfolded",
     {{"\xe9t\xe9"}, {"zeta"}, {"\x80"}, {"Alpha"}, {"\xc3\xa9"}, {"\xc3\x89"}},
     {{"COLUMN1", "K1"}},
     "4,2,3,6,5,1"},
    {"two keys ascending",
     {{"b", "x"}, {"b", "z"}, {"a", "z"}},
     {{"COLUMN1", "K1"}, {"COLUMN2", "K2"}},
     "3,1,2"},
    {"two keys, first descending; the second compares as text",
     {{"B", "2"}, {"a", "9"}, {"b", "10"}, {"A", "1"}},
     {{"COLUMN1", "K1"}, {"ORDER1", "DESC"}, {"COLUMN2", "K2"}, {"ORDER2", "ASC"}},
     "3,1,4,2"},
    {"two keys, second descending",
     {{"a", "1"}, {"B", "1"}, {"A", "3"}, {"b", "2"}, {"a", "2"}},
     {{"COLUMN1", "K1"}, {"COLUMN2", "K2"}, {"ORDER2", "desc"}},
     "3,5,1,4,2"},
    {"column names match ignoring case", {{"b"}, {"a"}}, {{"COLUMN1", "k1"}}, "2,1"},
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class SortOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(SortOrder, GivesThePartitionOrderRowForRow) {
  const OrderCase& c = GetParam();
  TagCall call(KeyedColumns(c.keys.front().size()), KeyedRows(c.keys), c.attributes);
  ASSERT_EQ(call.Run(&ProcessTagRequest), nullptr) << call.Raised()->diagnostics();
  EXPECT_EQ(FormerRows(call.query), c.expected);
  EXPECT_TRUE(call.request.variables().empty());
  EXPECT_TRUE(call.monitor.violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Examples, SortOrder, testing::ValuesIn(kOrderCases),
                         [](const testing::TestParamInfo<OrderCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// Keys with many ties and case variants, so that the order among tied rows shows; K2 orders
// the rows otherwise, so that a sort by it would show.
std::vector<std::vector<std::string>> TiedKeys() {
  const char* texts[] = {"b", "A", "a", "", "B", "c", "a", "C", "b", "", "A", "b", "c", "B"};
  std::vector<std::vector<std::string>> keys;
  int n = 0;
  for (const char* t : texts) keys.push_back({t, std::to_string(99 - n++)});
  return keys;
}

// A second key that decides nothing sorts as the first key alone, and reads no cell again: the
// same column named twice, or an empty COLUMN2, which counts as not given.
TEST(SortOrder, ASecondKeyThatDecidesNothingEqualsTheFirstKeyAlone) {
  for (const char* order1 : {"ASC", "DESC"}) {
    TagCall single(KeyedColumns(2), KeyedRows(TiedKeys()), {{"COLUMN1", "K1"}, {"ORDER1", order1}});
    ASSERT_EQ(single.Run(&ProcessTagRequest), nullptr);
    for (const char* column2 : {"k1", ""}) {
      for (const char* order2 : {"ASC", "DESC", ""}) {
        SCOPED_TRACE(testing::Message()
                     << "ORDER1=" << order1 << " COLUMN2=" << column2 << " ORDER2=" << order2);
        TagCall twice(
            KeyedColumns(2), KeyedRows(TiedKeys()),
            {{"COLUMN1", "K1"}, {"ORDER1", order1}, {"COLUMN2", column2}, {"ORDER2", order2}});
        ASSERT_EQ(twice.Run(&ProcessTagRequest), nullptr);
        EXPECT_EQ(FormerRows(twice.query), FormerRows(single.query));
        EXPECT_EQ(twice.monitor.Calls(standin::HostOperation::kGetData),
                  single.monitor.Calls(standin::HostOperation::kGetData));
      }
    }
  }
}

struct TrafficCase {
  const char* name;
  std::vector<std::vector<std::string>> keys;
  long long reads;   // GetData calls
  long long writes;  // SetData calls
};

// Columns ID, K1 and PAYLOAD: each key cell is read once; a row that moves has its two other
// cells read once and all three written once.
const TrafficCase kTrafficCases[] = {
    {"no rows", {}, 0, 0},
    {"one row", {{"a"}}, 0, 0},
    {"two rows in order", {{"a"}, {"B"}}, 2, 0},
    {"two rows out of order", {{"b"}, {"A"}}, 2 + 4, 6},
    {"two rows tied", {{"a"}, {"A"}}, 2 + 4, 6},
    {"three rows in a cycle", {{"b"}, {"c"}, {"a"}}, 3 + 6, 9},
    {"three rows in order, long texts", {{"alphabet-1"}, {"ALPHABET-2"}, {"alphabet-3"}}, 3, 0},
};

TEST(SortOrder, CellTrafficOfTinyQueries) {
  for (const TrafficCase& c : kTrafficCases) {
    SCOPED_TRACE(c.name);
    TagCall call(KeyedColumns(1), KeyedRows(c.keys), {{"COLUMN1", "K1"}});
    ASSERT_EQ(call.Run(&ProcessTagRequest), nullptr);
    EXPECT_EQ(call.monitor.Calls(standin::HostOperation::kGetData), c.reads);
    EXPECT_EQ(call.monitor.Calls(standin::HostOperation::kSetData), c.writes);
  }
}

// Columns ID, K1, K2 and PAYLOAD: the second key's cell is read only for rows whose first key
// ties with another row's.
TEST(SortOrder, SecondKeyIsReadOnlyForTiedFirstKeys) {
  const std::vector<std::vector<std::string>> keys = {
      {"b", "2"}, {"a", "1"}, {"B", "1"}, {"c", "1"}, {"A", "0"}};
  TagCall call(KeyedColumns(2), KeyedRows(keys), {{"COLUMN1", "K1"}, {"COLUMN2", "K2"}});
  ASSERT_EQ(call.Run(&ProcessTagRequest), nullptr);
  EXPECT_EQ(FormerRows(call.query), "5,2,3,1,4");
  // Five first-key cells, four second-key cells (rows 1, 2, 3 and 5 tie), and the cells not yet
  // read of the rows that move: 5 and 1 (ID and PAYLOAD), 4 (ID, K2 and PAYLOAD).
  EXPECT_EQ(call.monitor.Calls(standin::HostOperation::kGetData), 5 + 4 + 2 + 2 + 3);
  EXPECT_EQ(call.monitor.Calls(standin::HostOperation::kSetData), 3 * 4);
}

}  // namespace
}  // namespace tindral_test
