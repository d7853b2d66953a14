#include "placeholders/linked_pictures.h"

#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include "package/document.h"
#include "package/namespaces.h"
#include "package/xml_names.h"
#include "text/unicode.h"

namespace imgfill {
namespace {


// Elements that show a picture where they stand in a field's result.
bool showsPicture(pugi::xml_node node) {
  return docx::isElement(node, "drawing") || docx::isElement(node, "pict") || docx::isElement(node, "object");
}

// Visits the nodes under `root` in document order: `enter` before a node's
// subtree, `leave` after it. A loop, not recursion; each node once either way.
template <class Enter, class Leave>
Status walkTree(pugi::xml_node root, Enter enter, Leave leave) {
  pugi::xml_node n = root.first_child();
  while (n) {
    IMGFILL_RETURN_IF_ERROR(enter(n));
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    for (;;) {
      leave(n);
      if (n.next_sibling()) {
        n = n.next_sibling();
        break;
      }
      n = n.parent();
      if (!n || n == root) return {};
    }
  }
  return {};
}

// The w:fldSimple elements under `root` that hold a picture somewhere inside
// them, found in one walk: a picture marks the innermost field around it,
// and a field that is left passes its mark to the field around it.
std::unordered_set<const void*> simpleFieldsHoldingPictures(pugi::xml_node root) {
  struct Open {
    pugi::xml_node field;
    bool holds = false;
  };
  std::vector<Open> open;
  std::unordered_set<const void*> holding;
  const Status walked = walkTree(
      root,
      [&](pugi::xml_node n) -> Status {
        if (showsPicture(n) && !open.empty()) open.back().holds = true;
        if (docx::isElement(n, "fldSimple")) open.push_back({n});
        return {};
      },
      [&](pugi::xml_node n) {
        if (open.empty() || open.back().field != n) return;
        const bool holds = open.back().holds;
        open.pop_back();
        if (!holds) return;
        holding.insert(n.internal_object());
        if (!open.empty()) open.back().holds = true;
      });
  (void)walked;  // the visitor never fails
  return holding;
}

// A complex field whose end has not been met yet.
struct OpenField {
  pugi::xml_node beginRun;
  pugi::xml_node separateRun;
  std::vector<pugi::xml_node> instructions;
  std::string instruction;
  bool inResult = false;
  bool computed = false;  // a field nested in its instruction
  bool showsPicture = false;
  std::size_t picturesBeforeResult = 0;  // pictures met before its result began
};

class LinkedPictureFinder {
 public:
  explicit LinkedPictureFinder(docx::Document& document) : document_(document) {}

  // Each step costs the same however deep the fields and elements around
  // it are: a document of nested fields must not make the walk quadratic.
  Status walk(pugi::xml_node root) {
    fields_.clear();
    includeFields_.clear();
    includeSimpleFields_.clear();
    picturesSeen_ = 0;
    root_ = root;
    holdingPictures_ = simpleFieldsHoldingPictures(root);
    bound_.clear();
    declaring_.clear();
    declare(root);
    return walkTree(
        root,
        [this](pugi::xml_node n) {
          declare(n);
          return enter(n);
        },
        [this](pugi::xml_node n) {
          if (!includeSimpleFields_.empty() && includeSimpleFields_.back() == n) includeSimpleFields_.pop_back();
          if (!declaring_.empty() && declaring_.back().first == n) {
            for (const std::string& prefix : declaring_.back().second) bound_[prefix].pop_back();
            declaring_.pop_back();
          }
        });
  }

  LinkedPictureScan take() { return std::move(scan_); }

 private:
  // The prefixes in scope are kept as the walk goes, so that a name is
  // resolved without climbing the elements above it.
  void declare(pugi::xml_node n) {
    if (n.type() != pugi::node_element) return;
    std::vector<std::string> prefixes;
    for (pugi::xml_attribute a : n.attributes()) {
      const std::string_view name = a.name();
      if (name != "xmlns" && name.substr(0, 6) != "xmlns:") continue;
      std::string prefix(name.size() > 5 ? name.substr(6) : std::string_view());
      bound_[prefix].push_back(a.value());
      prefixes.push_back(std::move(prefix));
    }
    if (!prefixes.empty()) declaring_.emplace_back(n, std::move(prefixes));
  }

  // Whether the qualified `name` of an element or attribute in scope is in
  // the namespace `ns`; unprefixed names are in none.
  bool inNamespace(std::string_view name, std::string_view ns) const {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) return false;
    const auto bound = bound_.find(name.substr(0, colon));
    return bound != bound_.end() && !bound->second.empty() && bound->second.back() == ns;
  }

  bool isElementIn(pugi::xml_node node, std::string_view local, std::string_view ns) const {
    return docx::isElement(node, local) && inNamespace(node.name(), ns);
  }

