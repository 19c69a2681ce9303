#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace cfxhost_test {

// How a run of cfxhost ended and what it wrote.
struct Outcome {
  int status = -1;  // the exit status, or -1 when it did not exit
  int signal = 0;   // the signal that ended it, or 0
  bool timedOut = false;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string input;         // standard input
  int timeoutSeconds = 120;  // then the run is killed and reported as timed out
  rlim_t dataLimit = 0;      // RLIMIT_DATA for the run, 0 for none
  rlim_t fileSizeLimit = 0;  // RLIMIT_FSIZE for the run (SIGXFSZ ignored), 0 for none
};

// Runs the cfxhost program with `arguments`, its standard streams in the scratch folder.
Outcome RunCfxhost(const std::vector<std::string>& arguments, const RunOptions& options);
inline Outcome RunCfxhost(const std::vector<std::string>& arguments,
                          const std::string& input = "") {
  RunOptions options;
  options.input = input;
  return RunCfxhost(arguments, options);
}

// A folder of this test program's own, made on first use and removed with everything in it
// when the program's tests end.
const std::string& Scratch();
// Writes `bytes` to `name` in the scratch folder and returns its path.
std::string ScratchFile(const std::string& name, const std::string& bytes);

std::string Slurp(const std::string& path);
bool Exists(const std::string& path);

}  // namespace cfxhost_test
