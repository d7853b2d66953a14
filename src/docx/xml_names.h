// Small helpers for element names in parsed parts.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace imgfill::docx {

// "w:body" -> "body"; "Default" -> "Default".
std::string_view localName(const char* qualifiedName);

// "w:body" -> "w:"; "Default" -> "".
std::string prefixOf(const char* qualifiedName);

// The element children of `parent` whose local name is `name`, visited in
// order: the last one, or a null node.
pugi::xml_node lastChildNamed(pugi::xml_node parent, std::string_view name);
pugi::xml_node firstChildNamed(pugi::xml_node parent, std::string_view name);

}  // namespace imgfill::docx