  pugi::xml_attribute attributeIn(pugi::xml_node element, std::string_view local, std::string_view ns) const {
    for (pugi::xml_attribute a : element.attributes()) {
      if (docx::localName(a.name()) == local && inNamespace(a.name(), ns)) return a;
    }
    return {};
  }

  Status enter(pugi::xml_node n) {
    if (n.type() != pugi::node_element) return {};
    const std::string_view name = docx::localName(n.name());
    if (name == "blip" && isElementIn(n, "blip", docx::kDrawingMainNs)) {
      IMGFILL_RETURN_IF_ERROR(blip(n));
    } else if (name == "imagedata" && isElementIn(n, "imagedata", docx::kVmlNs)) {
      IMGFILL_RETURN_IF_ERROR(imageData(n));
    } else if (name == "fldSimple") {
      simpleField(n);
    } else if (name == "fldChar") {
      fieldChar(n);
    } else if (name == "instrText" && !fields_.empty() && !fields_.back().inResult) {
      fields_.back().instruction += n.text().get();
      fields_.back().instructions.push_back(n);
    }
    if (showsPicture(n)) ++picturesSeen_;
    return {};
  }

  void add(LinkedPicture picture) {
    const auto [known, added] = seen_.try_emplace(picture.link, scan_.urls.size());
    if (added) scan_.urls.push_back(picture.link);
    picture.linkIndex = known->second;
    scan_.pictures.push_back(std::move(picture));
  }

  // The external relationship `id` of the part of `element` names: its
  // target; nothing for an internal one or none.
  Result<std::optional<std::string>> externalTarget(pugi::xml_node element, std::string_view id) {
    if (id.empty()) return std::optional<std::string>();
    // Asked of the part's root: finding the part of a node deep in the tree
    // climbs every element above it.
    IMGFILL_ASSIGN_OR_RETURN(auto found, document_.relationship(root_, id));
    if (!found || !found->external || found->target.empty()) return std::optional<std::string>();
    return std::optional<std::string>(found->target);
  }

  // The instruction of the INCLUDEPICTURE field whose result holds
  // `element`: the innermost open complex one, else a w:fldSimple around it.
  std::vector<pugi::xml_node> enclosingField() const {
    if (!includeFields_.empty()) return fields_[includeFields_.back()].instructions;
    if (!includeSimpleFields_.empty()) return {includeSimpleFields_.back()};
    return {};
  }

  Status blip(pugi::xml_node element) {
    const pugi::xml_attribute link = attributeIn(element, "link", docx::kRelationshipsNs);
    if (!link) return {};
    IMGFILL_ASSIGN_OR_RETURN(auto target, externalTarget(element, link.value()));
    if (!target) return {};
    add({LinkedForm::DrawingLink, element, link, enclosingField(), {}, {}, link.value(), *target});
    return {};
  }

  Status imageData(pugi::xml_node element) {
    const pugi::xml_attribute id = attributeIn(element, "id", docx::kRelationshipsNs);
    const pugi::xml_attribute href = attributeIn(element, "href", docx::kRelationshipsNs);
    for (const pugi::xml_attribute reference : {href, id}) {
      if (!reference) continue;
      IMGFILL_ASSIGN_OR_RETURN(auto target, externalTarget(element, reference.value()));
      if (target) {
        add({LinkedForm::VmlRelationship, element, reference, enclosingField(), {}, {}, reference.value(),
             *target});
      }
      // A picture held (r:id naming a part) is whole, whatever else it says.
      return {};
    }
    const pugi::xml_attribute address = attributeIn(element, "href", docx::kVmlOfficeNs);
    if (address && !trimUnicodeSpace(address.value()).empty()) {
      add({LinkedForm::VmlAddress, element, address, enclosingField(), {}, {}, {}, address.value()});
    }
    return {};
  }

  void simpleField(pugi::xml_node element) {
    std::string target = includePictureTarget(docx::attributeNamed(element, "instr").value());
    if (target.empty()) return;
    includeSimpleFields_.push_back(element);
    if (holdingPictures_.count(element.internal_object()) != 0) return;
    add({LinkedForm::IncludePicture, element, {}, {element}, {}, {}, {}, std::move(target)});
  }

  void fieldChar(pugi::xml_node element) {
    const std::string_view type = docx::attributeNamed(element, "fldCharType").value();
    if (type == "begin") {
      if (!fields_.empty() && !fields_.back().inResult) fields_.back().computed = true;
      fields_.push_back({});
      fields_.back().beginRun = element.parent();
    } else if (type == "separate" && !fields_.empty()) {
      OpenField& field = fields_.back();
      if (!field.inResult) {
        field.inResult = true;
        field.picturesBeforeResult = picturesSeen_;
        // Its instruction is complete: an INCLUDEPICTURE field's result
        // encloses what comes until its end.
        if (!field.computed && !includePictureTarget(field.instruction).empty()) {
          includeFields_.push_back(fields_.size() - 1);
        }
      }
      field.separateRun = element.parent();
    } else if (type == "end" && !fields_.empty()) {
      if (!includeFields_.empty() && includeFields_.back() == fields_.size() - 1) includeFields_.pop_back();
      OpenField field = std::move(fields_.back());
      fields_.pop_back();
      field.showsPicture = field.inResult && picturesSeen_ > field.picturesBeforeResult;
      endField(field, element.parent());
    }
  }

