#include "platform/memory_reuse.h"

#include <cstdlib>  // defines __GLIBC__ where glibc is the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace imgfill {

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
  // Blocks up to 32 MiB (the largest this setting takes) come from the heap
  // rather than from a mapping of their own, which is unmapped on free...
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  // ...and the heap is shrunk only when more than 256 MiB at its top is free.
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

}  // namespace imgfill
