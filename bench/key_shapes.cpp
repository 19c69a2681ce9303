/*
 * Builds tables of generated texts for sorting, one kind of key column per Shape. MakeTable seeds
 * one generator and, for each row, takes a key from FirstKey, a second text from SecondText and a
 * payload made of the row's number. The two dispatch on the shape to small generators that draw
 * from that same generator, so adding, dropping or reordering a draw changes the texts that follow
 * it. A new shape needs its place in FirstKey and ShapeName, and a two-key one in SecondText and
 * HasTwoKeys as well.
 */
#include "bench/key_shapes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <iterator>

namespace key_shapes {
namespace {

// 48 given names against 100 family names make 4,800 pairs before letter case, so larger tables of
// names are bound to hold ties.
const char* const kGiven[] = {
    "Anna",   "Ben",    "Carla",  "David", "Elena",  "Farid",     "Grace",   "Hugo",
    "Ines",   "James",  "Kim",    "Lukas", "Maria",  "Noah",      "Olga",    "Pavel",
    "Quinn",  "Rosa",   "Samuel", "Tomas", "Ursula", "Victor",    "Wanda",   "Xavier",
    "Yusuf",  "Zoe",    "Amelie", "Bruno", "Chloe",  "Daniel",    "Emma",    "Felix",
    "Giulia", "Henrik", "Isabel", "Jonas", "Katrin", "Leon",      "Mia",     "Nils",
    "Oscar",  "Paula",  "Rafael", "Sofia", "Theo",   "Valentina", "William", "Yara"};

const char* const kFamily[] = {
    "Smith",    "Johnson",   "Williams", "Brown",     "Jones",    "Garcia",   "Miller",
    "Davis",    "Rodriguez", "Martinez", "Hernandez", "Lopez",    "Gonzalez", "Wilson",
    "Anderson", "Thomas",    "Taylor",   "Moore",     "Jackson",  "Martin",   "Lee",
    "Perez",    "Thompson",  "White",    "Harris",    "Sanchez",  "Clark",    "Ramirez",
    "Lewis",    "Robinson",  "Walker",   "Young",     "Allen",    "King",     "Wright",
    "Scott",    "Torres",    "Nguyen",   "Hill",      "Flores",   "Green",    "Adams",
    "Nelson",   "Baker",     "Hall",     "Rivera",    "Campbell", "Mitchell", "Carter",
    "Roberts",  "Mueller",   "Schmidt",  "Schneider", "Fischer",  "Weber",    "Meyer",
    "Wagner",   "Becker",    "Schulz",   "Hoffmann",  "Kowalski", "Nowak",    "Wisniewski",
    "Rossi",    "Russo",     "Ferrari",  "Esposito",  "Bianchi",  "Romano",   "Colombo",
    "Dubois",   "Durand",    "Lefebvre", "Moreau",    "Laurent",  "Simon",    "Michel",
    "Leroy",    "Tanaka",    "Suzuki",   "Sato",      "Watanabe", "Ito",      "Yamamoto",
    "Kim",      "Park",      "Choi",     "Jung",      "Kang",     "Cho",      "Yilmaz",
    "Kaya",     "Demir",     "Sahin",    "Celik",     "Novak",    "Horvat",   "Kovacs",
    "Nagy",     "Toth"};

const char* const kDomains[] = {"example.com",      "example.org",     "mail.example.net",
                                "corp.example.com", "gmail.com",       "outlook.com",
                                "yahoo.com",        "hotmail.com",     "web.de",
                                "gmx.net",          "uni-example.edu", "sales.example.co.uk"};

const char* const kCities[] = {
    "Amsterdam",      "Athens",      "Atlanta",       "Auckland",     "Austin",
    "Baltimore",      "Bangkok",     "Barcelona",     "Beijing",      "Belgrade",
    "Berlin",         "Bogota",      "Boston",        "Bratislava",   "Brisbane",
    "Brussels",       "Bucharest",   "Budapest",      "Buenos Aires", "Cairo",
    "Calgary",        "Cape Town",   "Charlotte",     "Chicago",      "Cologne",
    "Copenhagen",     "Dallas",      "Delhi",         "Denver",       "Detroit",
    "Dubai",          "Dublin",      "Edinburgh",     "Frankfurt",    "Geneva",
    "Glasgow",        "Hamburg",     "Helsinki",      "Hong Kong",    "Houston",
    "Istanbul",       "Jakarta",     "Johannesburg",  "Kiev",         "Kuala Lumpur",
    "Lagos",          "Las Vegas",   "Leeds",         "Leipzig",      "Lima",
    "Lisbon",         "Liverpool",   "Ljubljana",     "London",       "Los Angeles",
    "Lyon",           "Madrid",      "Manchester",    "Manila",       "Marseille",
    "Melbourne",      "Mexico City", "Miami",         "Milan",        "Minneapolis",
    "Montreal",       "Moscow",      "Mumbai",        "Munich",       "Nairobi",
    "Nantes",         "Naples",      "New Orleans",   "New York",     "Nice",
    "Oakland",        "Osaka",       "Oslo",          "Ottawa",       "Palermo",
    "Paris",          "Perth",       "Philadelphia",  "Phoenix",      "Pittsburgh",
    "Porto",          "Portland",    "Prague",        "Quebec",       "Riga",
    "Rio de Janeiro", "Rome",        "Rotterdam",     "Sacramento",   "Salt Lake City",
    "San Antonio",    "San Diego",   "San Francisco", "San Jose",     "Santiago",
    "Sao Paulo",      "Seattle",     "Seoul",         "Seville",      "Shanghai",
    "Singapore",      "Sofia",       "Stockholm",     "Stuttgart",    "Sydney",
    "Taipei",         "Tallinn",     "Tampa",         "Tel Aviv",     "Tokyo",
    "Toronto",        "Toulouse",    "Turin",         "Valencia",     "Vancouver",
    "Venice",         "Vienna",      "Vilnius",       "Warsaw",       "Washington",
    "Wellington",     "Zagreb",      "Zurich",        "Aachen",       "Bern",
    "Bordeaux",       "Bremen",      "Dresden",       "Dusseldorf",   "Florence",
    "Gothenburg",     "Graz",        "Hanover",       "Krakow",       "Lausanne",
    "Malmo",          "Nuremberg",   "Strasbourg",    "Utrecht",      "Wroclaw"};

const char* const kDepartments[] = {"Engineering", "Sales",      "Marketing", "Finance",
                                    "Support",     "Operations", "Legal",     "HR"};

// "EMEA" and "emea" differ as bytes but tie once case is folded, so a sort that ignores case sees
// three groups, one of them with about half of the rows.
const char* const kRegions[] = {"EMEA", "Americas", "APAC", "emea"};

// The first eight bytes of a code take just four values, such as "ORD-2026", so comparing those
// alone cannot order codes within a prefix.
const char* const kCodePrefixes[] = {"ORD-2026-", "ORD-2025-", "INV-2026-", "PO-2026-"};

// A long common stretch that many paths share, as files under one share do.
constexpr const char* kPathRoot =
    "https://files.example.com/shares/Finance/Reporting/Quarterly-Statements/2026/"
    "Subsidiaries/Europe/Central/Consolidated/Working-Papers/Drafts-for-Review/"
    "Accounts-Payable/Vendor-Invoices/Scanned-Originals/Archive-Batch-Exports/"
    "Reconciliation-Workbooks/Supporting-Schedules/Year-End-Adjustments/";

// Taken by reference so that the array keeps its length for std::size; this serves plain arrays
// and std::array alike. The distribution includes both ends, hence the - 1, and an empty array
// would wrap that bound around.
template <class Array>
const char* Pick(const Array& array, std::mt19937& random) {
  return array[std::uniform_int_distribution<std::size_t>(0, std::size(array) - 1)(random)];
}

// Both ends are included: Between(0, 9, random) gives ten values, each as likely as the others.
int Between(int low, int high, std::mt19937& random) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

// Each letter takes two draws, one bit for its case and a number from 0 to 25 for its place in the
// alphabet: 'A' + 3 is 'D'. `count` must not be negative, as the cast would turn it into a huge
// size.
std::string RandomLetters(int count, std::mt19937& random) {
  std::string text(static_cast<std::size_t>(count), 'a');
  for (char& c : text) {
    c = static_cast<char>(((random() & 1) != 0 ? 'a' : 'A') + Between(0, 25, random));
  }
  return text;
}

// Now and then all in capitals or all in small letters, as data typed by hand is.
std::string MixedCase(std::string text, std::mt19937& random) {
  // One roll decides for the whole text: 0 gives capitals, 1 small letters, and the other eight of
  // ten leave it as it came.
  const int roll = Between(0, 9, random);
  if (roll == 0) {
    // The cast to unsigned char matters for UTF-8 names, whose bytes above 0x7F may be negative as
    // char, which toupper does not accept. In the default "C" locale those bytes stay as they are
    // and only ASCII letters change.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  } else if (roll == 1) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// Days stop at 28 so that each one exists in every month, which gives 42 * 12 * 28 = 14,112
// different dates. Zero padding makes text order the same as date order.
std::string Date(std::mt19937& random) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", Between(1985, 2026, random),
                Between(1, 12, random), Between(1, 28, random));
  return text;
}

// The format starts with the space that parts date and time, so the result has 19 bytes, the first
// ten of them the date.
std::string DateTime(std::mt19937& random) {
  char text[16];
  std::snprintf(text, sizeof text, " %02d:%02d:%02d", Between(0, 23, random),
                Between(0, 59, random), Between(0, 59, random));
  return Date(random) + text;
}

std::string Email(std::mt19937& random) {
  std::string given = Pick(kGiven, random);
  std::string family = Pick(kFamily, random);
  for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : family) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string local;
  // Four equally likely forms; for Anna Kowalski they are anna.kowalski, akowalski, anna_kowalski
  // and kowalski.anna.
  switch (Between(0, 3, random)) {
    case 0:
      local = given + "." + family;
      break;
    case 1:
      local = given.substr(0, 1) + family;
      break;
    case 2:
      local = given + "_" + family;
      break;
    default:
      local = family + "." + given;
      break;
  }
  // Two of three addresses get a number from 1 to 999, which thins out the ties between equal
  // names.
  if (Between(0, 2, random) != 0) local += std::to_string(Between(1, 999, random));
  // One address in ten starts with a capital, so that equal addresses can differ in case alone.
  // The name lists used here are plain ASCII and hold no empty name, so local[0] exists and is not
  // negative.
  if (Between(0, 9, random) == 0) local[0] = static_cast<char>(std::toupper(local[0]));
  return local + "@" + Pick(kDomains, random);
}

// Padded to nine digits, so codes with the same prefix sort by number: 481516 becomes 000481516.
std::string Code(std::mt19937& random) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%09d", Between(0, 999999999, random));
  return std::string(Pick(kCodePrefixes, random)) + digits;
}

