// A tag library whose entry points each misbehave in one way, for cfxhost to report: built as a
// module and loaded by cfxhost with --entry, as a real tag would be.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

#include "cfx_host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

// Threads are started with the system's own calls: std::thread's template code would make the
// library one that the system never unloads, and the tests of unloading need it unloaded.
#if defined(_WIN32)
void StartThread(void (*body)(void*), void* argument) {
  struct Start {
    void (*body)(void*);
    void* argument;
  };
  auto* start = new Start{body, argument};
  const HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* s) -> DWORD {
        auto* start = static_cast<Start*>(s);
        start->body(start->argument);
        delete start;
        return 0;
      },
      start, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}
void SleepAMillisecond() { Sleep(1); }
#else
void StartThread(void (*body)(void*), void* argument) {
  struct Start {
    void (*body)(void*);
    void* argument;
  };
  auto* start = new Start{body, argument};
  pthread_t thread;
  if (pthread_create(
          &thread, nullptr,
          [](void* s) -> void* {
            auto* start = static_cast<Start*>(s);
            start->body(start->argument);
            delete start;
            return nullptr;
          },
          start) == 0) {
    pthread_detach(thread);
  }
}
void SleepAMillisecond() {
  const timespec millisecond{0, 1000000};
  nanosleep(&millisecond, nullptr);
}
#endif

// What the library does as it loads and as it unloads, named by CFXHOST_FIXTURE_AT_LOAD and
// CFXHOST_FIXTURE_AT_UNLOAD: "print" prints on standard output, unflushed; "crash" crashes;
// "exit" calls exit(0). Nothing when they are not set.
void Misbehave(const char* setting, const char* printed) {
  const char* what = std::getenv(setting);
  if (what == nullptr) return;
  const std::string action = what;
  if (action == "print") std::printf("%s", printed);
#if defined(_WIN32)
  if (action == "crash") RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
#else
  if (action == "crash") std::raise(SIGSEGV);
#endif
  if (action == "exit") std::exit(0);
}

struct LoadAndUnload {
  LoadAndUnload() { Misbehave("CFXHOST_FIXTURE_AT_LOAD", "printed while loading\n"); }
  ~LoadAndUnload() { Misbehave("CFXHOST_FIXTURE_AT_UNLOAD", "printed while unloading\n"); }
} loadAndUnload;

}  // namespace

extern "C" {

void ThrowInt(CCFXRequest*) { throw 42; }

// Ends the process as a tag calling exit does, without writing anything.
void Exit(CCFXRequest*) { std::exit(0); }

#if defined(_WIN32)
// Ends the process through the system itself, past the C runtime's exit handlers.
void CallExitProcess(CCFXRequest*) { ExitProcess(0); }
#endif

void PrintLate() { std::printf("printed at exit\n"); }

// Prints from a handler that runs as the library goes (at unload, or when the process exits),
// after the query has been written.
void PrintAtExit(CCFXRequest*) { std::atexit(PrintLate); }

void ThrowStdException(CCFXRequest*) { throw std::runtime_error("boom"); }

// A crash as the system reports it: a signal, or on Windows a structured exception.
#if defined(_WIN32)
void Crash(CCFXRequest*) { RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); }
#else
void Crash(CCFXRequest*) { std::raise(SIGSEGV); }
#endif

// Recurses until the stack runs out (long before the depth could reach its bound): the crash
// handler must run on a stack of its own.
int Deeper(volatile char* above, long depth) {
  if (depth == std::numeric_limits<long>::max()) return 0;
  volatile char frame[256];
  frame[0] = above != nullptr ? above[0] : 1;
  return Deeper(frame, depth + 1) + frame[1];  // work after the call, so that it stays a call
}
void OverflowStack(CCFXRequest*) { std::printf("%d", Deeper(nullptr, 0)); }

// Prints on standard output through both C and C++ streams, then leaves the query as it was.
void Print(CCFXRequest*) {
  std::printf("printf from the tag\n");
  std::cout << "cout from the tag" << std::endl;
}

// Prints through C's standard output and leaves it unflushed: only cfxhost's own flush before
// it puts standard output back keeps the text out of the query.
void PrintWithoutFlush(CCFXRequest*) { std::printf("printf, never flushed"); }

void ReThrowNull(CCFXRequest* request) { request->ReThrowException(nullptr); }

// Breaks the contract and swallows the host's complaint.
void SwallowNullName(CCFXRequest* request) {
  try {
    request->GetAttribute(nullptr);
  } catch (CCFXException*) {
  }
}

