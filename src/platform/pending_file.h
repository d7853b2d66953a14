// A file that gets its name only when it is complete. Whoever looks at the
// folder meanwhile, and whatever stops the run (a crash, SIGKILL, a full
// disk), sees the old file or the new one, never a part of it.
//
// On Linux the file is created without a name (O_TMPFILE) and linked into
// place at the end. Elsewhere, and on file systems without that, it is a
// hidden temporary "<stem>.tmp-<pid>-<random>" in the same folder, removed
// on failure, on Ctrl-C and SIGTERM (see interrupt_cleanup.h), and by a
// later run through removeStaleTemporaries once its process has ended.
//
// The file is flushed to the disk before it takes its final name, and its
// folder after (file_flush.h): after a power cut the name holds the whole
// new file or the old one, never an empty or partial file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_flush.h"

namespace imgfill {

// The steps of a pending file on its way to the disk, in the order they
// happen, for whoever watches them (a test).
enum class PendingStep {
  Created,        // the file exists, with or without a name
  FileFlushed,    // its bytes and attributes are on the disk
  Named,          // it has its final name
  FolderFlushed,  // that name is on the disk
  Discarded,      // it is gone, closed and any temporary name removed
};

class PendingFileWatcher {
 public:
  virtual ~PendingFileWatcher() = default;
  // Called right after each step, on the thread that took it.
  virtual void after(PendingStep step) = 0;
};

struct PendingFileOptions {
  // False: a named temporary even where a file can be made without a name,
  // as on systems that have no nameless files.
  bool nameless = true;
  PendingFileWatcher* watcher = nullptr;  // not owned; must outlive the file
  // False: the folder is not flushed after the name is given, because the
  // caller flushes it once for many files (flushFolder in file_flush.h).
  bool flushFolder = true;
};

// Each operation returns 0 on success and the system's error number on
// failure. Not thread-safe; one object is one file.
class PendingFile {
 public:
  PendingFile() = default;
  explicit PendingFile(const PendingFileOptions& options) : options_(options) {}
  ~PendingFile();  // discards the file unless it was put in place
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the file in `folder` (which must exist) for reading and
  // writing, permission bits 0666 before the umask. `stem` names the
  // temporary where one is needed (a leading "." keeps it hidden).
  int create(const std::filesystem::path& folder, const std::string& stem);

  // Writes all of data[0, size) at `offset`, extending the file as needed.
  int writeAt(std::uint64_t offset, const char* data, std::size_t size);

  // Writes the pieces one after another from `offset`, in as few system
  // calls as the system allows: a picture framed in blocks of 64 KiB is one
  // write, not two per block.
  int writeAt(std::uint64_t offset, std::span<const std::string_view> pieces);

  // A path that reads the bytes written so far, valid until the file is put
  // in place or discarded. REQUIRES: create() succeeded.
  std::filesystem::path readablePath() const;

  // Whether the file was made without a name, where nothing is left of it
  // if the process ends before it gets one.
  bool isNameless() const { return nameless_; }

  // Whether this system makes nameless files at all (a file system may
  // still refuse to).
  static bool systemMakesNameless();

  // Gives the file the permission bits of the file at `existing` and, where
  // the system lets us, its owner and group. A missing `existing` is no
  // error and changes nothing.
  int takeAttributesOf(const std::filesystem::path& existing);

  // Starts writing the file's bytes to the disk without waiting for them, so
  // that the flush of replace or publishNew, called after other work, waits
  // less. REQUIRES: create() succeeded.
  void startFlush();

  // The same, asked for on a thread of the file's own (FlushStarter), so
  // that this thread goes on at once: for a large file written in steps,
  // which asks again every few megabytes. REQUIRES: create() succeeded.
  void startFlushAside();

  // Flushes the file, then puts it at `target`, replacing a file that is
  // there in one step, then flushes the folder (unless the options say
  // otherwise). On failure before the name is given the file is discarded
  // and `target` is unchanged; a failure to flush the folder is returned
  // with the file already in place.
  // REQUIRES: `target` is in the folder given to create().
  int replace(const std::filesystem::path& target);

  // As replace, but puts the file at `target` only if nothing is there yet:
  // EEXIST when something is, and the file is then discarded.
  int publishNew(const std::filesystem::path& target);

  // Removes the file (closed and gone). Does nothing after replace or
  // publishNew.
  void discard();

 private:
  int closeFile();
  void tell(PendingStep step) const {
    if (options_.watcher != nullptr) options_.watcher->after(step);
  }
  // The flush before the name, with its step told.
  int flushBeforeName();
  // The flush of the folder of `target` after its name was given.
  int flushAfterName(const std::filesystem::path& target) const;

  PendingFileOptions options_;

  int fd_ = -1;
  bool nameless_ = false;
  std::filesystem::path folder_;
  std::string stem_;
  std::filesystem::path named_;  // the temporary's path, when it has a name
  int ticket_ = -1;              // of interrupt_cleanup
  FlushStarter flushStarter_;    // of startFlushAside; stopped before the file is flushed or closed
};

// The name of a temporary made for `stem` by this process: "<stem>.tmp-" then
// the process id, "-" and 16 hexadecimal digits.
std::string temporaryNameFor(std::string_view stem);

// Removes from `folder` every temporary "<stem>.tmp-<pid>-<hex>" whose stem
// satisfies `ours` and whose process has ended, and every file whose name
// satisfies `legacy` (names written by earlier versions, which carry no
// process id). Failures are ignored: a leftover is tried again next time.
// Each folder is listed once per process, at the first call for it; a file
// that turns stale later is left for the next run.
void removeStaleTemporaries(const std::filesystem::path& folder,
                            const std::function<bool(std::string_view stem)>& ours,
                            const std::function<bool(std::string_view name)>& legacy);

}  // namespace imgfill
