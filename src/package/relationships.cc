/*
 * Reads and edits the children of a relationships root element directly in the tree. No index is
 * kept beside it, so each look-up walks the siblings and sees earlier edits at once. Elements are
 * matched by local name, whatever their prefix, while Id, Type and Target are compared as exact,
 * case-sensitive text.
 */
#include "package/relationships.h"

#include "package/xml_names.h"

namespace imgfill::docx {

namespace {

bool isRelationship(pugi::xml_node n) {
  return n.type() == pugi::node_element && localName(n.name()) == "Relationship";
}

}  // namespace

Relationships::Relationships(pugi::xml_document& document) : root_(document.document_element()) {}

std::size_t Relationships::count() const {
  std::size_t n = 0;
  for (pugi::xml_node r = root_.first_child(); r; r = r.next_sibling()) n += isRelationship(r);
  return n;
}

bool Relationships::findLastTarget(std::string_view type, bool skipEmptyTargets,
                                   std::string* target) const {
  for (pugi::xml_node r = root_.last_child(); r; r = r.previous_sibling()) {
    // A missing attribute reads as an empty string in pugixml, so an element without a Target is
    // skipped just like one whose Target is empty.
    if (isRelationship(r) && type == r.attribute("Type").value() &&
        !(skipEmptyTargets && *r.attribute("Target").value() == '\0')) {
      *target = r.attribute("Target").value();
      return true;
    }
  }
  return false;
}

bool Relationships::hasId(std::string_view id) const { return static_cast<bool>(find(id)); }

pugi::xml_node Relationships::find(std::string_view id) const {
  for (pugi::xml_node r = root_.first_child(); r; r = r.next_sibling()) {
    if (isRelationship(r) && id == r.attribute("Id").value()) return r;
  }
  return {};
}

bool Relationships::remove(std::string_view id) {
  bool removed = false;
  for (pugi::xml_node r = root_.first_child(); r;) {
    // The sibling is taken first, because remove_child destroys `r` and its links.
    const pugi::xml_node next = r.next_sibling();
    if (isRelationship(r) && id == r.attribute("Id").value()) {
      root_.remove_child(r);
      removed = true;
    }
    r = next;
  }
  return removed;
}

void Relationships::collectIds(std::unordered_set<std::string>& ids) const {
  for (pugi::xml_node r = root_.first_child(); r; r = r.next_sibling()) {
    if (isRelationship(r)) ids.insert(r.attribute("Id").value());
  }
}

void Relationships::add(const std::string& id, const std::string& type, const std::string& target) {
  // The new element takes the root's prefix and so its namespace: a root "p:Relationships" gives
  // "p:Relationship".
  std::string name = prefixOf(root_.name()) + "Relationship";
  pugi::xml_node last = lastChildNamed(root_, "Relationship");
  // Being placed last, the new element is the first that findLastTarget meets. The caller must
  // pass an unused id, since find returns the earliest match.
  pugi::xml_node r = last ? root_.insert_child_after(name.c_str(), last) : root_.append_child(name.c_str());
  r.append_attribute("Id") = id.c_str();
  r.append_attribute("Type") = type.c_str();
  r.append_attribute("Target") = target.c_str();
}

}  // namespace imgfill::docx
