// Small helpers for element names in parsed parts.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace imgfill::docx {

// "w:body" -> "body"; "Default" -> "Default".
std::string_view localName(const char* qualifiedName);

// Whether `node` is an element of local name `name`, whatever its prefix.
bool isElement(pugi::xml_node node, std::string_view name);

// An attribute by its local name, whatever prefix the document gave it; a
// null attribute where there is none.
pugi::xml_attribute attributeNamed(pugi::xml_node node, std::string_view name);

// "w:body" -> "w:"; "Default" -> "".
std::string prefixOf(const char* qualifiedName);

// The element children of `parent` whose local name is `name`, visited in
// order: the last one, or a null node.
pugi::xml_node lastChildNamed(pugi::xml_node parent, std::string_view name);
pugi::xml_node firstChildNamed(pugi::xml_node parent, std::string_view name);

// The namespace that `prefix` ("" for the default namespace) stands for in
// `element`: its own declaration, else that of its nearest ancestor that
// declares it; null where nothing declares it.
const char* namespaceInScope(pugi::xml_node element, std::string_view prefix);

// Whether the qualified `name` of `element` or of one of its attributes
// stands in the namespace `ns`: its prefix is bound to `ns` where `element`
// stands. A name without a prefix stands in none (as an attribute's does).
bool inNamespace(pugi::xml_node element, std::string_view name, std::string_view ns);

// The attribute of `element` with the local name `local` in the namespace
// `ns`; a null attribute where there is none.
pugi::xml_attribute attributeIn(pugi::xml_node element, std::string_view local, std::string_view ns);

// Makes `prefix` stand for `name` in the new `element` and what it holds:
// where an enclosing element (or `element` itself) binds the prefix to
// another namespace, `element` gets a declaration of its own; where the
// prefix means `name` already, or nothing declares it, `element` is left as
// it is. REQUIRES: saving declares an undeclared `prefix` on the part's
// root (kRootDeclarations), or `element` is the outermost of the new
// elements and declares it itself.
void bindPrefix(pugi::xml_node element, const char* prefix, const char* name);

}  // namespace imgfill::docx