// The case is rolled over the joined name, so family and given name change together.
std::string Name(std::mt19937& random) {
  return MixedCase(std::string(Pick(kFamily, random)) + " " + Pick(kGiven, random), random);
}

std::string LongPath(std::mt19937& random) {
  // Folders of the shared root, then a file named by its number: texts share their first 90 to
  // 290 bytes with many others and differ in the last ones.
  static const std::string root = kPathRoot;
  // The root has 291 bytes, so each cut up to 290 gives its full length; a higher bound would need
  // a longer root, as substr stops at the end. The cut may fall inside a folder's name. With the
  // 15 bytes of the file name, paths run from 105 to 305 bytes.
  const auto shared = static_cast<std::size_t>(Between(90, 290, random));
  char file[24];
  std::snprintf(file, sizeof file, "/doc-%06d.pdf", Between(0, 999999, random));
  std::string path = root.substr(0, shared) + file;
  return path;
}

const char* const kUrlHosts[] = {"https://www.example.com/", "https://shop.example.com/",
                                 "https://www.example.org/"};
const char* const kUrlSegments[] = {"catalog", "item", "products", "en",    "de",
                                    "support", "blog", "2026",     "media", "Category"};

// Ends in the row's own id, so that no two URLs tie.
std::string Url(int id, std::mt19937& random) {
  std::string url = Pick(kUrlHosts, random);
  // One to three segments, each drawn on its own, so the same one may come twice in a URL.
  for (int k = Between(1, 3, random); k > 0; --k)
    url += std::string(Pick(kUrlSegments, random)) + "/";
  // The id is not padded, so under the same head 10 sorts before 9.
  return url + std::to_string(id);
}

