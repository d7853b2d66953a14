// Making what was written durable: once a call returns 0, the data is on
// the disk and survives a power cut. A file is flushed before it takes its
// name and its folder after, so that a name never points at data the disk
// does not hold yet.
#pragma once

#include <filesystem>

namespace imgfill {

// Flushes the content, size and attributes of the file open as descriptor
// `fd`. Returns 0 or the system's error number.
int flushFile(int fd);

// Asks the system to start writing the content of the file open as `fd` to
// the disk, and returns without waiting for it: a flushFile later, once
// other work was done meanwhile, then waits for little or nothing. Makes
// nothing durable by itself. Does nothing where the system has no such
// request.
void startFlushingFile(int fd);

// Flushes the entries of `folder` (the names made, renamed or removed in
// it). Returns 0 or the system's error number; a file system that cannot
// flush a folder counts as success, as there is nothing more to ask of it.
int flushFolder(const std::filesystem::path& folder);

}  // namespace imgfill
