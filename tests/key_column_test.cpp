// The key column's packed bytes must order texts exactly as CompareTextNoCase does, and its
// word loads of a kept text's later bytes must stop at the text's end.

#include "sort/key_column.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/call_monitor.h"
#include "host/memory_query.h"
#include "sort/compare_text.h"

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

}  // namespace
