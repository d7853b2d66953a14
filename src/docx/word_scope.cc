/*
 * Resolves element names against the prefixes bound to the main namespace at a point of the tree.
 * A scope either builds a list of its own through declare or points prefixes_ at the list of an
 * outer scope, so a walk down the tree copies strings only where an element declares namespaces.
 * wordName then looks an element's prefix up in that list.
 */
#include "docx/word_scope.h"

#include <algorithm>

#include "docx/namespaces.h"

namespace imgfill::docx {

namespace {

constexpr std::string_view kXmlns = "xmlns";

}  // namespace

bool WordScope::declaresNamespaces(pugi::xml_node element) {
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    if (std::string_view(a.name()).starts_with(kXmlns)) return true;
  }
  return false;
}

void WordScope::declare(const std::vector<std::string>& inherited, pugi::xml_node element) {
  own_ = inherited;
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    std::string prefix;
    if (name == kXmlns) {
      prefix.clear();
    } else if (name.starts_with("xmlns:")) {
      prefix = std::string(name.substr(kXmlns.size() + 1));
    } else {
      continue;
    }
    // Erasing comes first because a new declaration hides the inherited one: if "w" is inherited
    // and bound here to another namespace it drops out, and if bound to the same one it is listed
    // only once.
    own_.erase(std::remove(own_.begin(), own_.end(), prefix), own_.end());
    if (std::string_view(a.value()) == kWordNs) own_.push_back(prefix);
  }
  prefixes_ = &own_;
}

WordScope WordScope::at(pugi::xml_node element) {
  std::vector<pugi::xml_node> chain;
  for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent()) chain.push_back(n);
  WordScope scope;
  // Outermost ancestor first, so that inner declarations override outer ones.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (declaresNamespaces(*it)) {
      std::vector<std::string> inherited = scope.own_;
      scope.declare(inherited, *it);
    }
  }
  return scope;
}

WordScope::WordScope(const WordScope& outer, pugi::xml_node element) {
  if (declaresNamespaces(element)) {
    declare(*outer.prefixes_, element);
  } else {
    prefixes_ = outer.prefixes_;
  }
}

// A scope with its own list points into itself, so the pointer must be redirected to the new own_;
// a borrowed list keeps its address.
WordScope::WordScope(WordScope&& other) noexcept
    : own_(std::move(other.own_)), prefixes_(other.prefixes_ == &other.own_ ? &own_ : other.prefixes_) {}

std::string_view WordScope::wordName(pugi::xml_node element) const {
  if (element.type() != pugi::node_element) return {};
  const std::string_view name = element.name();
  const std::size_t colon = name.find(':');
  // A name without a colon gets the empty prefix, which matches only where the default namespace
  // is the main one.
  const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
  for (const std::string& bound : *prefixes_) {
    if (bound == prefix) return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }
  return {};
}

}  // namespace imgfill::docx
