#include "layout/text_areas.h"

#include <algorithm>
#include <cmath>

#include "package/xml_names.h"

namespace imgfill::docx {
namespace {

// The share of the margins' height that a header or footer picture may
// take, and the share the body keeps whatever its headers take.
constexpr double kHeaderPictureShare = 0.25;
constexpr double kLeastBodyShare = 0.25;
// Headers are estimated, not laid out: the body starts this much further
// down than the estimate says.
constexpr double kHeaderSafetyFactor = 1.1;
constexpr double kHeaderSafetyTwips = 72;  // 0.05 inch

// The w:sectPr that ends a section inside a body child: a paragraph's own,
// or one in a paragraph of block-level content controls, nested to any
// depth (walked with a loop: the first such paragraph in document order).
pugi::xml_node endingSectPr(pugi::xml_node child) {
  pugi::xml_node n = child;
  while (n) {
    if (isElement(n, "p")) {
      if (pugi::xml_node sectPr = firstChildNamed(firstChildNamed(n, "pPr"), "sectPr")) return sectPr;
    } else if (isElement(n, "sdt")) {
      if (pugi::xml_node first = firstChildNamed(n, "sdtContent").first_child()) {
        n = first;
        continue;
      }
    }
    // The next sibling, climbing out of the content controls entered.
    while (n != child && !n.next_sibling()) n = n.parent().parent();  // sdtContent, then its sdt
    if (n == child) break;
    n = n.next_sibling();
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

// The ids of the w:headerReference (or w:footerReference) elements of
// `sectPr` by their type ("default", "first", "even"); those a section
// does not name it takes from the section before.
void inheritReferences(pugi::xml_node sectPr, std::string_view element,
                       std::vector<std::pair<std::string, std::string>>& byType) {
  for (pugi::xml_node ref : sectPr.children()) {
    if (!isElement(ref, element)) continue;
    std::string type, id;
    for (pugi::xml_attribute a : ref.attributes()) {
      if (localName(a.name()) == "type") type = a.value();
      if (localName(a.name()) == "id") id = a.value();
    }
    if (type.empty()) type = "default";
    const auto same = std::find_if(byType.begin(), byType.end(), [&](const auto& e) { return e.first == type; });
    if (same != byType.end()) same->second = id;
    else byType.emplace_back(type, id);
  }
}

std::vector<std::string> applying(const std::vector<std::pair<std::string, std::string>>& byType, bool titlePage) {
  std::vector<std::string> ids;
  for (const auto& [type, id] : byType) {
    if (type != "first" || titlePage) ids.push_back(id);
  }
  return ids;
}

bool isOn(pugi::xml_node flag) {
  if (!flag) return false;
  for (pugi::xml_attribute a : flag.attributes()) {
    if (localName(a.name()) == "val") {
      const std::string_view v = a.value();
      return !(v == "0" || v == "false" || v == "off");
    }
  }
  return true;
}

std::optional<double> narrower(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

TextArea narrowed(TextArea area, pugi::xml_node container) {
  if (isElement(container, "tc")) {
    area.widthTwips = narrower(area.widthTwips, cellTextWidth(container));
  } else {
    const TextArea box = textBoxArea(container);
    area.widthTwips = narrower(area.widthTwips, box.widthTwips);
    area.heightTwips = narrower(area.heightTwips, box.heightTwips);
  }
  return area;
}

}  // namespace

TextAreas::TextAreas(pugi::xml_node body, const PageParts& parts) : body_(body), heights_(parts.styles) {
  for (const auto& [id, root] : parts.headersAndFooters) parts_.emplace(id, root);
  const PageSize fallbackPage = defaultPageFor(documentLanguage(parts.styles));
  std::vector<std::pair<std::string, std::string>> headers, footers;  // by type, as inherited
  std::vector<std::size_t> pending;  // children waiting for the w:sectPr that closes their section
  const auto close = [&](pugi::xml_node sectPr) {
    Section section;
    section.pageArea = sectionTextArea(sectPr, fallbackPage);
    section.partIds = partReferences(sectPr);
    inheritReferences(sectPr, "headerReference", headers);
    inheritReferences(sectPr, "footerReference", footers);
    const bool titlePage = isOn(firstChildNamed(sectPr, "titlePg"));
    section.headers = applying(headers, titlePage);
    section.footers = applying(footers, titlePage);
    const PageMargins page = sectionMargins(sectPr, fallbackPage);
    section.pageHeight = page.height;
    section.top = page.top;
    section.bottom = page.bottom;
    section.headerDistance = page.header;
    section.footerDistance = page.footer;
    sections_.push_back(std::move(section));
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
    if (pugi::xml_node sectPr = endingSectPr(child)) close(sectPr);
  }
  // A document without a last w:sectPr (or without any): its last section
  // states nothing, and gets the page a reader gives it.
  if (!pending.empty() || sections_.empty()) close({});
  bodyAreas_.resize(sections_.size());
}

double TextAreas::partHeight(const std::vector<std::string>& ids, double width) const {
  double tallest = 0;
  for (const std::string& id : ids) {
    const auto part = parts_.find(id);
    if (part == parts_.end()) continue;
    tallest = std::max(tallest, heights_.heightOf(part->second, width, expected_));
  }
  return tallest;
}

const TextArea& TextAreas::bodyArea(std::size_t index) const {
  std::optional<TextArea>& cached = bodyAreas_[index];
  if (cached) return *cached;
  const Section& section = sections_[index];
  TextArea area = section.pageArea;
  if (area.heightTwips && area.widthTwips && !parts_.empty()) {
    double top = std::fabs(section.top);
    double bottom = std::fabs(section.bottom);
    // A negative margin keeps the body where it is, whatever the header.
    if (section.top >= 0) {
      const double header = partHeight(section.headers, *area.widthTwips);
      if (header > 0) {
        top = std::max(top, section.headerDistance + kHeaderSafetyFactor * header + kHeaderSafetyTwips);
      }
    }
    if (section.bottom >= 0) {
      const double footer = partHeight(section.footers, *area.widthTwips);
      if (footer > 0) {
        bottom = std::max(bottom, section.footerDistance + kHeaderSafetyFactor * footer + kHeaderSafetyTwips);
      }
    }
    const double left = section.pageHeight - top - bottom;
    area.heightTwips = std::max(left, kLeastBodyShare * *area.heightTwips);
  }
  cached = area;
  return *cached;
}

TextArea TextAreas::narrowestSection(std::string_view partRelationshipId) const {
  TextArea referencing, all;
  bool referenced = false;
  for (const Section& section : sections_) {
    all.widthTwips = narrower(all.widthTwips, section.pageArea.widthTwips);
    all.heightTwips = narrower(all.heightTwips, section.pageArea.heightTwips);
    if (partRelationshipId.empty() ||
        std::find(section.partIds.begin(), section.partIds.end(), partRelationshipId) == section.partIds.end()) {
      continue;
    }
    referenced = true;
    referencing.widthTwips = narrower(referencing.widthTwips, section.pageArea.widthTwips);
    referencing.heightTwips = narrower(referencing.heightTwips, section.pageArea.heightTwips);
  }
  return referenced ? referencing : all;
}

TextArea TextAreas::areaOf(pugi::xml_node paragraph, std::string_view partRelationshipId) const {
  // The cells and text boxes around the paragraph, innermost first, up to
  // the first whose area is known already; and the body child that holds
  // it (none outside the body).
  const bool cache = partRelationshipId.empty();
  std::vector<pugi::xml_node> containers;
  std::optional<TextArea> known;
  pugi::xml_node bodyChild, root;
  for (pugi::xml_node n = paragraph; n; n = n.parent()) {
    if (isElement(n, "tc") || isElement(n, "txbxContent")) {
      if (cache) {
        if (const auto found = containerAreas_.find(n.hash_value()); found != containerAreas_.end()) {
          known = found->second;
          break;
        }
      }
      containers.push_back(n);
    }
    if (body_ && n.parent() == body_) {
      bodyChild = n;
      break;
    }
    if (n.type() == pugi::node_element && !n.parent().parent()) root = n;
  }

  TextArea area;
  if (known) {
    area = *known;
  } else if (bodyChild) {
    if (auto found = sectionOfChild_.find(bodyChild.hash_value()); found != sectionOfChild_.end()) {
      area = bodyArea(found->second);
    }
  } else {
    area = narrowestSection(partRelationshipId);
    if ((isElement(root, "hdr") || isElement(root, "ftr")) && area.heightTwips) {
      area.heightTwips = kHeaderPictureShare * *area.heightTwips;
    }
  }
  for (auto container = containers.rbegin(); container != containers.rend(); ++container) {
    area = narrowed(area, *container);
    if (cache) containerAreas_[container->hash_value()] = area;
  }
  return area;
}

void TextAreas::expectPicture(pugi::xml_node paragraph, double heightTwips) {
  if (!(heightTwips > 0)) return;
  expected_[paragraph.hash_value()] += heightTwips;
  for (std::optional<TextArea>& area : bodyAreas_) area.reset();
  containerAreas_.clear();
}

}  // namespace imgfill::docx
