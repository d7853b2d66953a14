// The content types of a package ("[Content_Types].xml"): Default entries
// by extension and Override entries by part name, kept in the parsed tree
// so that everything else in the part stays as it was.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace imgfill::docx {

class ContentTypes {
 public:
  // REQUIRES: `document` has a root element and outlives this object.
  explicit ContentTypes(pugi::xml_document& document);

  // Moves Default entries that stand after an Override before the first
  // Override, keeping their order: all Defaults come first when written.
  void putDefaultsFirst();

  // Extensions compare without regard to ASCII case, as the packaging
  // rules say: a second entry for "PNG" would break the package.
  bool hasDefault(std::string_view extension) const;

  // A new Default after the existing Defaults.
  void addDefault(const std::string& extension, const std::string& contentType);
  // A new Override after the existing Overrides.
  void addOverride(const std::string& partName, const std::string& contentType);

 private:
  bool hasEntry(std::string_view element, const char* attribute, std::string_view value) const;
  pugi::xml_node newEntry(std::string_view element);

  pugi::xml_node root_;
};

}  // namespace imgfill::docx
