#include "placeholders/embed_linked.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "package/document.h"
#include "package/namespaces.h"
#include "package/xml_names.h"
#include "package/xml_tree.h"
#include "placeholders/linked_pictures.h"

namespace imgfill {
namespace {

using docx::attributeIn;

bool isFieldSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// `text` without its \d switches (outside quotes, `quoted` carrying the
// state from one piece of an instruction to the next), each with the space
// before it.
std::string withoutStoreSwitch(std::string_view text, bool& quoted) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\' && i + 1 < text.size()) {
        out += c;
        out += text[++i];
        continue;
      }
      if (c == '"') quoted = false;
      out += c;
      continue;
    }
    if (c == '"') quoted = true;
    const bool startsToken = out.empty() || isFieldSpace(out.back());
    if (c == '\\' && startsToken && i + 1 < text.size() && (text[i + 1] == 'd' || text[i + 1] == 'D') &&
        (i + 2 == text.size() || isFieldSpace(text[i + 2]))) {
      while (!out.empty() && isFieldSpace(out.back())) out.pop_back();
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

// The field instruction no longer says that its picture is not stored.
void dropStoreSwitch(const std::vector<pugi::xml_node>& instructions) {
  bool quoted = false;
  for (pugi::xml_node node : instructions) {
    if (docx::isElement(node, "fldSimple")) {
      pugi::xml_attribute instr = docx::attributeNamed(node, "instr");
      bool simpleQuoted = false;
      instr.set_value(withoutStoreSwitch(instr.value(), simpleQuoted).c_str());
    } else {
      node.text().set(withoutStoreSwitch(node.text().get(), quoted).c_str());
    }
  }
}

pugi::xml_node paragraphOf(pugi::xml_node node) {
  for (pugi::xml_node n = node; n; n = n.parent()) {
    if (docx::isElement(n, "p")) return n;
  }
  return {};
}

// Whether `element`, or anything in it, names a relationship of its part
// with `id`: an attribute in the relationships namespace, or VML's o:relid.
bool namesRelationship(pugi::xml_node element, const std::string& id) {
  for (pugi::xml_attribute a : element.attributes()) {
    if (id != a.value()) continue;
    if (docx::inNamespace(element, a.name(), docx::kRelationshipsNs)) return true;
    if (docx::localName(a.name()) == "relid" && docx::inNamespace(element, a.name(), docx::kVmlOfficeNs)) return true;
  }
  return false;
}

// The ids of `candidates` that nothing in the part of `root` names.
std::set<std::string> unnamed(pugi::xml_node root, std::set<std::string> candidates) {
  for (pugi::xml_node n = root; n && !candidates.empty();) {
    if (n.type() == pugi::node_element) {
      for (auto id = candidates.begin(); id != candidates.end();) {
        id = namesRelationship(n, *id) ? candidates.erase(id) : std::next(id);
      }
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return candidates;
}

class Embedder {
 public:
  Embedder(docx::Document& document, const RewriteOptions& options, std::vector<PictureNotPlaced>& notPlaced)
      : document_(document), options_(options), notPlaced_(notPlaced) {}

  // Embeds one picture; false when it stays as it was.
  // REQUIRES: `linked.picture` is set.
  Result<bool> embed(const LinkedPicture& picture, const LinkPicture& linked) {
    bool embedded = false;
    if (picture.form == LinkedForm::IncludePicture) {
      IMGFILL_ASSIGN_OR_RETURN(embedded, fieldResult(picture, linked));
    } else {
      IMGFILL_ASSIGN_OR_RETURN(auto id, mediaFor(picture, *linked.picture));
      if (id) {
        refer(picture, *id);
        embedded = true;
      }
    }
    if (embedded) {
      dropStoreSwitch(picture.instructions);
      document_.markChanged(picture.element);
    }
    return embedded;
  }

  // Removes the relationships replaced that nothing names any more.
  Status removeUnnamed() {
    for (auto& [root, candidates] : replaced_) {
      for (const std::string& id : unnamed(root, std::move(candidates))) {
        IMGFILL_RETURN_IF_ERROR(document_.removeRelationship(root, id));
      }
    }
    return {};
  }

 private:
  // The relationship of a media part holding `stored` from the part of
  // `picture`, made once per part; nothing when the picture cannot be
  // stored (noted in notPlaced_ once per part).
  Result<std::optional<std::string>> mediaFor(const LinkedPicture& picture, const Result<Picture>& stored) {
    const auto key = std::make_pair(picture.element.root(), &stored);
    if (auto known = media_.find(key); known != media_.end()) return known->second;
    std::optional<std::string>& id = media_[key];
    if (!stored) {
      notPlaced_.push_back({picture.link, stored.error()});
      return id;
    }
    Result<docx::Document::AddedMedia> added = document_.addMedia(picture.element, stored->media, stored->extension);
    if (!added) {
      notPlaced_.push_back({picture.link, wrapError("add picture " + stored->name, added.error())});
      return id;
    }
    id = added->relationshipId;
    return id;
  }

  void replacing(pugi::xml_node element, const std::string& id) {
    if (!id.empty()) replaced_[element.root()].insert(id);
  }

  // Sets the attribute `local` of the relationships namespace on `element`
  // to `id`, beside `near` (an attribute of that namespace) when it is new.
  void setRelationshipAttribute(pugi::xml_node element, std::string_view local, pugi::xml_attribute near,
                                const std::string& id) {
    if (pugi::xml_attribute existing = attributeIn(element, local, docx::kRelationshipsNs)) {
      replacing(element, existing.value());
      existing.set_value(id.c_str());
      return;
    }
    if (near) {
      const std::string name = docx::prefixOf(near.name()) + std::string(local);
      element.insert_attribute_before(name.c_str(), near).set_value(id.c_str());
      return;
    }
    docx::bindPrefix(element, "r", docx::kRelationshipsNs);
    element.append_attribute(("r:" + std::string(local)).c_str()).set_value(id.c_str());
  }

  void refer(const LinkedPicture& picture, const std::string& id) {
    pugi::xml_node element = picture.element;
    pugi::xml_attribute reference = picture.reference;
    replacing(element, picture.relationshipId);
    switch (picture.form) {
      case LinkedForm::DrawingLink:
        setRelationshipAttribute(element, "embed", reference, id);
        element.remove_attribute(reference);
        break;
      case LinkedForm::VmlRelationship:
        if (docx::localName(reference.name()) == "id") {
          reference.set_value(id.c_str());
        } else {
          setRelationshipAttribute(element, "id", reference, id);
          element.remove_attribute(reference);
        }
        break;
      case LinkedForm::VmlAddress:
        setRelationshipAttribute(element, "id", {}, id);
        break;
      case LinkedForm::IncludePicture:
        break;
    }
  }

  // A field's result becomes one inline picture.
  Result<bool> fieldResult(const LinkedPicture& field, const LinkPicture& linked) {
    const pugi::xml_node para = paragraphOf(field.element);
    if (!para) return false;
    const bool simple = docx::isElement(field.element, "fldSimple");
    pugi::xml_node parent = simple ? field.element : field.element.parent();
    pugi::xml_node end = simple ? pugi::xml_node() : field.endRun;
    Result<pugi::xml_node> run =
        placeLinkPicture(document_, options_, para, docx::PicturePlace(parent, end), linked);
    if (!run) {
      notPlaced_.push_back({field.link, run.error()});
      return false;
    }
    // What the result showed before goes; the field's data stays.
    pugi::xml_node from;
    if (simple) {
      from = field.element.first_child();
    } else if (field.separateRun) {
      from = field.separateRun.next_sibling();
    } else {
      // A field never shown has no separator: the result needs one.
      const std::string prefix = docx::prefixOf(field.endRun.name());
      pugi::xml_node separate = parent.insert_child_before(field.endRun.name(), *run);
      pugi::xml_node fieldChar = separate.append_child((prefix + "fldChar").c_str());
      fieldChar.append_attribute((prefix + "fldCharType").c_str()) = "separate";
      from = *run;
    }
    for (pugi::xml_node n = from; n && n != *run;) {
      const pugi::xml_node next = n.next_sibling();
      if (!docx::isElement(n, "fldData")) docx::removeNode(n);
      n = next;
    }
    return true;
  }

  docx::Document& document_;
  const RewriteOptions& options_;
  std::vector<PictureNotPlaced>& notPlaced_;
  std::map<std::pair<pugi::xml_node, const Result<Picture>*>, std::optional<std::string>> media_;
  std::map<pugi::xml_node, std::set<std::string>> replaced_;
};

}  // namespace

Result<std::size_t> embedLinkedPictures(docx::Document& document, const RewriteOptions& options,
                                        const std::vector<std::string>& links, const LinkPictures& pictures,
                                        const std::vector<std::size_t>& linkOf,
                                        std::vector<PictureNotPlaced>& notPlaced) {
  IMGFILL_ASSIGN_OR_RETURN(const LinkedPictureScan scan, findLinkedPictures(document));
  Embedder embedder(document, options, notPlaced);
  std::size_t embedded = 0;
  for (const LinkedPicture& picture : scan.pictures) {
    // This walk meets the links as the caller's did (the rewriting of
    // placeholders moves no linked picture); one it did not is left alone.
    if (picture.linkIndex >= linkOf.size()) continue;
    const std::size_t link = linkOf[picture.linkIndex];
    if (link >= links.size() || links[link] != picture.link) continue;
    const LinkPicture* linked = linkPicture(pictures, link);
    if (linked == nullptr || linked->picture == nullptr) continue;
    IMGFILL_ASSIGN_OR_RETURN(const bool done, embedder.embed(picture, *linked));
    embedded += done;
  }
  IMGFILL_RETURN_IF_ERROR(embedder.removeUnnamed());
  return embedded;
}

}  // namespace imgfill
