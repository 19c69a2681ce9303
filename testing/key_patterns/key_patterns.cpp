/*
 * Generates integer key columns in chosen shapes, some with runs of ties, and renders integers as
 * text. A pattern is computed from the row's position, drawn at random row by row, or laid out in
 * order and then disturbed by a step after the main loop. Draws come from the caller's generator,
 * so its state on entry decides the result.
 */
#include "testing/key_patterns/key_patterns.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tindral_test {

namespace {
// How many rows in a row share a value in the patterns with ties.
constexpr int kTieRun = 3;
}  // namespace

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
    case KeyPattern::kInOrderWithTies:
      return "in order, with ties";
    case KeyPattern::kReversedWithTies:
      return "reversed, with ties";
    case KeyPattern::kReversedFewTies:
      return "reversed, few ties";
    case KeyPattern::kNearlyInOrderWithTies:
      return "nearly in order, with ties";
    case KeyPattern::kInOrderThenAppended:
      return "in order, then appended";
    case KeyPattern::kReversedOverEmpties:
      return "reversed over a third empty";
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
      case KeyPattern::kInOrderWithTies:
      case KeyPattern::kNearlyInOrderWithTies:
      case KeyPattern::kInOrderThenAppended:
        v = p / kTieRun;
        break;
      case KeyPattern::kReversedWithTies:
        // Counting from the far end can leave the first and last runs short: ten rows give 3 3 2 2
        // 2 1 1 1 0 0.
        v = (count - p) / kTieRun;
        break;
      // With 200 rows the values begin 200 200 198, and positions 100 and 101 both hold 100.
      case KeyPattern::kReversedFewTies:
        // Row 1 of each hundred takes the value of the row before it, as the few equal
        // timestamps of a log read newest first do.
        v = count - p + (p % 100 == 1 ? 1 : 0);
        break;
      // With 30 rows, positions 20 to 29 get 0 while the rest run from 30 down to 11, so no other
      // value ties with the zeros.
      case KeyPattern::kReversedOverEmpties:
        // A column a third empty, read in reverse: the empty texts, the least, come last. The
        // rest tie on one row in ten, as e-mail addresses taken twice do.
        v = 3 * p >= 2 * count ? 0 : count - p + (p % 10 == 1 ? 1 : 0);
        break;
    }
  }
  // About one value in a hundred, and at least one.
  const int few = count / 100 + 1;
  if (pattern == KeyPattern::kNearlyInOrderWithTies && count > 1) {
    std::uniform_int_distribution<int> position(0, count - 1);
    for (int k = 0; k < few; ++k) {
      const auto from = values.begin() + position(random);
      const auto to = values.begin() + position(random);
      if (from < to) {
        // Takes the row at from out and puts it back at to, closing the gap: moving position 2 to
        // 4 turns 0 0 0 1 1 1 into 0 0 1 1 0 1.
        std::rotate(from, from + 1, to + 1);
      } else {
        std::rotate(to, from, from + 1);
      }
    }
  }
  if (pattern == KeyPattern::kInOrderThenAppended) {
    std::uniform_int_distribution<int> value(0, count / kTieRun);
    // For 300 rows few is 4, so positions 296 to 299 get draws from 0 to 100 after values that
    // rise to 98. The clamp matters for an empty column, where count - few is -1.
    for (int p = std::max(0, count - few); p < count; ++p) {
      values[static_cast<std::size_t>(p)] = value(random);
    }
  }
  if (pattern == KeyPattern::kOneOutOfPlace && count > 1) {
    const auto from = std::uniform_int_distribution<int>(1, count - 1)(random);
    std::rotate(values.begin(), values.begin() + from, values.begin() + from + 1);
  }
  return values;
}

std::string ValueText(int value, bool longText, std::mt19937& random) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06d", value);
  // Long texts of values below 1000 share their first eight bytes, item-000 when case is ignored,
  // so the digits that differ come later: 42 gives item-000042-x.
  std::string text = longText ? std::string("item-") + digits + "-x" : digits;
  for (char& c : text) {
    // A digit ends the test before random() is called, so short texts leave the generator
    // untouched while long ones take five draws.
    if (std::isalpha(static_cast<unsigned char>(c)) && (random() & 1) != 0) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return text;
}

}  // namespace tindral_test
