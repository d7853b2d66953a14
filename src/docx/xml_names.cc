/*
 * Splits qualified names at their first colon and finds child elements by local name, whatever
 * prefix they carry.
 */
#include "docx/xml_names.h"

namespace imgfill::docx {

// The result is a view into the caller's string and is valid only as long as that string.
std::string_view localName(const char* qualifiedName) {
  std::string_view name(qualifiedName);
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The colon is kept, so prefix and local name join back into the full name.
std::string prefixOf(const char* qualifiedName) {
  std::string_view name(qualifiedName);
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

pugi::xml_node lastChildNamed(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node n = parent.last_child(); n; n = n.previous_sibling()) {
    if (n.type() == pugi::node_element && localName(n.name()) == name) return n;
  }
  return {};
}

pugi::xml_node firstChildNamed(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && localName(n.name()) == name) return n;
  }
  return {};
}

}  // namespace imgfill::docx
