// How the process's allocator gets memory from the system and gives it back.
#pragma once

#include <cstddef>

namespace imgfill {

// Keeps freed memory in the process for the next allocation instead of
// returning it to the system at once. A run over a folder allocates and frees
// the same few large buffers (a picture, a part, the saved document) for every
// document; returned memory comes back as fresh pages, and on a virtual
// machine the faults of those pages cost more than the work done in them.
// The peak stays that of the largest document: kept memory is reused, not
// added to.
//
// Also grows the heap in large steps and asks for huge pages for it where the
// system gives them only on request: a document of tens of thousands of
// pictures builds hundreds of megabytes of tree, and in pages of 4 KiB that
// was 100,000 faults. The first few mebibytes keep small pages, which is all
// a small document needs. See adviseHugePagesForHeapGrowth.
//
// Does nothing where the allocator or the system offers no such setting.
// Call once, first thing in main.
void keepFreedMemoryForReuse();

// Asks for huge pages for the part of the heap that grew since the last
// call. Costs no system call while the heap has not grown, so it can be
// called from an allocation function: the request must come before the new
// memory is first touched to have an effect.
void adviseHugePagesForHeapGrowth();

// Asks the system to back the whole pages within [data, data + size) with
// memory in one call, before they are first written (a buffer a file is
// about to be read into). On a virtual machine a page fault costs about ten
// microseconds; pages given in bulk cost half as much. Does nothing where the
// system has no such request, and for pages that are backed already.
void populateForWriting(void* data, std::size_t size);

}  // namespace imgfill
