// The key column's packed bytes must order texts exactly as CompareTextNoCase does, and its
// word loads of a kept text's later bytes must stop at the text's end.

#include "sort/key_column.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/call_monitor.h"
#include "host/memory_query.h"
#include "sort/compare_text.h"
#include "sort/repeated_texts.h"

using tindral::CompareTextNoCase;
using tindral::FoldCase;
using tindral::KeyColumn;

namespace {

int Sign(long long value) { return (value > 0) - (value < 0); }

std::uint64_t Packed(unsigned char byte) { return std::uint64_t{byte} << 56; }

// Every pair of bytes, the terminator included, gives the same sign packed and folded as it
// gives compared as text: a fold that took '@', '[', '`' or '{', or missed 'A' or 'Z', breaks it.
TEST(KeyColumn, FoldedPrefixesOrderEveryPairOfBytesAsTheTextComparisonDoes) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char left[] = {static_cast<char>(a), '\0'};
      const char right[] = {static_cast<char>(b), '\0'};
      const std::uint64_t x = KeyColumn::FoldPacked(Packed(static_cast<unsigned char>(a)));
      const std::uint64_t y = KeyColumn::FoldPacked(Packed(static_cast<unsigned char>(b)));
      ASSERT_EQ(Sign(x < y ? -1 : (x > y ? 1 : 0)), CompareTextNoCase(left, right))
          << "bytes " << a << " and " << b;
    }
  }
}

// The expected packing of text[offset, offset + 8), folded, zero past the end.
std::uint64_t Expected(const std::string& text, std::size_t offset) {
  std::uint64_t packed = 0;
  for (std::size_t k = 0; k < 8 && offset + k < text.size(); ++k) {
    packed |= std::uint64_t{FoldCase(static_cast<unsigned char>(text[offset + k]))}
              << (8 * (7 - k));
  }
  return packed;
}

// Texts of the given lengths, in bytes around the folding bounds and from 0x80 up.
std::vector<standin::MemoryQuery::Row> TextsOfLengths(const std::vector<std::size_t>& lengths) {
  const std::string bytes =
      "@AZ[`az{\x7f\x80\xff"
      "Mixed-Case_09";
  std::vector<standin::MemoryQuery::Row> rows;
  for (std::size_t length : lengths) {
    std::string text;
    for (std::size_t k = 0; k < length; ++k) text += bytes[(k * 7 + length) % bytes.size()];
    rows.push_back({text});
  }
  return rows;
}

std::vector<std::size_t> LengthsUpTo(std::size_t longest) {
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= longest; ++length) lengths.push_back(length);
  return lengths;
}

// The arena's first block holds 256 bytes and the next twice as many; a text with its
// terminator longer than the next block takes a block of its own. The rows that end at a
// block's end put the last word loads on its slack, where a sanitizer or valgrind sees a load
// that passes it.
struct LongTextsCase {
  const char* name;
  std::vector<std::size_t> lengths;
};

const LongTextsCase kLongTextsCases[] = {
    // Lengths from 0 to 40, so that the word loads meet the terminator at every place in a
    // word and the next text's bytes after it.
    {"lengths 0 to 40", LengthsUpTo(40)},
    {"one text filling the first block", {255}},
    {"texts filling the first block exactly", {100, 54, 99}},
    {"a text filling a second block", {8, 246, 511, 9}},
    {"a text of a block of its own", {20, 1000, 12}},
    {"a text of a block of its own after a full one", {255, 600}},
};

TEST(KeyColumn, KeepsLongTextsWholeAndLoadsTheirBytesUpToTheirEnd) {
  for (const LongTextsCase& c : kLongTextsCases) {
    SCOPED_TRACE(c.name);
    const std::vector<standin::MemoryQuery::Row> rows = TextsOfLengths(c.lengths);
    standin::CallMonitor monitor;
    standin::MemoryQuery query(monitor, {"K"}, rows);
    KeyColumn column(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      column.Read(&query, static_cast<int>(i) + 1, 1, i);
    }

    char buffer[KeyColumn::textRoom()];
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string& text = rows[i][0];
      SCOPED_TRACE(testing::Message() << "text of " << text.size() << " bytes");
      EXPECT_EQ(column.HasTail(i), text.size() >= 8);
      EXPECT_EQ(column.prefix(i), Expected(text, 0));
      EXPECT_EQ(std::string(column.Text(i, buffer)), text);
      if (!column.HasTail(i)) continue;
      // Handed to SetData as it stands: no rebuilt copy.
      EXPECT_EQ(column.Text(i, buffer), column.Whole(i));
      for (std::size_t offset = 0; offset <= text.size(); ++offset) {
        ASSERT_EQ(column.PrefixAt(i, offset), Expected(text, offset)) << "from byte " << offset;
      }
    }
  }
}

// Reads every row's one cell into a column, as ranking does. The column has room for at least
// as many cells as repeated texts are looked up in, the rest of it unread.
KeyColumn ReadColumn(standin::MemoryQuery& query, std::size_t rows) {
  KeyColumn column(std::max(rows, tindral::RepeatedTexts::kFewestCells));
  for (std::size_t i = 0; i < rows; ++i) column.Read(&query, static_cast<int>(i) + 1, 1, i);
  return column;
}

