/*
 * Edits the content type list directly in the parsed tree, through a handle on its root element.
 * Lookups compare local names, so a list with prefixed elements works too. Adding does not look
 * for duplicates, so a caller asks hasDefault before addDefault.
 */
#include "package/content_types.h"

#include "package/part_names.h"
#include "package/xml_names.h"

namespace imgfill::docx {

ContentTypes::ContentTypes(pugi::xml_document& document) : root_(document.document_element()) {}

void ContentTypes::putDefaultsFirst() {
  pugi::xml_node firstOverride = firstChildNamed(root_, "Override");
  if (!firstOverride) return;
  pugi::xml_node n = firstOverride.next_sibling();
  while (n) {
    // Taken before the move: afterwards the next sibling of `n` would be firstOverride, and the
    // walk would go back over entries already passed.
    pugi::xml_node next = n.next_sibling();
    if (n.type() == pugi::node_element && localName(n.name()) == "Default") {
      // The target stays the same, so order holds: Override A, Default x, Default y becomes x, y,
      // A.
      root_.insert_move_before(n, firstOverride);
    }
    n = next;
  }
}

bool ContentTypes::hasEntry(std::string_view element, const char* attribute,
                            std::string_view value) const {
  std::string key = partKey(value);
  for (pugi::xml_node n = root_.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && localName(n.name()) == element &&
        partKey(n.attribute(attribute).value()) == key) {
      return true;
    }
  }
  return false;
}

bool ContentTypes::hasDefault(std::string_view extension) const {
  return hasEntry("Default", "Extension", extension);
}

pugi::xml_node ContentTypes::newEntry(std::string_view element) {
  // New entries take the prefix the root element uses, if any.
  std::string name = prefixOf(root_.name()) + std::string(element);
  pugi::xml_node lastSame = lastChildNamed(root_, element);
  if (lastSame) return root_.insert_child_after(name.c_str(), lastSame);
  // Reached only without an entry of the same kind: a first Default goes ahead of the Overrides,
  // anything else to the end.
  if (element == "Default") {
    pugi::xml_node firstOverride = firstChildNamed(root_, "Override");
    if (firstOverride) return root_.insert_child_before(name.c_str(), firstOverride);
  }
  return root_.append_child(name.c_str());
}

void ContentTypes::addDefault(const std::string& extension, const std::string& contentType) {
  pugi::xml_node entry = newEntry("Default");
  entry.append_attribute("Extension") = extension.c_str();
  entry.append_attribute("ContentType") = contentType.c_str();
}

// `partName` is written as given, so the caller supplies the leading slash, as in
// "/word/media/image1.png".
void ContentTypes::addOverride(const std::string& partName, const std::string& contentType) {
  pugi::xml_node entry = newEntry("Override");
  entry.append_attribute("PartName") = partName.c_str();
  entry.append_attribute("ContentType") = contentType.c_str();
}

}  // namespace imgfill::docx
