// The relationships of one part (a "_rels/*.rels" part), kept in the parsed
// tree so that everything else in the part stays as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include <pugixml.hpp>

namespace imgfill::docx {

class Relationships {
 public:
  // REQUIRES: `document` has a root element and outlives this object.
  explicit Relationships(pugi::xml_document& document);

  // The number of Relationship elements, of all types.
  std::size_t count() const;

  // Stores in *target the Target of the last relationship whose Type is
  // exactly `type` (skipping those with an empty Target when
  // `skipEmptyTargets`) and returns true; false when there is none.
  bool findLastTarget(std::string_view type, bool skipEmptyTargets, std::string* target) const;

  bool hasId(std::string_view id) const;

  // Adds the Id of every relationship to `ids`.
  void collectIds(std::unordered_set<std::string>& ids) const;

  // A new Relationship (Id, Type, Target in this order) after the existing.
  void add(const std::string& id, const std::string& type, const std::string& target);

  // The first Relationship element whose Id is `id`; a null node for none.
  pugi::xml_node find(std::string_view id) const;

  // Removes every Relationship element whose Id is `id`; whether there was one.
  bool remove(std::string_view id);

 private:
  pugi::xml_node root_;
};

}  // namespace imgfill::docx
