#include "formats/column_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using cfxhost::ColumnKinds;
using cfxhost::kJsonBoolean;
using cfxhost::kJsonNull;
using cfxhost::kJsonNumber;
using cfxhost::kJsonText;

using Cells = std::vector<std::pair<std::string, unsigned char>>;

ColumnKinds Record(const Cells& cells) {
  return ColumnKinds::Of(
      cells.size(), [&](std::size_t i) { return std::string_view(cells[i].first); },
      [&](std::size_t i) { return cells[i].second; });
}

// Texts on both sides of the 8 bytes kept packed: 8 bytes, 9 bytes, and texts that share those
// bytes, so that a packing or a comparison that stops short shows.
TEST(ColumnKinds, EachTextKeepsTheKindsItWasHeldWith) {
  const Cells cells = {{"12345678", kJsonNumber},
                       {"123456789", kJsonNumber},
                       {"1234567", kJsonText},
                       {"123456780", kJsonText},
                       {"true", kJsonBoolean},
                       {"", kJsonNull},
                       {"", kJsonText},
                       {"2.5", kJsonNumber},
                       {"2.5", kJsonNumber},
                       {"1e300000000000", kJsonNumber},
                       {"1e300000000000", kJsonText}};
  // Every order of the same cells gives the same record: kinds are added up, never overwritten.
  const Cells reversed(cells.rbegin(), cells.rend());
  for (const Cells* order : {&cells, &reversed}) {
    const ColumnKinds kinds = Record(*order);
    EXPECT_EQ(kinds.KindsOf("12345678"), kJsonNumber);
    EXPECT_EQ(kinds.KindsOf("123456789"), kJsonNumber);
    EXPECT_EQ(kinds.KindsOf("2.5"), kJsonNumber);
    EXPECT_EQ(kinds.KindsOf("true"), kJsonBoolean);
    EXPECT_EQ(kinds.KindsOf(""), kJsonNull | kJsonText);
    EXPECT_EQ(kinds.KindsOf("1e300000000000"), kJsonNumber | kJsonText);
    // Held as a text alone, or never held in the column: no kind of its own.
    for (const char* plain : {"1234567", "123456780", "1234567890", "1234", "tru", "false"}) {
      EXPECT_EQ(kinds.KindsOf(plain), 0) << plain;
    }
  }
}

// A column of one kind keeps no kinds beside its texts, and one of many texts deals them into
// many buckets: each must still be found, and a text beside them not.
TEST(ColumnKinds, LargeColumnsOfOneKindAndOfSeveral) {
  for (const bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "numbers and booleans" : "numbers alone");
    Cells cells;
    for (int n = 0; n < 20000; ++n) cells.push_back({std::to_string(n * 7), kJsonNumber});
    cells.push_back({"1234567890123", kJsonNumber});  // a long one among them
    if (mixed) cells.push_back({"true", kJsonBoolean});
    const ColumnKinds kinds = Record(cells);
    for (int n = 0; n < 20000; ++n) {
      ASSERT_EQ(kinds.KindsOf(std::to_string(n * 7)), kJsonNumber) << n * 7;
      if (n % 7 != 0) {
        ASSERT_EQ(kinds.KindsOf(std::to_string(n)), 0) << n;  // not a multiple: never held
      }
    }
    EXPECT_EQ(kinds.KindsOf("1234567890123"), kJsonNumber);
    EXPECT_EQ(kinds.KindsOf("true"), mixed ? kJsonBoolean : 0);
    EXPECT_EQ(kinds.KindsOf("140001"), 0);
  }
}

TEST(ColumnKinds, AColumnOfTextsAloneKeepsNothing) {
  EXPECT_TRUE(Record({{"1", kJsonText}, {"a long text of its own", kJsonText}}).empty());
  EXPECT_TRUE(Record({}).empty());
  EXPECT_FALSE(Record({{"1", kJsonText}, {"1", kJsonNumber}}).empty());
}

}  // namespace
