/*
 * Makes integer sequences in chosen shapes and turns single integers into texts that serve as sort
 * keys. The caller's generator is passed by reference and moves on by an amount that depends on
 * the pattern or the text form. Reordering calls on one generator therefore changes what the later
 * ones return.
 */
#include "support/key_patterns/key_patterns.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tindral_test {

const char* KeyPatternName(KeyPattern pattern) {
  switch (pattern) {
    case KeyPattern::kRandomFewValues:
      return "random, few values";
    case KeyPattern::kRandomManyValues:
      return "random, many values";
    case KeyPattern::kInOrder:
      return "in order";
    case KeyPattern::kReversed:
      return "reversed";
    case KeyPattern::kOrganPipe:
      return "organ pipe";
    case KeyPattern::kSawtooth:
      return "sawtooth";
    case KeyPattern::kAllEqual:
      return "all equal";
    case KeyPattern::kTwoValues:
      return "two values";
    case KeyPattern::kOneOutOfPlace:
      return "one out of place";
  }
  return "?";
}

std::vector<int> PatternValues(KeyPattern pattern, int count, std::mt19937& random) {
  std::vector<int> values(static_cast<std::size_t>(count));
  for (int p = 0; p < count; ++p) {
    int& v = values[static_cast<std::size_t>(p)];
    switch (pattern) {
      case KeyPattern::kRandomFewValues:
        v = std::uniform_int_distribution<int>(0, 7)(random);
        break;
      case KeyPattern::kRandomManyValues:
        v = std::uniform_int_distribution<int>(0, count)(random);
        break;
      case KeyPattern::kInOrder:
        v = p;
        break;
      case KeyPattern::kReversed:
        v = count - p;
        break;
      case KeyPattern::kOrganPipe:
        v = std::min(p, count - p);
        break;
      case KeyPattern::kSawtooth:
        v = p % 37;
        break;
      case KeyPattern::kAllEqual:
        v = 0;
        break;
      case KeyPattern::kTwoValues:
        v = std::uniform_int_distribution<int>(0, 1)(random);
        break;
      case KeyPattern::kOneOutOfPlace:
        v = p;
        break;
    }
  }
  // With a single row the bounds 1 and 0 would be invalid for the distribution, and there is
  // nothing to move.
  if (pattern == KeyPattern::kOneOutOfPlace && count > 1) {
    const auto from = std::uniform_int_distribution<int>(1, count - 1)(random);
    // Brings the row at from to the front and shifts those before it by one: with five rows and
    // from 3, 0 1 2 3 4 becomes 3 0 1 2 4.
    std::rotate(values.begin(), values.begin() + from, values.begin() + from + 1);
  }
  return values;
}

std::string ValueText(int value, bool longText, std::mt19937& random) {
  char digits[16];
  // Zero padding makes text order follow numeric order for 0 to 999999; 1000000 has seven digits
  // and would sort before 999999.
  std::snprintf(digits, sizeof digits, "%06d", value);
  std::string text = longText ? std::string("item-") + digits + "-x" : digits;
  for (char& c : text) {
    if (std::isalpha(static_cast<unsigned char>(c)) && (random() & 1) != 0) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return text;
}

}  // namespace tindral_test
