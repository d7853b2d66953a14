// Changes to parsed trees whose depth the input decides.
#pragma once

#include <pugixml.hpp>

namespace imgfill::docx {

// Removes `node` and everything in it from its tree. The XML library frees
// a removed subtree by recursion, one call per level; this takes the
// subtree apart from its leaves up first, so that no depth costs stack.
// Linear in the size of the subtree. A null node or one without a parent
// is left alone.
void removeNode(pugi::xml_node node);

}  // namespace imgfill::docx