// Long texts that repeat byte for byte share one copy; any other difference, in case, in length
// or only between their first and last eight bytes, keeps them apart, and every entry gives back
// its own cell's bytes. `copies` names each row's copy by a letter: rows of the same letter share
// one, rows of different letters must not ('-' for a text kept in its entry). Texts alike in
// length and in their first and last eight bytes take turns in the lookup, so a text found again
// after one of those is kept again; that costs a copy, never a wrong text.
struct RepeatsCase {
  const char* name;
  std::vector<std::string> texts;
  const char* copies;
};

const RepeatsCase kRepeatsCases[] = {
    {"a text again, and in other case",
     {"Engineering", "Marketing", "Engineering", "ENGINEERING", "Engineering"},
     "ABACA"},
    {"alike in length and in their first and last eight bytes",
     {"ORD-2026-1-00000001", "ORD-2026-2-00000001", "ORD-2026-2-00000001", "ORD-2026-1-00000001"},
     "ABBC"},
    {"one a start of the other", {"Operations", "Operations and Support", "Operations"}, "ABA"},
    {"short texts between", {"Quarterly-Report", "HR", "", "Quarterly-Report", "Legal"}, "A--A-"},
};

TEST(KeyColumn, KeepsOneCopyOfLongTextsThatRepeatByteForByte) {
  for (const RepeatsCase& c : kRepeatsCases) {
    SCOPED_TRACE(c.name);
    std::vector<standin::MemoryQuery::Row> rows;
    for (const std::string& text : c.texts) rows.push_back({text});
    standin::CallMonitor monitor;
    standin::MemoryQuery query(monitor, {"K"}, rows);
    const KeyColumn column = ReadColumn(query, rows.size());

    char buffer[KeyColumn::textRoom()];
    for (std::size_t a = 0; a < rows.size(); ++a) {
      EXPECT_EQ(std::string(column.Text(a, buffer)), c.texts[a]) << "row " << a;
      ASSERT_EQ(column.HasTail(a), c.copies[a] != '-') << "row " << a;
      for (std::size_t b = a + 1; b < rows.size() && column.HasTail(a); ++b) {
        if (!column.HasTail(b)) continue;
        EXPECT_EQ(column.Whole(a) == column.Whole(b), c.copies[a] == c.copies[b])
            << "rows " << a << " and " << b;
      }
    }
  }
}

// A column whose texts seldom repeat (here all differ at first) keeps every text exactly,
// whatever becomes of the lookups; texts that repeat later in it too.
TEST(KeyColumn, KeepsEveryTextOfAColumnWhoseTextsSeldomRepeat) {
  constexpr std::size_t kRows = 50000;
  std::vector<standin::MemoryQuery::Row> rows;
  for (std::size_t i = 0; i < kRows; ++i) {
    rows.push_back({i < kRows / 2 ? "user" + std::to_string(i * 7919) + "@example.com"
                                  : std::string(i % 2 == 0 ? "Engineering" : "Marketing")});
  }
  standin::CallMonitor monitor;
  standin::MemoryQuery query(monitor, {"K"}, rows);
  KeyColumn column = ReadColumn(query, rows.size());
  column.DoneReading();

  char buffer[KeyColumn::textRoom()];
  for (std::size_t i = 0; i < kRows; ++i) {
    ASSERT_EQ(std::string(column.Text(i, buffer)), rows[i][0]) << "row " << i;
    ASSERT_EQ(column.prefix(i), Expected(rows[i][0], 0)) << "row " << i;
  }
}

// A long column of a few departments, as the sorter meets one: the table of repeated texts
// stays, so each department is kept once however many rows hold it, and the table is given
// back once the column is read, so that it does not stand beside ranking's scratch.
TEST(KeyColumn, AColumnOfAFewLongValuesKeepsOneCopyOfEachAndReleasesItsTable) {
  const std::vector<std::string> departments = {
      "Engineering",      "Marketing and Sales",      "Human Resources",
      "Customer Support", "Research and Development", "Operations"};
  constexpr std::size_t kRows = 20000;
  std::vector<standin::MemoryQuery::Row> rows;
  for (std::size_t i = 0; i < kRows; ++i)
    rows.push_back({departments[(i * 7) % departments.size()]});
  standin::CallMonitor monitor;
  standin::MemoryQuery query(monitor, {"K"}, rows);
  KeyColumn column = ReadColumn(query, rows.size());

  std::vector<const char*> copies;
  for (std::size_t i = 0; i < kRows; ++i) {
    ASSERT_TRUE(column.HasTail(i));
    copies.push_back(column.Whole(i));
  }
  std::sort(copies.begin(), copies.end());
  const auto distinct = std::unique(copies.begin(), copies.end()) - copies.begin();
  EXPECT_EQ(distinct, static_cast<std::ptrdiff_t>(departments.size()));

  EXPECT_GT(column.readingBytes(), 0U) << "the table is held while the column is read";
  column.DoneReading();
  EXPECT_EQ(column.readingBytes(), 0U);
  char buffer[KeyColumn::textRoom()];
  for (std::size_t i = 0; i < kRows; ++i) {
    ASSERT_EQ(std::string(column.Text(i, buffer)), rows[i][0]) << "row " << i;
  }
}

}  // namespace
