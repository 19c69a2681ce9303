#pragma once

// What the system gives cfxhost for files, one call each, and nothing of cfxhost's own: every
// rule built on these calls, every message written around them and every exit status lives in
// app/. A call that fails leaves its reason for ErrorText (errno, or GetLastError on Windows).
// The rules take a FileSystem&, so that their tests can script the answers of a system they
// do not run on.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cfxhost {

// What a path names, as the system sees it without opening it.
enum class PathKind {
  kMissing,  // nothing there, or a folder on the way is missing
  kFolder,
  kFile,     // a regular file
  kLink,     // a symbolic link (only when not following links)
  kOther,    // a pipe, a device, a terminal, a socket; on Windows NUL, CON and their kin
  kUnknown,  // the system would not say; why is left for ErrorText
};

// Which file a path leads to: the same device and inode, or volume and file ID.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && file == other.file;
  }
};

// A file, device or pipe open for writing; closed when it goes.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual bool WriteAll(const char* bytes, std::size_t size) = 0;
  virtual bool Sync() = 0;   // what was written reaches the disk
  virtual bool Close() = 0;  // a failed close may be a write the system held back
  // False when a regular file holds more than was written to it: something else wrote to it
  // meanwhile (on Linux, a library's thread writing to a standard descriptor in the moment the
  // file held its number). Always true where that cannot happen.
  virtual bool HoldsOnlyWhatWasWritten() { return true; }
};
using WritableFilePtr = std::unique_ptr<WritableFile>;

enum class ReadOutcome { kRead, kIsFolder, kCannotOpen, kCannotRead };

// What stands in the way of replacing or writing a regular file, as the system tells it
// without opening the file.
struct FileTraits {
  bool immutable = false;   // no one may change, rename over or remove it (chattr +i)
  bool appendOnly = false;  // it may only grow (chattr +a)
  bool mountRoot = false;   // a mount of its own (a file bind-mounted into place): no rename over it
};

// How giving a new file an old file's rights went.
enum class RightsOutcome { kKept, kCannotSet, kCannotReadAcl, kCannotKeepAcl };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // ---- The last failure.
  virtual std::string ErrorText() const = 0;
  virtual bool ErrorIsRefusal() const = 0;   // for want of rights
  virtual bool ErrorIsExisting() const = 0;  // a new file's name was taken
  virtual bool ErrorIsBusy() const = 0;      // in use by the system: a mount, a file held open
  // A replace got part way: the file it was to replace is gone, and the replacement is still
  // under its own name (Windows' ReplaceFileW can fail so).
  virtual bool ErrorLeftOnlyTheReplacement() const = 0;

  // ---- Paths, as this system spells them.
  virtual std::string FolderOf(const std::string& path) const = 0;  // "." when it has none
  virtual std::string Join(const std::string& folder, const std::string& name) const = 0;
  virtual bool IsAbsolute(const std::string& path) const = 0;

  // ---- What a path names, without opening it.
  // Following links, or seeing a link as one.
  virtual PathKind Look(const std::string& path, bool followLinks) = 0;
  // Where the link at `path` leads: the text it holds (relative to its folder unless
  // absolute), or, where the system resolves every link at once (Windows), the final path.
  virtual std::optional<std::string> LinkTarget(const std::string& path) = 0;
  // Whether this step of a path, not followed further, is one of the system's own names for
  // the process's descriptor 1 (/proc/PID/fd/1 on Linux, reached from /dev/stdout, /dev/fd/1
  // and /proc/self/fd/1); never on Windows.
  virtual bool NamesStandardOutput(const std::string& path) = 0;
  virtual std::optional<FileIdentity> IdentityOf(const std::string& path) = 0;
  // The traits of the regular file at `path`, through links; none where the system has none to
  // tell or would not say.
  virtual FileTraits TraitsOf(const std::string& path) = 0;
  // Whether every user of the system may write to the file or folder at `path` (others' write
  // bit, through links); never on Windows, whose ACLs say more than one bit.
  virtual bool AnyoneMayWrite(const std::string& path) = 0;
  // Each leaves its own reason when it answers no, and the reason before it when yes.
  virtual bool MayWrite(const std::string& path) = 0;
  virtual bool MayCreateIn(const std::string& folder) = 0;

  // ---- Reading.
  virtual ReadOutcome ReadWhole(const std::string& path, std::string& bytes) = 0;
  virtual bool ReadStandardInput(std::string& bytes) = 0;

  // ---- Writing.
  // The query's stream: standard output as it was before it was set aside.
  virtual bool WriteToQueryStream(const char* bytes, std::size_t size) = 0;
  // An existing file, device or pipe, cut to nothing when `truncate`; null when it cannot.
  // Never given descriptor 0, 1 or 2, which a library may write to after closing them.
  virtual WritableFilePtr OpenToWrite(const std::string& path, bool truncate) = 0;
  // A file made new at `path`, failing where anything is there already: readable and writable
  // by its owner alone when `ownerOnly`, otherwise what the umask and the folder's default ACL
  // give a new file. While RemoveOnEnding is on, it is the file removed on an ending.
  virtual WritableFilePtr CreateNew(const std::string& path, bool ownerOnly) = 0;
  // Gives `to` (made by CreateNew, nothing written yet) the owner, group, mode and ACL, or on
  // Windows the attributes, of the file at `from`, as far as the process may.
  virtual RightsOutcome CopyRights(const std::string& from, WritableFile& to) = 0;
  // Puts the closed file at `from` in the place of `to` at once (`to` exists or not).
  virtual bool ReplaceAtOnce(const std::string& from, const std::string& to, bool exists) = 0;

  // ---- The signals (Linux) and console events (Windows) that end the process.
  // While on, each removes the last file CreateNew made, then ends the process as it would have.
  // A signal ignored when cfxhost started stays ignored: what each does is read when this is
  // turned on, after PutBackStartingState has restored it as cfxhost started with it. A
  // file-size limit makes a write fail instead of ending the process.
  virtual void RemoveOnEnding(bool on) = 0;
  // Removes that file now, or forgets it once it has taken its place (`remove` false).
  virtual void DoneWithCreated(bool remove) = 0;
};

// The system cfxhost runs on.
FileSystem& SystemFiles();

// Removes the file that the system's CreateNew made last, while RemoveOnEnding would: for a
// crash that ends the process. Safe in a signal handler or an exception filter.
void RemoveCreatedFileNow();

}  // namespace cfxhost
