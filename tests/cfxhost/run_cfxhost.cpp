/*
 * Starts the program under test as a child process, gives it bytes as standard input and returns
 * how it ended, what it wrote to both output streams and whether it ran out of time. Windows and
 * Linux each have their own way of doing this behind the same signature. The streams go through
 * files with fixed names in one scratch folder, so a run overwrites the files of the run before,
 * and two runs at once in one test process would mix. On Linux the options take effect between
 * fork and exec, which leaves the test process's own limits, signals and user as they were.
 */
#include "tests/cfxhost/run_cfxhost.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace cfxhost_test {

namespace {

// Empty until Scratch() has made the folder, which is also how the cleanup knows whether there is
// anything to remove. A static inside a function is ready at its first use, whatever the order of
// static initialisation.
std::string& ScratchPath() {
  static std::string path;
  return path;
}

// Removes the scratch folder once every test has run.
class ScratchCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!ScratchPath().empty()) std::filesystem::remove_all(ScratchPath());
  }
};

// The variable is there so that the registration runs before main. GoogleTest takes ownership of
// the environment and deletes it.
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

#if !defined(_WIN32)
// Writes `text` to the file at `path`, as /proc's maps are written; false when it cannot.
bool WriteText(const char* path, const std::string& text) {
  const int descriptor = open(path, O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  // The kernel takes an id map in a single write, so a short write counts as failure and is not
  // continued.
  const bool written =
      write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(descriptor);
  return written;
}

// In the forked run: a mount namespace of its own, whose mounts reach no other namespace, with
// `source` bind-mounted over `target`. False where the system allows none.
bool BindMountAlone(const std::string& source, const std::string& target, bool readOnly) {
  // A mount namespace alone needs privilege. Without it, a user namespace made in the same call
  // gives the process the rights to mount inside it.
  if (unshare(CLONE_NEWNS) != 0) {
    // Read before unshare: in a new user namespace without a map, both calls would return the
    // overflow id.
    const uid_t user = getuid();
    const gid_t group = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // An unprivileged process may write gid_map only after setgroups is denied, so the order
    // matters. For user 1000 the map reads "0 1000 1": id 0 inside stands for 1000 outside, for a
    // range of one id.
    if (!WriteText("/proc/self/setgroups", "deny") ||
        !WriteText("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(group) + " 1")) {
      return false;
    }
  }
  // Where / is mounted shared, a new mount would spread to the other namespaces, so the whole tree
  // is made private first.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  // The kernel ignores the read-only flag on the first bind, so it takes a second mount call that
  // remounts the target.
  return !readOnly ||
         mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Zero means that no limit is asked for. Soft and hard limit get the same value, so an
// unprivileged run cannot raise it again.
void Limit(int resource, rlim_t value) {
  if (value == 0) return;
  const rlimit limit{value, value};
  setrlimit(resource, &limit);
}
#endif

}  // namespace

const std::string& Scratch() {
  if (ScratchPath().empty()) {
    // A new folder under a random name: create_directory says whether it was there before.
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (;;) {
      const auto path = std::filesystem::temp_directory_path() /
                        ("cfxhost-test-" + std::to_string(random() % 1000000000));
      if (std::filesystem::create_directory(path)) {
        ScratchPath() = path.u8string();
        break;
      }
    }
  }
  return ScratchPath();
}

// Replaces a file of the same name. The stream is a temporary that closes at the end of its
// statement, so the bytes are written out before the path is returned.
std::string ScratchFile(const std::string& name, const std::string& bytes) {
  const std::string path = Scratch() + "/" + name;
  // Paths are UTF-8 here, as cfxhost takes them; u8path says so on Windows too.
  std::ofstream(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string FreshFolder(const std::string& name) {
  const std::string folder = Scratch() + "/" + name;
  std::filesystem::remove_all(std::filesystem::u8path(folder));
  std::filesystem::create_directories(std::filesystem::u8path(folder));
  return folder;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder))) {
    names.push_back(entry.path().filename().u8string());
  }
  // Directory iteration has no set order, so the names are sorted for tests to compare.
  std::sort(names.begin(), names.end());
  return names;
}

// Looks at the entry itself and follows no link, so a symbolic link whose target is gone still
// counts as existing.
bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(
      std::filesystem::symlink_status(std::filesystem::u8path(path), ignored));
}

#if defined(_WIN32)

