/*
 * Routes pugixml's allocations through malloc and free, with a heap growth check after each
 * allocation.
 */
#include "docx/xml_memory.h"

#include <cstdlib>
#include <mutex>

#include <pugixml.hpp>

#include "platform/memory_reuse.h"

namespace imgfill::docx {

namespace {

void* allocate(std::size_t size) {
  void* block = std::malloc(size);
  adviseHugePagesForHeapGrowth();
  return block;
}

void deallocate(void* block) { std::free(block); }

}  // namespace

void useHeapAwareXmlMemory() {
  static std::once_flag once;
  // The hooks are global to pugixml, so concurrent first callers must not both set them.
  std::call_once(once, [] { pugi::set_memory_management_functions(allocate, deallocate); });
}

}  // namespace imgfill::docx
