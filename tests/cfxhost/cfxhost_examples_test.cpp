// The shipped examples, sorted by cfxhost, give the committed outputs byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cfxhost/run_cfxhost.h"

namespace {

using cfxhost_test::kLibrary;
using cfxhost_test::Outcome;
using cfxhost_test::RunCfxhost;
using cfxhost_test::Scratch;
using cfxhost_test::Slurp;

// The shipped examples, sorted, give the committed files byte for byte: on Windows as on Linux,
// to standard output and to a file.
TEST(Cfxhost, ShippedExamplesGiveTheCommittedOutput) {
  struct Case {
    const char* input;
    std::vector<std::string> attributes;
    const char* expected;
  };
  const Case cases[] = {
      {"staff.csv",
       {"COLUMN1=DEPARTMENT", "COLUMN2=NAME", "ORDER2=desc"},
       "staff-by-department-then-name-desc.csv"},
      {"staff.json",
       {"COLUMN1=CITY", "ORDER1=desc", "COLUMN2=HIRED"},
       "staff-by-city-desc-then-hired.json"},
      {"staff.csv", {"COLUMN1=NAME", "--to", "json"}, "staff-by-name.json"},
      {"staff.json",
       {"COLUMN1=SALARY", "ORDER1=desc", "--to", "csv", "-d", ";"},
       "staff-by-salary-desc.semicolon.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string expected = Slurp(std::string(EXPECTED_OUTPUT_DIR) + "/" + c.expected);
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> arguments = {kLibrary, std::string(EXAMPLES_DIR) + "/" + c.input};
    arguments.insert(arguments.end(), c.attributes.begin(), c.attributes.end());
    const Outcome printed = RunCfxhost(arguments);
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_TRUE(printed.out == expected) << "standard output differs from " << c.expected;

    const std::string file = Scratch() + "/" + c.expected;
    arguments.insert(arguments.end(), {"-o", file});
    const Outcome written = RunCfxhost(arguments);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_TRUE(Slurp(file) == expected) << file << " differs from " << c.expected;
  }
}

}  // namespace
