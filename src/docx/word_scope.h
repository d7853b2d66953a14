// Which element names belong to the main word-processing namespace at a
// point of a tree. Documents may bind that namespace to any prefix ("w" as
// a rule, "ns0" from some converters) or make it the default namespace, and
// may bind it anew on any element: names are matched by namespace, never by
// their literal prefix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
  WordScope() = default;
  // Applies the declarations of `element` to own_, starting from `inherited`.
  void declare(const std::vector<std::string>& inherited, pugi::xml_node element);

  // The prefixes bound to the main namespace ("" for the default one):
  // own_ where an element declares namespaces, else the outer scope's.
  std::vector<std::string> own_;
  const std::vector<std::string>* prefixes_ = &own_;
};

}  // namespace imgfill::docx