  void endField(OpenField& field, pugi::xml_node endRun) {
    if (field.computed || field.showsPicture) return;
    std::string target = includePictureTarget(field.instruction);
    if (target.empty()) return;
    const pugi::xml_node parent = field.beginRun.parent();
    if (!docx::isElement(field.beginRun, "r") || !docx::isElement(endRun, "r") || endRun.parent() != parent ||
        (field.separateRun && field.separateRun.parent() != parent)) {
      return;
    }
    add({LinkedForm::IncludePicture, field.beginRun, {}, std::move(field.instructions), field.separateRun, endRun, {},
         std::move(target)});
  }

  docx::Document& document_;
  std::vector<OpenField> fields_;
  std::vector<std::size_t> includeFields_;  // fields_ in the result of an INCLUDEPICTURE, outer first
  std::vector<pugi::xml_node> includeSimpleFields_;  // open INCLUDEPICTURE w:fldSimple, outer first
  std::unordered_set<const void*> holdingPictures_;  // w:fldSimple elements holding a picture
  std::size_t picturesSeen_ = 0;
  pugi::xml_node root_;  // of the part being walked
  std::map<std::string, std::vector<std::string_view>, std::less<>> bound_;  // prefix -> namespaces, innermost last
  std::vector<std::pair<pugi::xml_node, std::vector<std::string>>> declaring_;  // open elements that bind prefixes
  LinkedPictureScan scan_;
  std::map<std::string, std::size_t, std::less<>> seen_;  // link -> its index in urls
};

bool isFieldSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char asciiLowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One argument of a field instruction from `at`: quoted (a backslash
// before a quote or a backslash escapes it), or up to the next space.
std::string fieldArgument(std::string_view text, std::size_t& at) {
  std::string value;
  if (text[at] == '"') {
    for (++at; at < text.size() && text[at] != '"'; ++at) {
      if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == '\\' || text[at + 1] == '"')) ++at;
      value += text[at];
    }
    if (at < text.size()) ++at;
    return value;
  }
  while (at < text.size() && !isFieldSpace(text[at])) value += text[at++];
  return value;
}

}  // namespace

std::string includePictureTarget(std::string_view instruction) {
  constexpr std::string_view kKeyword = "includepicture";
  std::size_t at = 0;
  while (at < instruction.size() && isFieldSpace(instruction[at])) ++at;
  if (instruction.size() - at < kKeyword.size()) return {};
  for (std::size_t i = 0; i < kKeyword.size(); ++i) {
    if (asciiLowerChar(instruction[at + i]) != kKeyword[i]) return {};
  }
  at += kKeyword.size();
  if (at < instruction.size() && !isFieldSpace(instruction[at]) && instruction[at] != '"') return {};
  bool skipNext = false;  // the argument of \c or \*
  while (true) {
    while (at < instruction.size() && isFieldSpace(instruction[at])) ++at;
    if (at >= instruction.size()) return {};
    const bool isSwitch = instruction[at] == '\\';
    std::string argument = fieldArgument(instruction, at);
    if (skipNext) {
      skipNext = false;
    } else if (isSwitch) {
      skipNext = argument == "\\c" || argument == "\\*";
    } else {
      return argument;
    }
  }
}

Status checkLinkedAddress(std::string_view link) {
  const std::string_view trimmed = trimUnicodeSpace(link);
  const std::size_t colon = trimmed.find(':');
  const std::size_t separator = trimmed.find_first_of("/\\?#");
  std::string scheme;
  if (colon != std::string_view::npos && (separator == std::string_view::npos || colon < separator)) {
    for (char c : trimmed.substr(0, colon)) scheme += asciiLowerChar(c);
  }
  if (scheme == "http" || scheme == "https") return {};
  // A drive letter ("C:\pictures\a.png") is a path too.
  if (scheme.empty() || scheme == "file" || scheme.size() == 1) {
    return fail("local file not read: files are read only from the -pictures folder");
  }
  return fail("link scheme \"" + scheme + "\" not fetched: only http and https links are");
}

Result<LinkedPictureScan> findLinkedPictures(docx::Document& document) {
  IMGFILL_ASSIGN_OR_RETURN(auto stories, document.stories());
  LinkedPictureFinder finder(document);
  for (const docx::Story& story : stories) IMGFILL_RETURN_IF_ERROR(finder.walk(story.root));
  return finder.take();
}

}  // namespace imgfill
