/*
 * Splits qualified names at the first colon and resolves prefixes by walking from an element up
 * through its ancestors. Some look-ups compare local names alone, while inNamespace and
 * attributeIn also require the prefix to resolve to a given namespace. Nothing is cached, so
 * answers follow the tree as it is edited.
 */
#include "package/xml_names.h"

#include <string>

namespace imgfill::docx {

// The result is a view into the argument and is valid only as long as that text is.
std::string_view localName(const char* qualifiedName) {
  std::string_view name(qualifiedName);
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool isElement(pugi::xml_node node, std::string_view name) {
  return node.type() == pugi::node_element && localName(node.name()) == name;
}

pugi::xml_attribute attributeNamed(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a : node.attributes()) {
    if (localName(a.name()) == name) return a;
  }
  return {};
}

std::string prefixOf(const char* qualifiedName) {
  std::string_view name(qualifiedName);
  std::size_t colon = name.find(':');
  // The colon is kept so that a caller can append a local name directly, with or without a prefix.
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

namespace {

std::string declarationName(std::string_view prefix) {
  return prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
}

}  // namespace

const char* namespaceInScope(pugi::xml_node element, std::string_view prefix) {
  const std::string declaration = declarationName(prefix);
  // The walk ends at the document node, which is not an element; the nearest declaration wins.
  for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent()) {
    if (pugi::xml_attribute a = n.attribute(declaration.c_str())) return a.value();
  }
  return nullptr;
}

bool inNamespace(pugi::xml_node element, std::string_view name, std::string_view ns) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return false;
  const char* bound = namespaceInScope(element, name.substr(0, colon));
  return bound != nullptr && bound == ns;
}

pugi::xml_attribute attributeIn(pugi::xml_node element, std::string_view local, std::string_view ns) {
  for (pugi::xml_attribute a : element.attributes()) {
    // The local name is compared first, which spares the walk up the ancestors for other
    // attributes.
    if (localName(a.name()) == local && inNamespace(element, a.name(), ns)) return a;
  }
  return {};
}

void bindPrefix(pugi::xml_node element, const char* prefix, const char* name) {
  const char* bound = namespaceInScope(element, prefix);
  if (bound == nullptr || std::string_view(bound) == name) return;
  const std::string declaration = declarationName(prefix);
  pugi::xml_attribute own = element.attribute(declaration.c_str());
  // An existing declaration is overwritten, since the same attribute twice on one element is not
  // well-formed XML. One inherited from an ancestor is left alone and overridden here.
  if (!own) own = element.append_attribute(declaration.c_str());
  own.set_value(name);
}

}  // namespace imgfill::docx
