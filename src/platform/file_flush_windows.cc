#include <io.h>

#include <cerrno>

#include "platform/file_flush.h"

namespace imgfill {

int flushFile(int fd) { return ::_commit(fd) == 0 ? 0 : errno; }

void startFlushingFile(int) {}

// Nothing to ask of the system ahead of the flush: no thread either.
void FlushStarter::request(int) {}
void FlushStarter::serve() {}
void FlushStarter::stop() {}

// A folder cannot be flushed on its own here: a pending file is moved into
// place with MOVEFILE_WRITE_THROUGH, which returns only once the move is on
// the disk (pending_file_windows.cc).
int flushFolder(const std::filesystem::path&) { return 0; }

}  // namespace imgfill