// Some words carry capitals of their own, so a sentence that MixedCase leaves alone still mixes
// cases.
const char* const kVocabulary[] = {"the",  "a",      "order", "was",     "shipped", "to",
                                   "our",  "client", "in",    "Berlin",  "late",    "and",
                                   "Paid", "by",     "card",  "invoice", "please",  "note",
                                   "that", "item",   "is",    "back",    "ORDERED", "with"};

std::string FreeText(std::mt19937& random) {
  // A lower bound rather than the exact size: words are added until it is reached, so the last one
  // may pass it. With the longest words at seven letters and the full stop, a text has at most 258
  // bytes.
  const auto length = static_cast<std::size_t>(Between(60, 250, random));
  std::string text;
  while (text.size() < length) {
    if (!text.empty()) text += ' ';
    text += Pick(kVocabulary, random);
  }
  // The length asked for is at least 60, so the loop has added a word and text[0] exists.
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return MixedCase(text + ".", random);
}

// Only the cents are padded, so text order is not price order: "1249.90" sorts before "99.50".
std::string Price(std::mt19937& random) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", Between(0, 4999, random), Between(0, 99, random));
  return text;
}

// The bytes are written as UTF-8 escapes, two for each accented letter. "Ana" has no accent, so
// plain and accented names meet in one column.
const char* const kAccentedGiven[] = {"Ren\xc3\xa9",     "Zo\xc3\xab",    "Andr\xc3\xa9",
                                      "\xc3\x89mile",    "J\xc3\xbcrgen", "\xc3\x85sa",
                                      "Fran\xc3\xa7ois", "Bj\xc3\xb6rn",  "Ana"};
