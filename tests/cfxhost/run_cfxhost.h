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
  // With standardOutputNonBlockingPipe: the pipe's writing end was still open somewhere (a
  // child process) when the run had ended.
  bool standardOutputHeldOpen = false;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string input;                     // standard input
  int timeoutSeconds = 120;              // then the run is killed and reported as timed out
  std::string workingDirectory;          // where the run starts; empty for the test's own
  std::vector<std::string> environment;  // NAME=VALUE set for the run, beside the test's own
  std::string program;                   // the cfxhost program to run; empty for the build's
#if !defined(_WIN32)
  rlim_t dataLimit = 0;               // RLIMIT_DATA for the run, 0 for none
  rlim_t fileSizeLimit = 0;           // RLIMIT_FSIZE for the run, 0 for none
  bool fileSizeSignalIgnored = true;  // with that limit, SIGXFSZ ignored, else its default action
  bool standardErrorClosed = false;   // the run starts with descriptor 2 closed (2>&-)
  bool standardInputClosed = false;   // the run starts with descriptor 0 closed (<&-)
  bool mayNotChown = false;           // the run may not give a file away (CAP_CHOWN dropped)
  std::vector<int> ignoredSignals;    // ignored when the run starts, as nohup or a script leaves
  int umask = -1;                     // the run's umask, or -1 for the test's own
  int user = -1;                      // runs as this user and group (root only), or -1
  // When set, the run has a mount namespace of its own (and a user namespace where it is not
  // root) in which the file `bindSource` is bind-mounted over the file `bindTarget`, read-only
  // when `bindReadOnly`. Where the system allows no such namespace the run exits with
  // kNoNamespace at once.
  std::string bindSource;
  std::string bindTarget;
  bool bindReadOnly = false;
  // Standard output is a pipe in non-blocking mode that nothing reads until the run ends, so a
  // write past the pipe's room fails with EAGAIN; `out` is what the pipe held then.
  bool standardOutputNonBlockingPipe = false;
#endif
};

// The status of a run that could not have the mount namespace it asked for.
constexpr int kNoNamespace = 123;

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
// A fresh, empty folder of that name in the scratch folder, and its path.
std::string FreshFolder(const std::string& name);
// The names in `folder`, sorted.
std::vector<std::string> NamesIn(const std::string& folder);
bool Exists(const std::string& path);

// The tag library under test.
inline const std::string kLibrary = CFX_TINDRAL_LIBRARY;

// A small query whose keys tie in every way a page meets: equal ignoring case, and equal.
inline const std::string kStaffCsv =
    "NAME,DEPT,SALARY\r\n"
    "bob,Sales,10\r\n"
    "Ann,sales,9\r\n"
    "cy,Legal,100\r\n"
    "al,SALES,9\r\n";

// A two-row query on column K, and the same sorted, as cfxhost writes it.
inline const std::string kUnsorted = "K\r\nb\r\na\r\n";
inline const std::string kSorted = "K\r\na\r\nb\r\n";

// Sorts kUnsorted on K into `output` with `library`.
Outcome SortInto(const std::string& output, const RunOptions& options = {},
                 const std::string& library = kLibrary);

// A query read from standard input, the arguments after LIBRARY and -, and what is written.
struct SortCase {
  const char* name;
  std::string input;
  std::vector<std::string> arguments;
  std::string output;
};

// Runs the case and expects exit status 0, nothing on standard error and its output.
void ExpectSorts(const SortCase& c);

#if defined(_WIN32)
// The system's message for an error code, %1 filled in with `argument`, as cfxhost reports it.
std::string SystemText(unsigned long code, const std::string& argument = "");
#endif

}  // namespace cfxhost_test
