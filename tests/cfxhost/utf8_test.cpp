// What cfxhost takes as UTF-8, at each bound of the encoding: JSON carries UTF-8 alone, so a
// text that passes here is written to JSON, and a surrogate or an overlong form let through
// would make a file that strict readers (cfxhost's own among them) refuse.

#include "formats/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, TakesEveryScalarValueAndNothingElseAtEachBound) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"U+007F, the last of one byte", "\x7f", true},
      {"U+0080, the first of two", "\xc2\x80", true},
      {"U+07FF, the last of two", "\xdf\xbf", true},
      {"U+0800, the first of three", "\xe0\xa0\x80", true},
      {"U+D7FF, just below the surrogates", "\xed\x9f\xbf", true},
      {"U+E000, just above the surrogates", "\xee\x80\x80", true},
      {"U+FFFF, the last of three", "\xef\xbf\xbf", true},
      {"U+10000, the first of four", "\xf0\x90\x80\x80", true},
      {"U+10FFFF, the last of all", "\xf4\x8f\xbf\xbf", true},
      {"U+D800 encoded, the first surrogate", "\xed\xa0\x80", false},
      {"U+DFFF encoded, the last surrogate", "\xed\xbf\xbf", false},
      {"a surrogate pair encoded", "\xed\xa0\xbd\xed\xb8\x80", false},
      {"overlong NUL in two", "\xc0\x80", false},
      {"overlong U+007F in two", "\xc1\xbf", false},
      {"overlong U+07FF in three", "\xe0\x9f\xbf", false},
      {"overlong U+FFFF in four", "\xf0\x8f\xbf\xbf", false},
      {"U+110000, past the last", "\xf4\x90\x80\x80", false},
      {"a lead byte past F4", "\xf5\x80\x80\x80", false},
      {"a lone continuation byte", "\x80", false},
      {"a lead byte cut short", "\xe2\x82", false},
      {"a lead byte before ASCII", "\xc3(", false},
      {"the byte FF", "\xff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cfxhost::IsUtf8(c.bytes), c.valid);
    EXPECT_EQ(cfxhost::IsUtf8("a" + c.bytes + "z"), c.valid);  // inside a text too
  }
}

}  // namespace
