/*
 * Works out the width and height a paragraph leaves for its content. The constructor walks the
 * body's children once, storing an entry in sections_ for each w:sectPr and mapping the children
 * it closes to that entry by node hash. areaOf then climbs from a paragraph to its body child to
 * look the section up, or falls back on narrowestSection outside the body, and narrows the result
 * by the enclosing cells and text boxes. An unset value means unknown throughout and narrows
 * nothing.
 */
#include "docx/text_areas.h"

#include <algorithm>

#include "docx/xml_names.h"

namespace imgfill::docx {
namespace {

bool isElement(pugi::xml_node node, std::string_view name) {
  return node.type() == pugi::node_element && localName(node.name()) == name;
}

// The w:sectPr that ends a section inside a body child: a paragraph's own,
// or one in a paragraph of a block-level content control.
pugi::xml_node endingSectPr(pugi::xml_node child) {
  // A paragraph without w:pPr yields a null node from the inner lookup, and the outer one passes
  // it on as null.
  if (isElement(child, "p")) return firstChildNamed(firstChildNamed(child, "pPr"), "sectPr");
  if (isElement(child, "sdt")) {
    for (pugi::xml_node inner : firstChildNamed(child, "sdtContent").children()) {
      if (pugi::xml_node sectPr = endingSectPr(inner)) return sectPr;
    }
  }
  return {};
}

std::vector<std::string> partReferences(pugi::xml_node sectPr) {
  std::vector<std::string> ids;
  for (pugi::xml_node ref : sectPr.children()) {
    if (!isElement(ref, "headerReference") && !isElement(ref, "footerReference")) continue;
    for (pugi::xml_attribute a : ref.attributes()) {
      if (localName(a.name()) == "id") ids.emplace_back(a.value());
    }
  }
  return ids;
}

// A missing side is unknown, not zero, so the known one wins: 9000 and nothing give 9000, 9000 and
// 4500 give 4500.
std::optional<double> narrower(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

TextAreas::TextAreas(pugi::xml_node body) : body_(body) {
  std::vector<std::size_t> pending;  // children waiting for the w:sectPr that closes their section
  const auto close = [&](pugi::xml_node sectPr) {
    sections_.push_back({sectionTextArea(sectPr), partReferences(sectPr)});
    for (std::size_t key : pending) sectionOfChild_[key] = sections_.size() - 1;
    pending.clear();
  };
  for (pugi::xml_node child : body.children()) {
    if (child.type() != pugi::node_element) continue;
    if (isElement(child, "sectPr")) {
      close(child);
      continue;
    }
    pending.push_back(child.hash_value());
    // The child is queued before its own w:sectPr is looked for, since a paragraph that ends a
    // section still belongs to it. With children A, B (holding a w:sectPr), C and a final
    // w:sectPr, A and B map to section 0 and C to section 1.
    if (pugi::xml_node sectPr = endingSectPr(child)) close(sectPr);
  }
}

TextArea TextAreas::narrowestSection(std::string_view partRelationshipId) const {
  TextArea referencing, all;
  bool referenced = false;
  for (const Section& section : sections_) {
    all.widthTwips = narrower(all.widthTwips, section.area.widthTwips);
    all.heightTwips = narrower(all.heightTwips, section.area.heightTwips);
    if (partRelationshipId.empty() ||
        std::find(section.partIds.begin(), section.partIds.end(), partRelationshipId) == section.partIds.end()) {
      continue;
    }
    referenced = true;
    referencing.widthTwips = narrower(referencing.widthTwips, section.area.widthTwips);
    referencing.heightTwips = narrower(referencing.heightTwips, section.area.heightTwips);
  }
  // Width and height are minimised separately and may come from different sections: 9000 x 12000
  // and 12000 x 9000 give 9000 x 9000.
  return referenced ? referencing : all;
}

TextArea TextAreas::areaOf(pugi::xml_node paragraph, std::string_view partRelationshipId) const {
  // The cells and text boxes around the paragraph, innermost first, and
  // the body child that holds it (none outside the body).
  std::vector<pugi::xml_node> containers;
  pugi::xml_node bodyChild;
  for (pugi::xml_node n = paragraph; n; n = n.parent()) {
    if (isElement(n, "tc") || isElement(n, "txbxContent")) containers.push_back(n);
    // Without the test of body_, a null body would equal the null parent of the document node,
    // which would then pass for a body child.
    if (body_ && n.parent() == body_) {
      bodyChild = n;
      break;
    }
  }

  TextArea area;
  if (bodyChild) {
    if (auto found = sectionOfChild_.find(bodyChild.hash_value()); found != sectionOfChild_.end()) {
      area = sections_[found->second].area;
    }
  } else {
    area = narrowestSection(partRelationshipId);
  }
  for (auto container = containers.rbegin(); container != containers.rend(); ++container) {
    if (isElement(*container, "tc")) {
      area.widthTwips = narrower(area.widthTwips, cellTextWidth(*container));
    } else {
      const TextArea box = textBoxArea(*container);
      area.widthTwips = narrower(area.widthTwips, box.widthTwips);
      area.heightTwips = narrower(area.heightTwips, box.heightTwips);
    }
  }
  return area;
}

}  // namespace imgfill::docx
