#pragma once

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <string>
#include <vector>

namespace cfxhost_test {

// How a run of cfxhost ended and what it wrote.
struct Outcome {
  int status = -1;  // the exit status (on Windows a crash's exception code), or -1 if none
  int signal = 0;   // the signal that ended it, or 0
  bool timedOut = false;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string input;                     // standard input
  int timeoutSeconds = 120;              // then the run is killed and reported as timed out
  std::string workingDirectory;          // where the run starts; empty for the test's own
  std::vector<std::string> environment;  // NAME=VALUE set for the run, beside the test's own
#if !defined(_WIN32)
  rlim_t dataLimit = 0;               // RLIMIT_DATA for the run, 0 for none
  rlim_t fileSizeLimit = 0;           // RLIMIT_FSIZE for the run, 0 for none
  bool fileSizeSignalIgnored = true;  // with that limit, SIGXFSZ ignored, else its default action
  bool standardErrorClosed = false;   // the run starts with descriptor 2 closed (2>&-)
  bool mayNotChown = false;           // the run may not give a file away (CAP_CHOWN dropped)
#endif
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

#if defined(_WIN32)
// The system's message for an error code, %1 filled in with `argument`, as cfxhost reports it.
std::string SystemText(unsigned long code, const std::string& argument = "");
#endif

}  // namespace cfxhost_test
