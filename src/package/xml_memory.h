// Where the parsed trees of a package get their memory.
#pragma once

#include <cstdint>

namespace imgfill::docx {

// Makes pugixml allocate through the C library as before, counted while a
// CountXmlAllocations lives, and look after each allocation whether the heap
// grew, so that new heap is given huge pages before the tree is built in it
// (adviseHugePagesForHeapGrowth): the tree of a document with tens of
// thousands of pictures is hundreds of megabytes. The library takes these
// functions for the whole process only: opening a document sets them (before
// its first part is parsed), once. Safe to call any number of times, from
// any thread, and at any moment: what was allocated before is freed the same
// way.
void useHeapAwareXmlMemory();

// What the XML library allocated while a CountXmlAllocations lived, and the
// most it was allowed to.
struct XmlAllocations {
  std::uint64_t limit = 0;
  std::uint64_t allocated = 0;
  bool refused = false;  // an allocation was refused for going past `limit`
};

// While it lives, every allocation of the XML library on the calling thread
// (requested through useHeapAwareXmlMemory's functions) adds its size to
// `count`, and one that would take it past `count.limit` fails instead: the
// library then reports that it is out of memory. Frees are not counted.
// Scopes do not nest; other threads are not affected.
class CountXmlAllocations {
 public:
  explicit CountXmlAllocations(XmlAllocations& count);
  ~CountXmlAllocations();
  CountXmlAllocations(const CountXmlAllocations&) = delete;
  CountXmlAllocations& operator=(const CountXmlAllocations&) = delete;
};

}  // namespace imgfill::docx
