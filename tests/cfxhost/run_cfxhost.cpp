#include "run_cfxhost.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace cfxhost_test {

namespace {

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

const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

void Limit(int resource, rlim_t value) {
  if (value == 0) return;
  const rlimit limit{value, value};
  setrlimit(resource, &limit);
}

}  // namespace

const std::string& Scratch() {
  if (ScratchPath().empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "cfxhost-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    ScratchPath() = pattern;
  }
  return ScratchPath();
}

std::string ScratchFile(const std::string& name, const std::string& bytes) {
  const std::string path = Scratch() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

Outcome RunCfxhost(const std::vector<std::string>& arguments, const RunOptions& options) {
  const std::string in = ScratchFile("stdin", options.input);
  const std::string out = Scratch() + "/stdout";
  const std::string err = Scratch() + "/stderr";
  std::vector<std::string> words = {CFXHOST_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // fork and exec rather than posix_spawn, so that the child can take its limits first.
  const pid_t pid = fork();
  if (pid == 0) {
    const int streams[] = {open(in.c_str(), O_RDONLY),
                           open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                           open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    for (int fd = 0; fd < 3; ++fd) dup2(streams[fd], fd);
    Limit(RLIMIT_DATA, options.dataLimit);
    if (options.fileSizeLimit != 0) {
      signal(SIGXFSZ, SIG_IGN);
      Limit(RLIMIT_FSIZE, options.fileSizeLimit);
    }
    execv(CFXHOST_PROGRAM, argv.data());
    _exit(127);
  }
  Outcome outcome;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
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
  outcome.err = Slurp(err);
  return outcome;
}

}  // namespace cfxhost_test
