#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Key columns shaped like the ones pages sort: lengths, shared prefixes, ties and letter case as
// real tables hold them. Each shape is generated from a fixed seed, so every run sorts the same
// texts.
namespace key_shapes {

enum class Shape {
  kFiveLetters,      // five random letters in random case: never reach eight bytes
  kDates,            // "2014-07-03": about 15,000 days, so each date is held by many rows
  kDateTimes,        // "2014-07-03 17:22:09"
  kEmails,           // "anna.kowalski42@example.org", in mixed case now and then
  kCodes,            // "ORD-2026-000481516": a long shared prefix, the last digits decide
  kNames,            // "Family Given" from small sets, mixed case: heavy ties
  kCities,           // about 150 city names: thousands of rows per value
  kWords,            // 20 to 40 random letters
  kLongPaths,        // 100 to 300 bytes, sharing all but their last bytes with many others
  kDepartmentEmail,  // two keys: a department of eight values, then an e-mail address
  kRegionPath,       // two keys: a region of four values, then a long path
  kUrls,             // "https://www.example.com/catalog/item/48213": a long shared head
  kFreeText,         // sentences of 60 to 250 bytes from a small vocabulary, mixed case
  kNumbers,          // "48213": numbers as text, so that 10 sorts before 9
  kPrices,           // "1249.90"
  kAccentedNames,    // UTF-8 names with accented letters, in mixed case
  kRandomCaseWords,  // a few hundred words, each letter in random case: most rows tie
  kYesNoEmpty,       // "Y", "N" or empty
  kSparseEmails,     // e-mail addresses, a third of the cells empty
  kSerials,          // "k00048213": ids all distinct, ten to each run of equal first 8 bytes
};

inline constexpr Shape kAllShapes[] = {
    Shape::kFiveLetters,     Shape::kDates,           Shape::kDateTimes,   Shape::kEmails,
    Shape::kCodes,           Shape::kNames,           Shape::kCities,      Shape::kWords,
    Shape::kLongPaths,       Shape::kDepartmentEmail, Shape::kRegionPath,  Shape::kUrls,
    Shape::kFreeText,        Shape::kNumbers,         Shape::kPrices,      Shape::kAccentedNames,
    Shape::kRandomCaseWords, Shape::kYesNoEmpty,      Shape::kSparseEmails, Shape::kSerials};

// A short name for benchmark labels, such as "emails".
const char* ShapeName(Shape shape);

// True for the shapes whose rows carry two keys.
bool HasTwoKeys(Shape shape);

// `rows` rows of three texts in random order: the first key; the second key (for two-key
// shapes) or a short text of few values; and a payload unique to the row.
std::vector<std::vector<std::string>> MakeTable(Shape shape, int rows, std::uint32_t seed);

}  // namespace key_shapes
