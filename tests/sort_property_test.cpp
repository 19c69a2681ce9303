// On random and adversarial queries full of ties, the result is ordered by the keys, holds the
// same whole rows, and is row for row the one that the literal partition sort leaves, within
// the promised server traffic.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "host/ascii_case.h"
#include "testing/key_patterns/key_patterns.h"
#include "testing/reference/reference_sort.h"
#include "testing/tag_call/tag_call.h"

using tindral::kAscending;
using tindral::kDescending;
using tindral::SecondKey;
using tindral::SortDirection;
using tindral::SortKey;
using tindral_test::ReferenceCompare;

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
  SortDirection sign;
};

TEST(SortProperty, ResultIsOrderedAndKeepsEveryRowWhole) {
  std::mt19937 random(20261222);
  const Direction directions[] = {{"", kAscending}, {"ASC", kAscending}, {"desc", kDescending}};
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
    ExpectNoTornRows(call.query);
    EXPECT_EQ(SortedCopy(after), SortedCopy(before));
    for (std::size_t r = 1; r < after.size(); ++r) {
      int order = first.sign * ReferenceCompare(after[r - 1][1].c_str(), after[r][1].c_str());
      if (order == 0 && twoKeys) {
        order = second.sign * ReferenceCompare(after[r - 1][2].c_str(), after[r][2].c_str());
      }
      ASSERT_LE(order, 0) << "rows " << r << " and " << r + 1 << " are out of order";
    }
  }
}

// The attributes and the reference sort's keys for one configuration of keys and directions.
struct KeyChoice {
  bool twoKeys;
  Direction first;
  Direction second;

  Attributes TagAttributes() const {
    Attributes attributes{{"COLUMN1", "K1"}, {"ORDER1", first.order}, {"ORDER2", second.order}};
    if (twoKeys) attributes.push_back({"COLUMN2", "K2"});
    return attributes;
  }
};

// The server traffic that the tag's sort makes, by its parts.
struct ExpectedTraffic {
  long long firstKeyReads = 0;   // every first-key cell, once (none below two rows)
  long long secondKeyReads = 0;  // the second-key cells of rows whose first key ties
  long long movedRowReads = 0;   // the cells of each moved row that ranking did not read
  long long writes = 0;          // every cell of each moved row, once

  long long reads() const { return firstKeyReads + secondKeyReads + movedRowReads; }
};

// Runs the tag and the literal sort on the same rows (columns ID, K1, K2, PAYLOAD) and expects
// the same final query. Checks the tag's traffic exactly: every key cell that ranking needs read
// once (a second-key cell only when its first key ties with another row's), every other cell of
// a moved row read once and never a key cell again, every cell of a moved row written once, and
// a row that stays where it was not touched.
void ExpectTheReferenceOrder(const std::vector<std::vector<std::string>>& keys,
                             const KeyChoice& choice) {
  TagCall tag(KeyedColumns(2), KeyedRows(keys), choice.TagAttributes());
  ASSERT_EQ(tag.Run(&ProcessTagRequest), nullptr);

  standin::CallMonitor monitor;
  standin::MemoryQuery reference(monitor, KeyedColumns(2), KeyedRows(keys),
                                 standin::TextLending::kStored);
  const SecondKey second =
      choice.twoKeys ? SecondKey(SortKey{3, choice.second.sign}) : std::nullopt;
  tindral_test::ReferenceSortRows(&reference, {2, choice.first.sign}, second, 4);
  ASSERT_EQ(FormerRows(tag.query), FormerRows(reference));
  ASSERT_EQ(tag.query.rows(), reference.rows());

  const std::size_t rows = keys.size();
  std::map<std::string, int> firstKeyCount;
  for (const auto& key : keys) ++firstKeyCount[standin::LowerAscii(key[0])];
  const auto tied = [&](std::size_t r) {
    return choice.twoKeys && firstKeyCount[standin::LowerAscii(keys[r][0])] > 1;
  };
  constexpr long long kColumns = 4;  // ID, K1, K2, PAYLOAD
  ExpectedTraffic traffic;
  if (rows >= 2) {
    for (std::size_t r = 0; r < rows; ++r) {
      ++traffic.firstKeyReads;
      traffic.secondKeyReads += tied(r) ? 1 : 0;
    }
    const std::vector<standin::MemoryQuery::Row> after = tag.query.rows();
    for (std::size_t p = 0; p < rows; ++p) {
      const std::size_t former = std::stoul(after[p][0]) - 1;
      if (former == p) continue;
      traffic.movedRowReads += kColumns - 1 - (tied(former) ? 1 : 0);
      traffic.writes += kColumns;
    }
  }
  ASSERT_EQ(tag.monitor.Calls(standin::HostOperation::kGetData), traffic.reads());
  ASSERT_EQ(tag.monitor.Calls(standin::HostOperation::kSetData), traffic.writes);
}

