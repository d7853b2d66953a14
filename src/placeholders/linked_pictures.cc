#include "placeholders/linked_pictures.h"

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "package/document.h"
#include "package/namespaces.h"
#include "package/xml_names.h"
#include "text/unicode.h"

namespace imgfill {
namespace {

using docx::attributeIn;

bool isElementIn(pugi::xml_node node, std::string_view local, const char* ns) {
  return docx::isElement(node, local) && docx::inNamespace(node, node.name(), ns);
}

// The next node after `node` in document order within `root`, its subtree
// included (`descend`) or passed over.
pugi::xml_node nextInOrder(pugi::xml_node node, pugi::xml_node root, bool descend = true) {
  if (descend && node.first_child()) return node.first_child();
  for (pugi::xml_node n = node; n && n != root; n = n.parent()) {
    if (n.next_sibling()) return n.next_sibling();
  }
  return {};
}

// Elements that show a picture where they stand in a field's result.
bool showsPicture(pugi::xml_node node) {
  return docx::isElement(node, "drawing") || docx::isElement(node, "pict") || docx::isElement(node, "object");
}

bool holdsPicture(pugi::xml_node element) {
  for (pugi::xml_node n = element.first_child(); n; n = nextInOrder(n, element)) {
    if (showsPicture(n)) return true;
  }
  return false;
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
};

class LinkedPictureFinder {
 public:
  explicit LinkedPictureFinder(docx::Document& document) : document_(document) {}

  Status walk(pugi::xml_node root) {
    fields_.clear();
    for (pugi::xml_node n = root.first_child(); n; n = nextInOrder(n, root)) {
      if (n.type() != pugi::node_element) continue;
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
      if (showsPicture(n)) {
        for (OpenField& field : fields_) field.showsPicture |= field.inResult;
      }
    }
    return {};
  }

  LinkedPictureScan take() { return std::move(scan_); }

 private:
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
    IMGFILL_ASSIGN_OR_RETURN(auto found, document_.relationship(element, id));
    if (!found || !found->external || found->target.empty()) return std::optional<std::string>();
    return std::optional<std::string>(found->target);
  }

  // The instruction of the INCLUDEPICTURE field whose result holds
  // `element`: the innermost open complex one, else a w:fldSimple around it.
  std::vector<pugi::xml_node> enclosingField(pugi::xml_node element) const {
    for (auto field = fields_.rbegin(); field != fields_.rend(); ++field) {
      if (field->inResult && !field->computed && !includePictureTarget(field->instruction).empty()) {
        return field->instructions;
      }
    }
    for (pugi::xml_node n = element.parent(); n; n = n.parent()) {
      if (docx::isElement(n, "fldSimple") &&
          !includePictureTarget(docx::attributeNamed(n, "instr").value()).empty()) {
        return {n};
      }
    }
    return {};
  }

  Status blip(pugi::xml_node element) {
    const pugi::xml_attribute link = attributeIn(element, "link", docx::kRelationshipsNs);
    if (!link) return {};
    IMGFILL_ASSIGN_OR_RETURN(auto target, externalTarget(element, link.value()));
    if (!target) return {};
    add({LinkedForm::DrawingLink, element, link, enclosingField(element), {}, {}, link.value(), *target});
    return {};
  }

  Status imageData(pugi::xml_node element) {
    const pugi::xml_attribute id = attributeIn(element, "id", docx::kRelationshipsNs);
    const pugi::xml_attribute href = attributeIn(element, "href", docx::kRelationshipsNs);
    for (const pugi::xml_attribute reference : {href, id}) {
      if (!reference) continue;
      IMGFILL_ASSIGN_OR_RETURN(auto target, externalTarget(element, reference.value()));
      if (target) {
        add({LinkedForm::VmlRelationship, element, reference, enclosingField(element), {}, {}, reference.value(),
             *target});
      }
      // A picture held (r:id naming a part) is whole, whatever else it says.
      return {};
    }
    const pugi::xml_attribute address = attributeIn(element, "href", docx::kVmlOfficeNs);
    if (address && !trimUnicodeSpace(address.value()).empty()) {
      add({LinkedForm::VmlAddress, element, address, enclosingField(element), {}, {}, {}, address.value()});
    }
    return {};
  }

  void simpleField(pugi::xml_node element) {
    std::string target = includePictureTarget(docx::attributeNamed(element, "instr").value());
    if (target.empty() || holdsPicture(element)) return;
    add({LinkedForm::IncludePicture, element, {}, {element}, {}, {}, {}, std::move(target)});
  }

  void fieldChar(pugi::xml_node element) {
    const std::string_view type = docx::attributeNamed(element, "fldCharType").value();
    if (type == "begin") {
      if (!fields_.empty() && !fields_.back().inResult) fields_.back().computed = true;
      fields_.push_back({});
      fields_.back().beginRun = element.parent();
    } else if (type == "separate" && !fields_.empty()) {
      fields_.back().inResult = true;
      fields_.back().separateRun = element.parent();
    } else if (type == "end" && !fields_.empty()) {
      OpenField field = std::move(fields_.back());
      fields_.pop_back();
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
