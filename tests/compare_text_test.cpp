#include "sort/compare_text.h"

#include <gtest/gtest.h>

using tindral::CompareTextNoCase;

namespace {

struct CompareCase {
  const char* a;
  const char* b;
  int expected;
};

// Each case also holds with the operands swapped and the sign turned.
const CompareCase kCases[] = {
    {"", "", 0},
    {"apple", "APPLE", 0},
    {"MiXeD", "mIxEd", 0},
    {"", "a", -1},   // the empty text sorts before every other text
    {"ab", "a", 1},  // a prefix sorts first
    {"abc", "ABD", -1},
    {"10", "9", -1},  // text, not numbers
    {"9", "A", -1},   // digits before letters
    {"_", "a", -1},   // "_" lies between "Z" and "a": before every letter...
    {"_", "A", -1},   // ...capitals included, because letters compare in lower case
    {"[", "z", -1},
    {"Z", "_", 1},
    {"z", "\x80", -1},  // bytes from 0x80 up sort after all ASCII, as unsigned values
    {"\x7f", "\xff", -1},
    {"\xc9", "\xe9", -1},  // no folding above ASCII: É and é in Latin-1 stay distinct
    {"caf\xc3\xa9", "CAF\xc3\xa9", 0},
    {"caf\xc3\x89", "caf\xc3\xa9", -1},
    {"@", "`", -1},  // the bytes next to the letter ranges are not folded
    {"a\x01", "A", 1},
};

TEST(CompareTextNoCase, OrdersBytesUnsignedFoldingOnlyAsciiLetters) {
  for (const CompareCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "'" << c.a << "' vs '" << c.b << "'");
    EXPECT_EQ(CompareTextNoCase(c.a, c.b), c.expected);
    EXPECT_EQ(CompareTextNoCase(c.b, c.a), -c.expected);
  }
}

TEST(CompareTextNoCase, FoldsEveryCapitalAndNothingElse) {
  for (int byte = 1; byte < 256; ++byte) {
    const char upper[] = {static_cast<char>(byte), '\0'};
    const int folded = (byte >= 'A' && byte <= 'Z') ? byte + 32 : byte;
    const char lower[] = {static_cast<char>(folded), '\0'};
    SCOPED_TRACE(byte);
    EXPECT_EQ(CompareTextNoCase(upper, lower), 0);
    if (folded != byte) {
      // A capital is not also equal to its neighbours.
      const char next[] = {static_cast<char>(folded + 1), '\0'};
      EXPECT_EQ(CompareTextNoCase(upper, next), -1);
    }
  }
}

}  // namespace