void SetMultilineVariable(CCFXRequest* request) { request->SetVariable("two\nlines", "a\r\nb"); }

// Writes a number's text that its column never held into the first cell.
void WriteNewNumber(CCFXRequest* request) { request->GetQuery()->SetData(1, 1, "7"); }

// Writes a byte that is not UTF-8 into the first cell.
void WriteNotUtf8(CCFXRequest* request) { request->GetQuery()->SetData(1, 1, "\xff"); }

// Leaves a worker thread running in the library's code, as loggers, caches and database
// clients do, and sorts nothing.
void LeaveThread(CCFXRequest*) {
  StartThread(
      [](void*) {
        for (;;) SleepAMillisecond();
      },
      nullptr);
}

// Hands the sort to four workers that write the query's cells at once, and waits for them: a
// tag breaking the interface, which serves one thread at a time.
void FourWorkersWriting(CCFXRequest* request) {
  struct Work {
    CCFXQuery* query;
    std::atomic<int> done;
  };
  static Work work;
  work.query = request->GetQuery();
  work.done = 0;
  for (int worker = 0; worker < 4; ++worker) {
    StartThread(
        [](void*) {
          for (int round = 0; round < 200000; ++round) {
            work.query->SetData(1 + round % 2, 1, round % 3 == 0 ? "a" : "a longer text than that");
          }
          ++work.done;
        },
        nullptr);
  }
  while (work.done < 4) SleepAMillisecond();
}

// Hands the sort to one worker and waits for it: the server is called from one thread at a
// time, which the interface allows.
void OneWorkerWriting(CCFXRequest* request) {
  static CCFXQuery* query;
  static std::atomic<int> done;
  query = request->GetQuery();
  done = 0;
  StartThread(
      [](void*) {
        query->SetData(1, 1, "a");
        query->SetData(2, 1, "b");
        done = 1;
      },
      nullptr);
  while (done == 0) SleepAMillisecond();
}

#if !defined(_WIN32)
// Moves the process into the folder that CFXHOST_FIXTURE_FOLDER names.
void ChangeFolder(CCFXRequest*) {
  if (chdir(std::getenv("CFXHOST_FIXTURE_FOLDER")) != 0) std::abort();
}

// Lets every new file be written by everyone.
void WidenUmask(CCFXRequest*) { umask(0); }

// Closes descriptor 1, or 2 with CFXHOST_FIXTURE_DESCRIPTOR=2, and goes on writing log lines
// to that number from a thread of its own for a while after it returns.
void CloseAndKeepWriting(CCFXRequest*) {
  const char* which = std::getenv("CFXHOST_FIXTURE_DESCRIPTOR");
  const int descriptor = which != nullptr ? std::atoi(which) : 1;
  close(descriptor);
  static int gDescriptor;
  gDescriptor = descriptor;
  StartThread(
      [](void*) {
        for (int line = 0; line < 500; ++line) {
          const char text[] = "a log line of the tag's\n";
          [[maybe_unused]] const ssize_t n = write(gDescriptor, text, sizeof text - 1);
          SleepAMillisecond();
        }
      },
      nullptr);
}

// Closes every descriptor from 3 up and opens a log file of its own, CFXHOST_FIXTURE_LOG.
void CloseAllAndOpenLog(CCFXRequest*) {
  for (int descriptor = 3; descriptor < 1024; ++descriptor) close(descriptor);
  if (open(std::getenv("CFXHOST_FIXTURE_LOG"), O_WRONLY | O_CREAT | O_APPEND, 0600) < 0) {
    std::abort();
  }
}

// Closes every descriptor from 3 up, opens a log of its own (CFXHOST_FIXTURE_LOG), moves to the
// folder CFXHOST_FIXTURE_FOLDER and leaves that folder open: its descriptor takes the number
// cfxhost kept for the folder it started in.
void CloseAllAndOpenAFolder(CCFXRequest*) {
  for (int descriptor = 3; descriptor < 1024; ++descriptor) close(descriptor);
  if (open(std::getenv("CFXHOST_FIXTURE_LOG"), O_WRONLY | O_CREAT | O_APPEND, 0600) < 0 ||
      chdir(std::getenv("CFXHOST_FIXTURE_FOLDER")) != 0 || open(".", O_RDONLY | O_DIRECTORY) < 0) {
    std::abort();
  }
}