// Some literals are split because a hex escape takes in every hex digit after it: without the
// break, the a that ends the second name would be read as part of \xad. The same holds before the
// b of "berg" and the e of "ez".
const char* const kAccentedFamily[] = {"M\xc3\xbcller",
                                       "Garc\xc3\xad"
                                       "a",
                                       "\xc3\x96zt\xc3\xbcrk",
                                       "Dvo\xc5\x99\xc3\xa1k",
                                       "L\xc3\xb3pez",
                                       "\xc3\x85"
                                       "berg",
                                       "Nu\xc3\xb1"
                                       "ez",
                                       "Weber",
                                       "\xc3\x89tienne"};

// Nine family names by nine given names make 81 pairs, so ties are heavy. In the default locale
// capitals reach the ASCII letters only, leaving the accented ones as listed.
std::string AccentedName(std::mt19937& random) {
  return MixedCase(std::string(Pick(kAccentedFamily, random)) + ", " + Pick(kAccentedGiven, random),
                   random);
}

// A vocabulary word joined to a family name, 24 * 100 = 2,400 pairs, then one random bit for the
// case of each letter. Equal words therefore seldom match byte for byte but tie once case is
// folded.
std::string RandomCaseWord(std::mt19937& random) {
  std::string word = Pick(kVocabulary, random);
  word += Pick(kFamily, random);
  for (char& c : word) {
    c = static_cast<char>((random() & 1) != 0 ? std::toupper(static_cast<unsigned char>(c))
                                              : std::tolower(static_cast<unsigned char>(c)));
  }
  return word;
}

// "k" and the row's number in eight digits: MakeTable shuffles the rows, so that they come in
// random order.
std::string Serial(int row) {
  // Eight digits keep text order equal to row order up to row 99,999,999. The first eight bytes
  // hold "k" and seven digits, so rows 40 to 49 share "k0000004" and differ in the ninth byte.
  char text[16];
  std::snprintf(text, sizeof text, "k%08d", row);
  return text;
}

