// How the process's allocator hands memory back to the system.
#pragma once

namespace imgfill {

// Keeps freed memory in the process for the next allocation instead of
// returning it to the system at once. A run over a folder allocates and frees
// the same few large buffers (a picture, a part, the saved document) for every
// document; returned memory comes back as fresh pages, and on a virtual
// machine the faults of those pages cost more than the work done in them.
// The peak stays that of the largest document: kept memory is reused, not
// added to. Does nothing where the allocator offers no such setting.
void keepFreedMemoryForReuse();

}  // namespace imgfill
