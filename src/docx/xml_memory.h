// Where the parsed trees of a package get their memory.
#pragma once

namespace imgfill::docx {

// Makes pugixml allocate through the C library as before, and look after
// each allocation whether the heap grew, so that new heap is given huge
// pages before the tree is built in it (adviseHugePagesForHeapGrowth): the
// tree of a document with tens of thousands of pictures is hundreds of
// megabytes. Safe to call any number of times, from any thread, and at any
// moment: what was allocated before is freed the same way.
void useHeapAwareXmlMemory();

}  // namespace imgfill::docx