namespace {

// One argument as CommandLineToArgvW reads it back: quoted, with the backslashes before a quote
// doubled and the quote escaped.
std::wstring Quoted(const std::string& argument) {
  // The first call only measures the UTF-16 length, and the second fills the string. With an
  // explicit input size, no terminator is counted.
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, argument.data(),
                                                   static_cast<int>(argument.size()), nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, argument.data(), static_cast<int>(argument.size()), wide.data(),
                      static_cast<int>(wide.size()));
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : wide) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote. One backslash and a quote become three
    // backslashes and the quote (2 * 1 + 1), while the backslash in a\b stays single.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // Trailing backslashes stand before the closing quote, so they are doubled; otherwise the last
  // would escape it and the argument would run on into the next.
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// The handle must be inheritable for the child to use it as a standard stream. Opening for writing
// empties what an earlier run left.
HANDLE OpenInherited(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Outcome RunCfxhost(const std::vector<std::string>& arguments, const RunOptions& options) {
  const std::string in = ScratchFile("stdin", options.input);
  const std::string out = Scratch() + "/stdout";
  const std::string err = Scratch() + "/stderr";
  const std::string program = options.program.empty() ? CFXHOST_PROGRAM : options.program;
  std::wstring commandLine = Quoted(program);
  for (const std::string& argument : arguments) commandLine += L" " + Quoted(argument);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = OpenInherited(in, false);
  startup.hStdOutput = OpenInherited(out, true);
  startup.hStdError = OpenInherited(err, true);
  PROCESS_INFORMATION process{};
  const std::wstring directory = std::filesystem::u8path(options.workingDirectory).wstring();
  // The run inherits this process's environment, with the options' settings for its start.
  for (const std::string& setting : options.environment) {
    const std::size_t equals = setting.find('=');
    SetEnvironmentVariableA(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str());
  }
  const BOOL started =
      CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                     directory.empty() ? nullptr : directory.c_str(), &startup, &process);
  for (const std::string& setting : options.environment) {
    SetEnvironmentVariableA(setting.substr(0, setting.find('=')).c_str(), nullptr);
  }
  for (HANDLE stream : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    CloseHandle(stream);
  }
  Outcome outcome;
  if (!started) {
    outcome.err = "CreateProcessW failed: error " + std::to_string(GetLastError());
    return outcome;
  }
  const DWORD milliseconds = static_cast<DWORD>(options.timeoutSeconds) * 1000;
  if (WaitForSingleObject(process.hProcess, milliseconds) == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 1);
    // TerminateProcess only begins the ending, so this waits until the process is gone before its
    // output is read.
    WaitForSingleObject(process.hProcess, INFINITE);
    outcome.timedOut = true;
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    outcome.status = static_cast<int>(code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  outcome.out = Slurp(out);
  outcome.err = Slurp(err);
  return outcome;
}

// The system allocates the buffer and stores its address in text, hence the cast of a pointer to a
// pointer and the LocalFree. On failure the length is 0 and the result is empty.
std::string SystemText(unsigned long code, const std::string& argument) {
  const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(argument.c_str())};
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0,
      reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
  std::string message(text == nullptr ? "" : text, length);
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

#else

Outcome RunCfxhost(const std::vector<std::string>& arguments, const RunOptions& options) {
  const std::string in = ScratchFile("stdin", options.input);
  const std::string out = Scratch() + "/stdout";
  const std::string err = Scratch() + "/stderr";
  const std::string program = options.program.empty() ? CFXHOST_PROGRAM : options.program;
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers lead into the strings of words, which must not change or go away before execv.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // An end of -1 means that there is no pipe, which the later checks in parent and child rely on.
  int pipeEnds[2] = {-1, -1};
  if (options.standardOutputNonBlockingPipe && pipe(pipeEnds) != 0) return Outcome{};
  // fork and exec rather than posix_spawn, so that the child can take its limits first.
  const pid_t pid = fork();
  if (pid == 0) {
    int streams[] = {open(in.c_str(), O_RDONLY),
                     open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                     open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    if (pipeEnds[1] >= 0) {
      close(pipeEnds[0]);
      // The flag belongs to the open pipe end, not to the descriptor number, so it survives dup2
      // and exec. A run that fills the pipe gets EAGAIN and does not block.
      fcntl(pipeEnds[1], F_SETFL, fcntl(pipeEnds[1], F_GETFL) | O_NONBLOCK);
      streams[1] = pipeEnds[1];
    }
    for (int fd = 0; fd < 3; ++fd) dup2(streams[fd], fd);
    // The run holds its streams under their standard numbers alone, as a shell gives them.
    for (int fd : streams) {
      if (fd > STDERR_FILENO) close(fd);
    }
    // Closed only after the dup2 loop, which would otherwise fill these numbers again.
    if (options.standardErrorClosed) close(STDERR_FILENO);
    if (options.standardInputClosed) close(STDIN_FILENO);
    Limit(RLIMIT_DATA, options.dataLimit);
    // A run that a signal ends leaves no core file behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The run starts with the signals the tests send at their defaults, as from a login shell,
    // whatever the test program was started with (under nohup it ignores SIGHUP); then the
    // options' own.
    for (int sent : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXCPU, SIGXFSZ, SIGALRM,
                     SIGVTALRM, SIGPROF}) {
      signal(sent, SIG_DFL);
    }
    // An ignored signal stays ignored across exec, so the program starts with it that way.
    for (int ignored : options.ignoredSignals) signal(ignored, SIG_IGN);
    if (options.umask >= 0) umask(static_cast<mode_t>(options.umask));
    // Out of the bounding set, CAP_CHOWN is gone from the program that exec starts, root or not.
    if (options.mayNotChown && prctl(PR_CAPBSET_DROP, CAP_CHOWN, 0, 0, 0) != 0) _exit(125);
    if (options.fileSizeLimit != 0) {
      // Set after the loops above, so this choice wins for SIGXFSZ. With the signal ignored, a
      // write past the limit fails with EFBIG and does not end the run.
      signal(SIGXFSZ, options.fileSizeSignalIgnored ? SIG_IGN : SIG_DFL);
      Limit(RLIMIT_FSIZE, options.fileSizeLimit);
    }
    if (options.user >= 0) {
      const auto id = static_cast<uid_t>(options.user);
      // Groups go first and the user last, since after setuid the process may no longer change its
      // groups.
      if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(124);
    }
    if (!options.bindTarget.empty() &&
        !BindMountAlone(options.bindSource, options.bindTarget, options.bindReadOnly)) {
      _exit(kNoNamespace);
    }
    // Comes after the bind mount, so that a directory under the target is entered as the mount
    // shows it.
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
      _exit(126);
    }
    for (const std::string& setting : options.environment) {
      const std::size_t equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and the buffered output that
    // fork copied from the test program. The setup steps above end with other codes, so the status
    // tells which one failed.
    _exit(127);
  }
  Outcome outcome;
  // While the parent held this end open, reading could not reach the end of the pipe, and the
  // output would look held open after every run.
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  int status = 0;
  // waitpid gives 0 while the child still runs, so this polls every 5 ms until it ends or the
  // deadline passes.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Collects the killed child, so that no zombie is left and it has stopped writing before its
      // output is read.
      waitpid(pid, &status, 0);
      outcome.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!outcome.timedOut) {
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  }
  outcome.out = Slurp(out);
  if (pipeEnds[0] >= 0) {
    // Read without waiting: a writing end still open somewhere shows as nothing to read yet,
    // where a closed one shows as the end.
    outcome.out.clear();
    fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
    char block[4096];
    ssize_t n = 0;
    while ((n = read(pipeEnds[0], block, sizeof block)) > 0) {
      outcome.out.append(block, static_cast<std::size_t>(n));
    }
    // A last read of 0 means that every writing end is closed. EAGAIN means that some process
    // still has one open, such as a child that outlived the run.
    outcome.standardOutputHeldOpen = n < 0 && errno == EAGAIN;
    close(pipeEnds[0]);
  }
  outcome.err = Slurp(err);
  return outcome;
}

#endif

Outcome SortInto(const std::string& output, const RunOptions& options, const std::string& library) {
  const std::string input = ScratchFile("input.csv", kUnsorted);
  return RunCfxhost({library, input, "COLUMN1=K", "-o", output}, options);
}

// Error output must be empty too, so a warning fails the case even when the sort succeeds. The
// checks do not stop at the first mismatch, so one failure shows status, errors and output
// together.
void ExpectSorts(const SortCase& c) {
  SCOPED_TRACE(c.name);
  std::vector<std::string> arguments = {kLibrary, "-"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const Outcome outcome = RunCfxhost(arguments, c.input);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, c.output);
}

}  // namespace cfxhost_test
