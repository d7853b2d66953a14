// Which element names belong to the main word-processing namespace at a
// point of a tree. Documents may bind that namespace to any prefix ("w" as
// a rule, "ns0" from some converters) or make it the default namespace, and
// may bind it anew on any element: names are matched by namespace, never by
// their literal prefix.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace imgfill::docx {

class WordScope {
 public:
  // The bindings in force inside `element`: its own declarations and those
  // of its ancestors.
  static WordScope at(pugi::xml_node element);

  // The bindings inside `element`, a child element of the element this
  // scope stands for. REQUIRES: `outer` outlives the new scope (scopes
  // live on the stack of a walk down the tree).
  WordScope(const WordScope& outer, pugi::xml_node element);

  WordScope(const WordScope&) = delete;
  WordScope& operator=(const WordScope&) = delete;
  WordScope(WordScope&& other) noexcept;

  // The local name of `element` when it is in the main namespace here
  // ("p" for w:p), else an empty view. REQUIRES: `element` stands where
  // this scope applies (the element itself or a child of it).
  std::string_view wordName(pugi::xml_node element) const;

  bool is(pugi::xml_node element, std::string_view localName) const {
    return wordName(element) == localName;
  }

  // Whether `element` declares namespaces: only then do the bindings inside
  // it differ from those around it, and a walk that keeps no stack of
  // scopes needs a scope of its own for it.
  static bool declaresNamespaces(pugi::xml_node element);

 private:
  // One change to which prefixes name the main namespace ("" for the
  // default one): `prefix` bound to it (`word`) or bound away from it. The
  // chain from the innermost change outwards is shared by every scope
  // inside it, so a scope costs one node per element that changes
  // something, however many prefixes are in force: deep documents that
  // bind a new prefix on every level stay linear in memory.
  struct Binding;

  WordScope() = default;
  // Applies the declarations of `element` on top of `outer`.
  void declare(const Binding* outer, pugi::xml_node element);
  // Whether `prefix` names the main namespace here.
  bool bound(std::string_view prefix) const;

  // The innermost change in force: own_ where an element changed
  // something, else the outer scope's.
  std::shared_ptr<const Binding> own_;
  const Binding* innermost_ = nullptr;
};

}  // namespace imgfill::docx
