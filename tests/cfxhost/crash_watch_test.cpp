// A crash on a thread cfxhost started itself is cfxhost's own, in any phase: the watch names no
// library for it and leaves it to the system, while a crash on any other thread in a phase is
// reported as the library's. Either way the watch's last step (removing the output's temporary
// file) runs first.

#include "platform/crash_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>

namespace {

using cfxhost::CrashWatch;

const char* const kCrashedWhile[] = {nullptr, "the library crashed while writing: "};
const char* const kEndedWhile[] = {nullptr, "the library ended the process\n"};

void SayRemoved() {
  const char text[] = "temporary file removed\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

// Crashes on a new thread while the watch is in phase 1, the thread marked as cfxhost's own or
// not.
void CrashOnAThread(bool ownThread) {
  const CrashWatch watch(cfxhost::WatchWords{kCrashedWhile, kEndedWhile, 4, SayRemoved});
  CrashWatch::SetPhase(1);
  std::thread([ownThread] {
    if (ownThread) CrashWatch::MarkOwnThread();
    std::raise(SIGSEGV);
  }).join();
}

TEST(CrashWatchDeathTest, ACrashOnAThreadOfCfxhostsOwnIsNotTheLibrarys) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(CrashOnAThread(false), testing::KilledBySignal(SIGSEGV),
              "^temporary file removed\nthe library crashed while writing: SIGSEGV");
  EXPECT_EXIT(CrashOnAThread(true), testing::KilledBySignal(SIGSEGV),
              "^temporary file removed\n$");
}

}  // namespace
