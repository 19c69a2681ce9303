// Copies of cell texts that cannot be made. This binary is linked with the string duplication
// wrapped (-Wl,--wrap=strdup), so the N-th copy that the tag makes can be made to fail.

#include <gtest/gtest.h>

#include <cstring>

#include "tag/tag_messages.h"
#include "tag_call.h"

extern "C" char* __real_strdup(const char* text);

namespace {

// Counts the copies made while armed, and fails the one numbered failAt (from 1).
struct StrdupFault {
  bool armed = false;
  long long calls = 0;
  long long failAt = 0;
};
StrdupFault gStrdupFault;

}  // namespace

extern "C" char* __wrap_strdup(const char* text) {
  if (gStrdupFault.armed && ++gStrdupFault.calls == gStrdupFault.failAt) return nullptr;
  return __real_strdup(text);
}

namespace tindral_test {
namespace {

using standin::HostException;

CCFXException* RunWithCopyFailing(TagCall& call, long long failAt) {
  gStrdupFault = {true, 0, failAt};
  CCFXException* escaped = call.Run(&ProcessTagRequest);
  gStrdupFault.armed = false;
  return escaped;
}

std::vector<std::vector<std::string>> Keys() {
  return {{"q", "2"}, {"B", "9"}, {"z", "1"}, {"b", "3"}, {"Q", "2"}, {"a", "5"}, {"z", ""}};
}

TEST(MemoryFailure, EveryCopyFailingInTurnTakesTheUnexpectedErrorPath) {
  const Attributes attributes{{"COLUMN1", "K1"}, {"COLUMN2", "K2"}, {"ORDER1", "DESC"}};
  TagCall clean(KeyedColumns(2), KeyedRows(Keys()), attributes);
  ASSERT_EQ(RunWithCopyFailing(clean, 0), nullptr);
  const long long copies = gStrdupFault.calls;
  ASSERT_GT(copies, 0);

  for (long long n = 1; n <= copies; ++n) {
    SCOPED_TRACE(testing::Message() << "copy " << n << " of " << copies << " fails");
    TagCall call(KeyedColumns(2), KeyedRows(Keys()), attributes);
    const Rows before = call.query.rows();
    ASSERT_NE(RunWithCopyFailing(call, n), nullptr);
    ASSERT_NE(call.Raised(), nullptr);
    EXPECT_EQ(call.Raised()->kind(), HostException::Kind::kRaised);
    EXPECT_EQ(call.Raised()->error(), kErrorText);
    EXPECT_EQ(call.Raised()->diagnostics(), kUnexpectedError);
    EXPECT_TRUE(call.request.variables().empty());
    EXPECT_TRUE(call.monitor.violations().empty());
    ExpectSameWholeRows(call, before);
  }
}

}  // namespace
}  // namespace tindral_test
