// On random queries full of ties, the result is ordered by the keys and holds the same whole rows.

#include <gtest/gtest.h>

#include <random>

#include "sort/compare_text.h"
#include "tag_call.h"

namespace tindral_test {
namespace {

// Short texts from a small alphabet with case variants, the empty text and bytes from 0x80 up,
// so that most keys tie with others.
std::string RandomKey(std::mt19937& random) {
  static const char* const kPieces[] = {"", "a", "A", "b", "B", "_", "9", "10", "\xe9", "\xc9"};
  std::uniform_int_distribution<int> length(0, 2);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::string key;
  for (int n = length(random); n > 0; --n) key += kPieces[piece(random)];
  return key;
}

struct Direction {
  const char* order;
  int sign;
};

TEST(SortProperty, ResultIsOrderedAndKeepsEveryRowWhole) {
  std::mt19937 random(20261222);
  const Direction directions[] = {{"", 1}, {"ASC", 1}, {"desc", -1}};
  for (int trial = 0; trial < 600; ++trial) {
    const bool twoKeys = trial % 2 == 1;
    const Direction first = directions[trial % 3];
    const Direction second = directions[(trial / 3) % 3];
    const int rowCount = std::uniform_int_distribution<int>(0, 60)(random);
    std::vector<std::vector<std::string>> keys;
    for (int r = 0; r < rowCount; ++r) keys.push_back({RandomKey(random), RandomKey(random)});

    Attributes attributes{{"COLUMN1", "K1"}, {"ORDER1", first.order}, {"ORDER2", second.order}};
    if (twoKeys) attributes.push_back({"COLUMN2", "K2"});
    TagCall call(KeyedColumns(2), KeyedRows(keys), attributes);
    const Rows before = call.query.rows();
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << rowCount << " rows");
    ASSERT_EQ(call.Run(&ProcessTagRequest), nullptr);

    const Rows& after = call.query.rows();
    FormerRows(call.query);  // fails the test on a torn row
    EXPECT_EQ(SortedCopy(after), SortedCopy(before));
    for (std::size_t r = 1; r < after.size(); ++r) {
      int order = first.sign * CompareTextNoCase(after[r - 1][1].c_str(), after[r][1].c_str());
      if (order == 0 && twoKeys) {
        order = second.sign * CompareTextNoCase(after[r - 1][2].c_str(), after[r][2].c_str());
      }
      ASSERT_LE(order, 0) << "rows " << r << " and " << r + 1 << " are out of order";
    }
  }
}

}  // namespace
}  // namespace tindral_test