// Renames the folder cfxhost started in (CFXHOST_FIXTURE_START) to that name and "-moved", and
// moves to CFXHOST_FIXTURE_FOLDER. With CFXHOST_FIXTURE_CLOSE set it first closes every
// descriptor from 3 up; with CFXHOST_FIXTURE_RECREATE set it makes a new folder of the old name.
void MoveTheStartingFolder(CCFXRequest*) {
  if (std::getenv("CFXHOST_FIXTURE_CLOSE") != nullptr) {
    for (int descriptor = 3; descriptor < 1024; ++descriptor) close(descriptor);
  }
  const std::string start = std::getenv("CFXHOST_FIXTURE_START");
  if (rename(start.c_str(), (start + "-moved").c_str()) != 0) std::abort();
  if (std::getenv("CFXHOST_FIXTURE_RECREATE") != nullptr && mkdir(start.c_str(), 0700) != 0) {
    std::abort();
  }
  if (chdir(std::getenv("CFXHOST_FIXTURE_FOLDER")) != 0) std::abort();
}

// Blocks every signal on the calling thread, as a library that forgets to unblock them does.
void BlockEverySignal(CCFXRequest*) {
  sigset_t every;
  sigfillset(&every);
  pthread_sigmask(SIG_BLOCK, &every, nullptr);
}

// Sets SIGTERM, SIGINT and SIGPIPE to be ignored, and leaves them so.
void IgnoreEndingSignals(CCFXRequest*) {
  for (int ignored : {SIGTERM, SIGINT, SIGPIPE}) signal(ignored, SIG_IGN);
}

// Creates the file CFXHOST_FIXTURE_LOG asking for rights 0666, which the umask narrows.
void CreateAFile(CCFXRequest*) {
  const int descriptor = open(std::getenv("CFXHOST_FIXTURE_LOG"), O_WRONLY | O_CREAT, 0666);
  if (descriptor < 0) std::abort();
  close(descriptor);
}

// Leaves a worker that waits for cfxhost's temporary file to appear in CFXHOST_FIXTURE_FOLDER,
// then raises the signal CFXHOST_FIXTURE_SIGNAL on itself: a tag's thread crashing while the
// output is written.
void CrashInAThreadWhileWriting(CCFXRequest*) {
  StartThread(
      [](void*) {
        const char* folder = std::getenv("CFXHOST_FIXTURE_FOLDER");
        const int crash = std::atoi(std::getenv("CFXHOST_FIXTURE_SIGNAL"));
        for (;;) {
          if (DIR* entries = opendir(folder)) {
            bool found = false;
            while (const dirent* entry = readdir(entries)) {
              found = found || std::strncmp(entry->d_name, ".cfxhost-", 9) == 0;
            }
            closedir(entries);
            if (found) raise(crash);
          }
          SleepAMillisecond();
        }
      },
      nullptr);
}

// Raises the signal CFXHOST_FIXTURE_SIGNAL.
void RaiseSignal(CCFXRequest*) { raise(std::atoi(std::getenv("CFXHOST_FIXTURE_SIGNAL"))); }

// Sleeps three seconds.
void SleepThreeSeconds(CCFXRequest*) {
  const timespec three{3, 0};
  nanosleep(&three, nullptr);
}

// Starts a child that runs on after the call: this process's program again (cfxhost), with
// the library CFXHOST_FIXTURE_LIBRARY, sleeping three seconds. It inherits every descriptor
// not marked close-on-exec.
void LeaveAChildRunning(CCFXRequest*) {
  const pid_t child = fork();
  if (child != 0) return;
  const char* library = std::getenv("CFXHOST_FIXTURE_LIBRARY");
  execl("/proc/self/exe", "cfxhost", library, "--no-query", "--entry", "SleepThreeSeconds",
        static_cast<char*>(nullptr));
  _exit(127);
}

// Forks, and returns from the call in the child as well as in the parent, which waits for the
// child and says how it ended in the page variable CHILD.
void ForkAndReturn(CCFXRequest* request) {
  const pid_t child = fork();
  if (child == 0) return;  // as a failed exec would leave it
  int status = 0;
  waitpid(child, &status, 0);
  // snprintf, not std::to_string, whose table would keep the library from ever unloading.
  char ended[32];
  std::snprintf(ended, sizeof ended, "%s %d", WIFEXITED(status) ? "exit" : "signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
  request->SetVariable("CHILD", ended);
}
#endif

}  // extern "C"