const KeyChoice kKeyChoices[] = {
    {false, {"", kAscending}, {"", kAscending}},
    {false, {"DESC", kDescending}, {"", kAscending}},
    {true, {"asc", kAscending}, {"ASC", kAscending}},
    {true, {"asc", kAscending}, {"desc", kDescending}},
    {true, {"DESC", kDescending}, {"", kAscending}},
    {true, {"Desc", kDescending}, {"DESC", kDescending}},
};

TEST(SortProperty, RandomTiedQueriesGiveTheLiteralOrder) {
  std::mt19937 random(4242);
  for (int trial = 0; trial < 2400; ++trial) {
    const int maxRows = trial % 100 == 0 ? 2000 : (trial % 10 == 0 ? 300 : 40);
    int rowCount = std::uniform_int_distribution<int>(0, maxRows)(random);
    // A few queries of thousands of rows, by one key and by two; two rows in three have second
    // keys past eight bytes.
    const bool large = trial % 400 == 0;
    if (large) rowCount = 4096 + trial / 400;
    std::vector<std::vector<std::string>> keys;
    for (int r = 0; r < rowCount; ++r) {
      std::string firstKey = RandomKey(random);
      std::string secondKey = RandomKey(random);
      if (large && r % 3 != 0) secondKey = "a longer key " + secondKey;
      keys.push_back({std::move(firstKey), std::move(secondKey)});
    }
    const KeyChoice& choice = kKeyChoices[static_cast<std::size_t>(trial) % std::size(kKeyChoices)];
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << rowCount << " rows");
    ExpectTheReferenceOrder(keys, choice);
    if (HasFatalFailure()) return;
  }
}

// Keys of 7, 8 and 9 bytes and more that share their first 7 or 8 bytes in case variants: the
// packed prefix holds 8 bytes, so these are the texts whose order rests on what follows it. Some
// queries are long enough for the first key's radix sort through scratch memory.
TEST(SortProperty, KeysAroundEightBytesGiveTheLiteralOrder) {
  static const char* const kEndings[] = {"", "h", "H", "hi", "Hi", "hI", "i", "\xe9", "h\xe9"};
  std::mt19937 random(808);
  const auto key = [&] {
    std::string text = "abcdefg";  // 7 bytes, each in a random case
    for (char& c : text) {
      if ((random() & 1) != 0) c = static_cast<char>(c - 'a' + 'A');
    }
    return text + kEndings[random() % std::size(kEndings)];
  };
  for (int trial = 0; trial < 600; ++trial) {
    const int rowCount = std::uniform_int_distribution<int>(2, trial % 50 == 0 ? 2500 : 40)(random);
    std::vector<std::vector<std::string>> keys;
    for (int r = 0; r < rowCount; ++r) keys.push_back({key(), key()});
    const KeyChoice& choice = kKeyChoices[static_cast<std::size_t>(trial) % std::size(kKeyChoices)];
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << rowCount << " rows");
    ExpectTheReferenceOrder(keys, choice);
    if (HasFatalFailure()) return;
  }
}

