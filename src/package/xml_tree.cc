#include "package/xml_tree.h"

namespace imgfill::docx {

void removeNode(pugi::xml_node node) {
  pugi::xml_node parent = node.parent();
  if (!parent) return;
  // Down to a leaf, remove it, back up one level: every node is entered
  // once and removed without children.
  pugi::xml_node at = node;
  while (true) {
    if (pugi::xml_node child = at.last_child()) {
      at = child;
      continue;
    }
    if (at == node) break;
    pugi::xml_node up = at.parent();
    up.remove_child(at);
    at = up;
  }
  parent.remove_child(node);
}

}  // namespace imgfill::docx
