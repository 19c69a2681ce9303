#pragma once

#include <random>
#include <string>
#include <vector>

namespace tindral_test {

// Shapes of key order that the partition sort finds hardest or that pages meet most.
enum class KeyPattern {
  kRandomFewValues,  // many ties
  kRandomManyValues,
  kInOrder,
  kReversed,
  kOrganPipe,  // rising then falling
  kSawtooth,   // rising runs
  kAllEqual,
  kTwoValues,
  kOneOutOfPlace,          // in order but for one row moved to the front
  kInOrderWithTies,        // rising, each value on a few rows in a row
  kReversedWithTies,       // falling, each value on a few rows in a row
  kReversedFewTies,        // falling, but for one value in a hundred on two rows in a row
  kNearlyInOrderWithTies,  // rising with ties, but for about 1 % moved to random places
  kInOrderThenAppended,    // rising with ties, then about 1 % of random values at the end
  kReversedOverEmpties,    // falling with a few ties, then a third of the rows all the least
};

inline constexpr KeyPattern kAllKeyPatterns[] = {KeyPattern::kRandomFewValues,
                                                 KeyPattern::kRandomManyValues,
                                                 KeyPattern::kInOrder,
                                                 KeyPattern::kReversed,
                                                 KeyPattern::kOrganPipe,
                                                 KeyPattern::kSawtooth,
                                                 KeyPattern::kAllEqual,
                                                 KeyPattern::kTwoValues,
                                                 KeyPattern::kOneOutOfPlace,
                                                 KeyPattern::kInOrderWithTies,
                                                 KeyPattern::kReversedWithTies,
                                                 KeyPattern::kReversedFewTies,
                                                 KeyPattern::kNearlyInOrderWithTies,
                                                 KeyPattern::kInOrderThenAppended,
                                                 KeyPattern::kReversedOverEmpties};

const char* KeyPatternName(KeyPattern pattern);

// `count` key values in the given shape: equal values are equal keys, a smaller one sorts first.
std::vector<int> PatternValues(KeyPattern pattern, int count, std::mt19937& random);

// A text for `value` whose order among such texts follows the value, with its letters in a
// random case so that equal values give texts that tie only when case is ignored. Long texts
// (with `longText`) are over eight bytes, so that the part past the first eight bytes decides.
std::string ValueText(int value, bool longText, std::mt19937& random);

}  // namespace tindral_test