// Rows already in order, or in reverse, by their first eight bytes skip the sort of prefixes;
// their texts past the eighth byte must still be ordered, in queries short and long.
TEST(SortProperty, RowsInPrefixOrderStillOrderWhatFollowsThePrefix) {
  std::mt19937 random(31);
  for (int rowCount : {12, 1500}) {
    for (const KeyChoice& choice : kKeyChoices) {
      std::vector<std::vector<std::string>> keys;
      for (int r = 0; r < rowCount; ++r) {
        // Eight-byte prefixes rise every 70 rows; the two bytes after them are in no order.
        std::string prefix = "Prefix" + std::to_string(100 + r / 7);
        keys.push_back({prefix + std::to_string(random() % 5), (random() & 1) != 0 ? "x" : "X"});
      }
      for (bool reversed : {false, true}) {
        if (reversed) std::reverse(keys.begin(), keys.end());
        SCOPED_TRACE(testing::Message() << rowCount << " rows, reversed " << reversed
                                        << ", two keys " << choice.twoKeys);
        ExpectTheReferenceOrder(keys, choice);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Runs of texts that share a stem of 8 to 37 bytes, in random case, and differ only after it:
// by an ending that may be empty (a prefix of the others), a case variant, a byte from 0x80 up,
// or a second long stretch. The runs of equal prefixes hold 1 to 3000 texts, around the sizes
// where ranking turns from comparing texts to dealing them by their next bytes, and the long
// texts are the first key or, behind a first key of few values, the second.
std::string StemmedKey(std::size_t stemLength, int group, std::mt19937& random) {
  static const char* const kEndings[] = {"",
                                         "a",
                                         "A",
                                         "ab",
                                         "aB",
                                         "b",
                                         "\x80",
                                         "\xff",
                                         "_",
                                         "a\xe9",
                                         "@",
                                         "[",
                                         "abcdefghijklmnopq",
                                         "ABCDEFGHIJKLMNOPr",
                                         "abcdefgh"};
  std::string stem;
  for (std::size_t k = 0; k < stemLength; ++k) stem += "sharedstemofakey"[k % 16];
  // Each group's stem differs from the others' in its last byte only.
  stem.back() = static_cast<char>('a' + group % 26);
  for (char& c : stem) {
    if ((random() & 1) != 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return stem + kEndings[random() % std::size(kEndings)];
}

TEST(SortProperty, LongKeysSharingLongStretchesGiveTheLiteralOrder) {
  std::mt19937 random(1612);
  for (std::size_t stemLength : {8, 9, 16, 24, 37}) {
    for (int runLength : {1, 2, 15, 16, 17, 63, 64, 65, 3000}) {
      const int groups = runLength >= 1000 ? 1 : 3;
      for (bool secondKeyLong : {false, true}) {
        for (const KeyChoice& choice : kKeyChoices) {
          if (secondKeyLong && !choice.twoKeys) continue;
          std::vector<std::vector<std::string>> keys;
          for (int g = 0; g < groups; ++g) {
            for (int r = 0; r < runLength; ++r) {
              std::string text = StemmedKey(stemLength, g, random);
              std::string other = StemmedKey(stemLength + 3, g + (r % 2), random);
              if (secondKeyLong) {
                keys.push_back({(random() & 1) != 0 ? "dept" : "DEPT", std::move(text)});
              } else {
                keys.push_back({std::move(text), std::move(other)});
              }
            }
          }
          // A few texts whose prefixes differ, and so stand in runs of their own.
          for (int r = 0; r < 5; ++r) keys.push_back({"other" + std::to_string(r), "x"});
          std::shuffle(keys.begin(), keys.end(), random);
          SCOPED_TRACE(testing::Message()
                       << "stem of " << stemLength << " bytes, runs of " << runLength
                       << ", long second key " << secondKeyLong << ", two keys " << choice.twoKeys
                       << ", orders " << choice.first.order << "/" << choice.second.order);
          ExpectTheReferenceOrder(keys, choice);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// Texts of 100 to 300 bytes that differ only near their end, and texts of the bytes around the
// folding bounds, in queries of many rows: the tails decide, read from the kept whole texts.
TEST(SortProperty, VeryLongKeysAndBoundaryBytesGiveTheLiteralOrder) {
  static const char kBoundaryBytes[] = {'@', 'A', 'Z',    '[',    '`',   'a',
                                        'z', '{', '\x7f', '\x80', '\xff'};
  std::mt19937 random(300);
  const auto longKey = [&] {
    std::string text(100 + random() % 201, 'p');
    for (std::size_t k = text.size() - 3; k < text.size(); ++k) {
      text[k] = "aAbB"[random() % 4];
    }
    return text;
  };
  const auto boundaryKey = [&] {
    std::string text(1 + random() % 20, ' ');
    for (char& c : text) c = kBoundaryBytes[random() % std::size(kBoundaryBytes)];
    return text;
  };
  for (int trial = 0; trial < 60; ++trial) {
    const int rowCount = trial % 10 == 0 ? 1500 : 9 + trial;
    std::vector<std::vector<std::string>> keys;
    for (int r = 0; r < rowCount; ++r) {
      if (trial % 2 == 0) {
        keys.push_back({longKey(), longKey()});
      } else {
        keys.push_back({boundaryKey(), boundaryKey()});
      }
    }
    const KeyChoice& choice = kKeyChoices[static_cast<std::size_t>(trial) % std::size(kKeyChoices)];
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << rowCount << " rows");
    ExpectTheReferenceOrder(keys, choice);
    if (HasFatalFailure()) return;
  }
}

TEST(SortProperty, AdversarialPatternsGiveTheLiteralOrder) {
  std::mt19937 random(99);
  for (KeyPattern pattern : kAllKeyPatterns) {
    for (int rowCount : {2, 3, 17, 129, 600, 2000}) {
      for (const KeyChoice& choice : kKeyChoices) {
        // The first key follows the pattern; the second follows a pattern of its own, few
        // random values or the same pattern, so that it decides among the first key's ties
        // and may come in order inside them as well.
        const std::vector<int> firstValues = PatternValues(pattern, rowCount, random);
        const std::vector<int> secondValues = PatternValues(
            (random() & 1) != 0 ? pattern : KeyPattern::kRandomFewValues, rowCount, random);
        const bool longText = rowCount % 2 == 1;
        std::vector<std::vector<std::string>> keys;
        for (int r = 0; r < rowCount; ++r) {
          keys.push_back({ValueText(firstValues[static_cast<std::size_t>(r)], longText, random),
                          ValueText(secondValues[static_cast<std::size_t>(r)], !longText, random)});
        }
        SCOPED_TRACE(testing::Message() << KeyPatternName(pattern) << ", " << rowCount
                                        << " rows, two keys " << choice.twoKeys << ", orders "
                                        << choice.first.order << "/" << choice.second.order);
        ExpectTheReferenceOrder(keys, choice);
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace tindral_test