// `row` reaches only the URLs and serials, which use it to keep their keys distinct; the other
// shapes rest on the generator alone, so their keys may repeat.
std::string FirstKey(Shape shape, int row, std::mt19937& random) {
  switch (shape) {
    case Shape::kFiveLetters:
      return RandomLetters(5, random);
    case Shape::kDates:
      return Date(random);
    case Shape::kDateTimes:
      return DateTime(random);
    case Shape::kEmails:
      return Email(random);
    case Shape::kCodes:
      return Code(random);
    case Shape::kNames:
      return Name(random);
    case Shape::kCities:
      return MixedCase(Pick(kCities, random), random);
    case Shape::kWords:
      return RandomLetters(Between(20, 40, random), random);
    case Shape::kLongPaths:
      return LongPath(random);
    case Shape::kDepartmentEmail:
      return MixedCase(Pick(kDepartments, random), random);
    case Shape::kRegionPath:
      return Pick(kRegions, random);
    case Shape::kUrls:
      return Url(row, random);
    case Shape::kFreeText:
      return FreeText(random);
    case Shape::kNumbers:
      // Not padded, so the texts differ in length and sort by their digits from the left.
      return std::to_string(Between(0, 999999, random));
    case Shape::kPrices:
      return Price(random);
    case Shape::kAccentedNames:
      return AccentedName(random);
    case Shape::kRandomCaseWords:
      return RandomCaseWord(random);
    case Shape::kYesNoEmpty:
      // The three values are equally likely, so about a third of the cells are empty.
      return std::string(Pick(std::array<const char*, 3>{"Y", "N", ""}, random));
    case Shape::kSparseEmails:
      // A draw of 0 out of 0 to 2 leaves the cell empty; such a row draws nothing for an address.
      return Between(0, 2, random) == 0 ? std::string() : Email(random);
    case Shape::kSerials:
      return Serial(row);
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // checks enum switches can point out a shape without a case.
  return "";
}

std::string SecondText(Shape shape, std::mt19937& random) {
  switch (shape) {
    case Shape::kDepartmentEmail:
      return Email(random);
    case Shape::kRegionPath:
      return LongPath(random);
    default:
      // One letter from A to H for the shapes with a single key: eight values, so each is held by
      // about an eighth of the rows.
      return std::string(1, static_cast<char>('A' + Between(0, 7, random)));
  }
}

}  // namespace

// The names are string literals, so the pointer stays valid and the caller frees nothing; a value
// outside the enumerators gives "?".
const char* ShapeName(Shape shape) {
  switch (shape) {
    case Shape::kFiveLetters:
      return "five_letters";
    case Shape::kDates:
      return "dates";
    case Shape::kDateTimes:
      return "date_times";
    case Shape::kEmails:
      return "emails";
    case Shape::kCodes:
      return "codes";
    case Shape::kNames:
      return "names";
    case Shape::kCities:
      return "cities";
    case Shape::kWords:
      return "words_20_40";
    case Shape::kLongPaths:
      return "long_paths";
    case Shape::kDepartmentEmail:
      return "department_then_email";
    case Shape::kRegionPath:
      return "region_then_path";
    case Shape::kUrls:
      return "urls";
    case Shape::kFreeText:
      return "free_text";
    case Shape::kNumbers:
      return "numbers";
    case Shape::kPrices:
      return "prices";
    case Shape::kAccentedNames:
      return "accented_names";
    case Shape::kRandomCaseWords:
      return "random_case_words";
    case Shape::kYesNoEmpty:
      return "yes_no_empty";
    case Shape::kSparseEmails:
      return "sparse_emails";
    case Shape::kSerials:
      return "serials";
  }
  return "?";
}

// Must agree with SecondText: these are the two shapes for which it returns a real key rather than
// a single letter.
bool HasTwoKeys(Shape shape) {
  return shape == Shape::kDepartmentEmail || shape == Shape::kRegionPath;
}

// `rows` must not be negative, since the cast in reserve would turn it into a huge size; 0 gives
// an empty table.
std::vector<std::vector<std::string>> MakeTable(Shape shape, int rows, std::uint32_t seed) {
  // Mixing in the shape gives each one its own sequence under the same seed: seed 1 with kEmails,
  // whose value is 3, starts from 1012. The standard fixes what mt19937 yields but not how
  // distributions and shuffle use it, so another standard library may build other texts from the
  // same seed.
  std::mt19937 random(seed * 1009 + static_cast<std::uint32_t>(shape));
  std::vector<std::vector<std::string>> table;
  table.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    // Drawn in two statements, so the first key's draws come before the second's; as arguments of
    // one call their order would be up to the compiler.
    std::string first = FirstKey(shape, r, random);
    std::string second = SecondText(shape, random);
    table.push_back({std::move(first), std::move(second), "payload " + std::to_string(r)});
  }
  // Serials are made in ascending order and would otherwise arrive sorted. Whole rows move, so the
  // payload still tells the number each row was made with.
  if (shape == Shape::kSerials) std::shuffle(table.begin(), table.end(), random);
  return table;
}

}  // namespace key_shapes
