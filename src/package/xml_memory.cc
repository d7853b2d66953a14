/*
 * Gives pugixml an allocator that charges each request to the tally the current thread points at,
 * if there is one; the tally must outlive its scope object.
 */
#include "package/xml_memory.h"

#include <cstdlib>
#include <mutex>

#include <pugixml.hpp>

#include "platform/memory_reuse.h"

namespace imgfill::docx {

namespace {

thread_local XmlAllocations* tCounted = nullptr;

void* allocate(std::size_t size) {
  if (XmlAllocations* count = tCounted) {
    // Subtracting avoids overflow in the sum, given `allocated` starts within `limit`: with 90 of
    // 100 used, 10 passes and 11 is refused.
    if (size > count->limit - count->allocated) {
      count->refused = true;
      return nullptr;
    }
    count->allocated += size;
  }
  void* block = std::malloc(size);
  adviseHugePagesForHeapGrowth();
  return block;
}

void deallocate(void* block) { std::free(block); }

}  // namespace

void useHeapAwareXmlMemory() {
  static std::once_flag once;
  std::call_once(once, [] { pugi::set_memory_management_functions(allocate, deallocate); });
}

CountXmlAllocations::CountXmlAllocations(XmlAllocations& count) { tCounted = &count; }

CountXmlAllocations::~CountXmlAllocations() { tCounted = nullptr; }

}  // namespace imgfill::docx
