#include "package/root_namespaces.h"

#include <string>
#include <string_view>
#include <vector>

#include "package/namespaces.h"

namespace imgfill::docx {

namespace {

constexpr std::string_view kXmlnsPrefix = "xmlns:";

// The namespace that `prefix` is declared with on `root`, or null.
const char* declared(pugi::xml_node root, std::string_view prefix) {
  for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
    std::string_view name = a.name();
    if (name.size() == kXmlnsPrefix.size() + prefix.size() && name.starts_with(kXmlnsPrefix) &&
        name.substr(kXmlnsPrefix.size()) == prefix) {
      return a.value();
    }
  }
  return nullptr;
}

std::vector<std::string> splitTokens(std::string_view list) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && list[i] == ' ') ++i;
    std::size_t start = i;
    while (i < list.size() && list[i] != ' ') ++i;
    if (i > start) out.emplace_back(list.substr(start, i - start));
  }
  return out;
}

void addToken(std::vector<std::string>& tokens, std::string token) {
  for (const auto& t : tokens) {
    if (t == token) return;
  }
  tokens.push_back(std::move(token));
}

}  // namespace

void mergeRootNamespaces(pugi::xml_node root) {
  // New declarations go after the input's last one, before other attributes.
  pugi::xml_attribute lastDeclaration;
  for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
    if (std::string_view(a.name()).starts_with(kXmlnsPrefix)) lastDeclaration = a;
  }
  for (const auto& d : kRootDeclarations) {
    if (declared(root, d.prefix) != nullptr) continue;
    std::string name = std::string(kXmlnsPrefix) + d.prefix;
    pugi::xml_attribute added = lastDeclaration ? root.insert_attribute_after(name.c_str(), lastDeclaration)
                                                : root.prepend_attribute(name.c_str());
    added.set_value(d.name);
    lastDeclaration = added;
  }

  // Every Ignorable attribute of the compatibility namespace, whatever its
  // prefix, merges into one mc:Ignorable standing where the first stood.
  std::vector<std::string> tokens;
  pugi::xml_attribute first;
  std::vector<pugi::xml_attribute> others;
  for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
    std::string_view name = a.name();
    std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != "Ignorable") continue;
    const char* ns = declared(root, name.substr(0, colon));
    if (ns == nullptr || std::string_view(ns) != kMarkupCompatibilityNs) continue;
    for (auto& t : splitTokens(a.value())) addToken(tokens, std::move(t));
    if (!first) {
      first = a;
    } else {
      others.push_back(a);
    }
  }
  for (const char* prefix : kRootIgnorable) addToken(tokens, prefix);

  std::string list;
  for (const auto& t : tokens) {
    if (declared(root, t) == nullptr) continue;
    if (!list.empty()) list += ' ';
    list += t;
  }
  for (auto& a : others) root.remove_attribute(a);
  // An mc:Ignorable whose prefix the input bound elsewhere is replaced, never
  // doubled: an attribute twice makes the part unreadable.
  if (!first) first = root.attribute("mc:Ignorable");
  if (!first) first = root.append_attribute("mc:Ignorable");
  first.set_name("mc:Ignorable");
  first.set_value(list.c_str());
}

}  // namespace imgfill::docx
