// The built CFX_Tindral library, opened and called the way the server does it.

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#endif

#include <cstdio>
#include <functional>
#include <thread>

#include "testing/tag_call/tag_call.h"

namespace tindral_test {
namespace {

using standin::HostOperation;
using standin::TextLending;

// Opens the library once for the whole test program and finds the entry point by name.
#if defined(_WIN32)
EntryPoint LoadedEntry() {
  static EntryPoint entry = [] {
    HMODULE library = LoadLibraryA(CFX_TINDRAL_LIBRARY);
    if (library == nullptr) {
      ADD_FAILURE() << "LoadLibrary failed: error " << GetLastError();
      return EntryPoint{nullptr};
    }
    return reinterpret_cast<EntryPoint>(
        reinterpret_cast<void*>(GetProcAddress(library, "ProcessTagRequest")));
  }();
  return entry;
}
#else
EntryPoint LoadedEntry() {
  static EntryPoint entry = [] {
    void* library = dlopen(CFX_TINDRAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      ADD_FAILURE() << dlerror();
      return EntryPoint{nullptr};
    }
    return reinterpret_cast<EntryPoint>(dlsym(library, "ProcessTagRequest"));
  }();
  return entry;
}
#endif

TEST(LoadedLibrary, SortsThroughTheExportedEntryPoint) {
  ASSERT_NE(LoadedEntry(), nullptr);
  TagCall call(KeyedColumns(1), KeyedRows({{"b"}, {"a"}, {"B"}, {"c"}}),
               {{"COLUMN1", "K1"}, {"ORDER1", "desc"}});
  ASSERT_EQ(call.Run(LoadedEntry()), nullptr);
  EXPECT_EQ(FormerRows(call.query), "4,3,1,2");
}

TEST(LoadedLibrary, ReportsAValidationErrorWithTheFixedTexts) {
  ASSERT_NE(LoadedEntry(), nullptr);
  TagCall call(KeyedColumns(1), KeyedRows({{"b"}, {"a"}}), {{"COLUMN1", "NAME"}});
  ASSERT_NE(call.Run(LoadedEntry()), nullptr);
  ASSERT_NE(call.Raised(), nullptr);
  EXPECT_EQ(call.Raised()->error(), "Error occurred in CFX_TINDRAL tag");
  EXPECT_EQ(call.Raised()->diagnostics(), "Column COLUMN1 not found in QUERY.");
  EXPECT_EQ(call.request.variables(),
            (std::vector<standin::MemoryRequest::Variable>{
                {"Tindral.Error", "Column COLUMN1 not found in QUERY."}}));
}

TEST(LoadedLibrary, PassesAServerExceptionBackAcrossTheBoundary) {
  ASSERT_NE(LoadedEntry(), nullptr);
  TagCall call(KeyedColumns(1), KeyedRows({{"b"}, {"a"}, {"c"}}), {{"COLUMN1", "K1"}});
  call.SetFaultPlan({HostOperation::kSetData, 2, false});
  CCFXException* escaped = call.Run(LoadedEntry());
  ASSERT_EQ(call.monitor.injected().size(), 1U);
  EXPECT_EQ(escaped, call.monitor.injected()[0]);
  EXPECT_EQ(call.request.rethrown(), escaped);
  EXPECT_TRUE(call.request.variables().empty());
  EXPECT_EQ(FormerRows(call.query), "1,2,3");  // the failed first exchange was put back
}

// Runs `work` on a thread whose stack is `bytes` long. On Windows that is the stack's
// reservation; Wine gives every thread a larger stack than a small reservation asks for, so
// there this proves the deep orders sort, not the stack they need.
#if defined(_WIN32)
void RunOnStack(std::size_t bytes, const std::function<void()>& work) {
  auto trampoline = [](void* argument) -> DWORD {
    (*static_cast<const std::function<void()>*>(argument))();
    return 0;
  };
  HANDLE thread =
      CreateThread(nullptr, bytes, trampoline, const_cast<std::function<void()>*>(&work),
                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}
#else
void RunOnStack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto trampoline = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(
      pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&work)),
      0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}
#endif

std::string ZeroPadded(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%07d", number);
  return text;
}

// Ordered and reversed rows nest the partition steps as deep as the number of rows; a million
// of them sort on a 256 KiB stack, with distinct keys (which the planner's steps skip) and with
// each key twice (which it runs, ties and all). The texts are lent stored, as the host's copies
// would dominate the run.
TEST(LoadedLibrary, OrderedAndReversedRowsSortOnASmallStack) {
  ASSERT_NE(LoadedEntry(), nullptr);
  constexpr int kRows = 1000000;
  for (int copies : {1, 2}) {
    for (const char* arrived : {"in order", "reversed"}) {
      for (const char* order : {"ASC", "DESC"}) {
        SCOPED_TRACE(testing::Message()
                     << "each key " << copies << " times, " << arrived << ", " << order);
        const bool reversed = arrived[0] == 'r';
        std::vector<std::vector<std::string>> keys;
        for (int r = 0; r < kRows; ++r) {
          keys.push_back({ZeroPadded((reversed ? kRows - 1 - r : r) / copies)});
        }
        TagCall call(KeyedColumns(1), KeyedRows(keys), {{"COLUMN1", "K1"}, {"ORDER1", order}},
                     TextLending::kStored);
        RunOnStack(256 * 1024, [&] { call.Run(LoadedEntry()); });
        ASSERT_EQ(call.escaped, nullptr);
        const auto& rows = call.query.rows();
        const bool ascending = order[0] == 'A';
        for (int r = 0; r < kRows; ++r) {
          const int rank = ascending ? r : kRows - 1 - r;
          ASSERT_EQ(rows[r][1], ZeroPadded(rank / copies)) << "row " << r + 1;
          ASSERT_EQ(rows[r][2], "payload of row " + rows[r][0]) << "row " << r + 1;
        }
      }
    }
  }
}

// Invocations on separate requests run at once, each with the result it has alone.
TEST(LoadedLibrary, SeparateRequestsRunAtOnce) {
  ASSERT_NE(LoadedEntry(), nullptr);
  constexpr int kThreads = 8;
  constexpr int kCallsPerThread = 20;
  std::vector<std::vector<std::string>> keys;
  for (int r = 0; r < 300; ++r)
    keys.push_back({std::string(1, "aBbAcC"[r * 7 % 6]), ZeroPadded(r % 13)});
  const Attributes attributes{{"COLUMN1", "K1"}, {"COLUMN2", "K2"}, {"ORDER2", "DESC"}};
  TagCall alone(KeyedColumns(2), KeyedRows(keys), attributes);
  ASSERT_EQ(alone.Run(LoadedEntry()), nullptr);
  const std::string expected = FormerRows(alone.query);

  std::vector<std::string> results(kThreads * kCallsPerThread);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsPerThread; ++i) {
        TagCall call(KeyedColumns(2), KeyedRows(keys), attributes);
        call.Run(LoadedEntry());
        results[t * kCallsPerThread + i] = FormerRows(call.query);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ(result, expected);
}

#if defined(_WIN32)
// The DLL's version resource, as Explorer's Properties and the server's administrator show it.
std::string VersionString(const std::string& name) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(CFX_TINDRAL_LIBRARY, &ignored);
  if (size == 0) return "<no version resource>";
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(CFX_TINDRAL_LIBRARY, 0, size, block.data())) return "<unreadable>";
  void* value = nullptr;
  UINT length = 0;
  const std::string key = "\\StringFileInfo\\040904B0\\" + name;
  if (!VerQueryValueA(block.data(), key.c_str(), &value, &length) || length == 0) return "";
  return static_cast<const char*>(value);
}

TEST(LoadedLibrary, VersionResourceGivesTheVersionAndTheKindOfBuild) {
  EXPECT_EQ(VersionString("FileVersion"), CFX_TINDRAL_VERSION);
  EXPECT_EQ(VersionString("OriginalFilename"), "CFX_Tindral.dll");
#if defined(__MINGW32__)
  EXPECT_NE(VersionString("Comments").find("Test build (mingw-w64 cross build)"), std::string::npos)
      << VersionString("Comments");
#endif
}
#endif

}  // namespace
}  // namespace tindral_test
