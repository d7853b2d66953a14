#include "layout/word_scope.h"

#include <utility>
#include <vector>

#include "package/namespaces.h"

namespace imgfill::docx {

namespace {

constexpr std::string_view kXmlns = "xmlns";

}  // namespace

// Lookups walk the chain outwards to the first change of the prefix; the
// last answer is kept on the node where the walk began, and a later walk
// from further in stops at it. A walk down the tree looks up the same few
// prefixes again and again, so each step costs about one node. The kept
// answer is a cache: it changes nothing a lookup returns (and makes
// scopes unsafe to share between threads, which they never are).
struct WordScope::Binding : std::enable_shared_from_this<WordScope::Binding> {
  Binding(std::string bindingPrefix, bool bindingWord, std::shared_ptr<const Binding> outerBinding)
      : prefix(std::move(bindingPrefix)), word(bindingWord), outer(std::move(outerBinding)) {}

  // The chain is released outwards in a loop: released by the members'
  // destructors it would take one call per node, and a deep document's
  // chain is as long as the document is deep.
  ~Binding() {
    std::shared_ptr<const Binding> next = std::move(outer);
    while (next.use_count() == 1) {
      std::shared_ptr<const Binding> further = std::move(next->outer);
      next = std::move(further);
    }
  }
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

  std::string prefix;
  bool word;
  mutable std::shared_ptr<const Binding> outer;  // mutable only for the destructor
  mutable std::string askedPrefix;
  mutable bool askedWord = false;
  mutable bool asked = false;
};

bool WordScope::declaresNamespaces(pugi::xml_node element) {
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    if (std::string_view(a.name()).starts_with(kXmlns)) return true;
  }
  return false;
}

bool WordScope::bound(std::string_view prefix) const {
  bool word = false;
  for (const Binding* b = innermost_; b != nullptr; b = b->outer.get()) {
    if (b->prefix == prefix) {
      word = b->word;
      break;
    }
    if (b->asked && b->askedPrefix == prefix) {
      word = b->askedWord;
      break;
    }
  }
  if (innermost_ != nullptr && (!innermost_->asked || innermost_->askedPrefix != prefix)) {
    innermost_->askedPrefix.assign(prefix);
    innermost_->askedWord = word;
    innermost_->asked = true;
  }
  return word;
}

void WordScope::declare(const Binding* outer, pugi::xml_node element) {
  std::shared_ptr<const Binding> chain = outer != nullptr ? outer->shared_from_this() : nullptr;
  innermost_ = outer;
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    std::string_view prefix;
    if (name == kXmlns) {
      prefix = {};
    } else if (name.starts_with("xmlns:")) {
      prefix = name.substr(kXmlns.size() + 1);
    } else {
      continue;
    }
    const bool word = std::string_view(a.value()) == kWordNs;
    // Only what changes the answer for some prefix is kept: a binding to
    // the main namespace, or one that takes a prefix away from it.
    if (!word && !bound(prefix)) continue;
    auto added = std::make_shared<Binding>(std::string(prefix), word, std::move(chain));
    innermost_ = added.get();
    chain = std::move(added);
  }
  own_ = std::move(chain);
}

WordScope WordScope::at(pugi::xml_node element) {
  std::vector<pugi::xml_node> chain;
  for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent()) chain.push_back(n);
  WordScope scope;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (declaresNamespaces(*it)) scope.declare(scope.innermost_, *it);
  }
  return scope;
}

WordScope::WordScope(const WordScope& outer, pugi::xml_node element) : innermost_(outer.innermost_) {
  if (declaresNamespaces(element)) declare(outer.innermost_, element);
}

WordScope::WordScope(WordScope&& other) noexcept
    : own_(std::move(other.own_)), innermost_(other.innermost_) {}

std::string_view WordScope::wordName(pugi::xml_node element) const {
  if (element.type() != pugi::node_element) return {};
  const std::string_view name = element.name();
  const std::size_t colon = name.find(':');
  const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
  if (!bound(prefix)) return {};
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace imgfill::docx
