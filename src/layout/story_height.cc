/*
 * Estimates the height of a story from its markup, without laying it out. The constructor gathers
 * what the paragraph styles and the document defaults state; for each paragraph, resolve then
 * merges those with the paragraph's own values, and paragraphHeight turns the result into lines,
 * pictures and spacing. heightOf walks the blocks and combines the paragraph heights, summing them
 * except across a table row. The estimating methods are const and keep nothing between calls, so a
 * caller may ask again with other pictures. documentLanguage stands apart and reads the same
 * styles tree afresh.
 */
#include "layout/story_height.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "layout/page_geometry.h"
#include "package/xml_names.h"

namespace imgfill::docx {
namespace {

constexpr double kDefaultFontSize = 240;  // 12 pt
// Under the automatic rule w:line counts 240ths of a line, so this value is the divisor that makes
// a factor of 1; under exact and atLeast w:line is a length in twips.
constexpr double kSingleLine = 240;        // w:line of single spacing
// A line is about 1.2 times its font size in the common fonts.
constexpr double kLineFactor = 1.2;
// Average advance of a character, in ems: Latin text about half an em,
// East Asian characters a whole one.
constexpr double kNarrowAdvance = 0.5;
constexpr double kWideAdvance = 1.0;
// 914400 EMU per inch / 1440 twips per inch.
constexpr double kEmuPerTwip = 635;
constexpr int kMostStyleSteps = 64;  // basedOn chains longer than this are cycles

// Zero counts as stated, so a paragraph with w:before="0" overrides its style's spacing. A
// negative or unreadable value counts as not stated, and the next level of the chain decides.
std::optional<double> number(pugi::xml_node node, std::string_view name) {
  const pugi::xml_attribute a = attributeNamed(node, name);
  if (!a) return std::nullopt;
  const std::optional<double> v = parseTwips(a.value());
  if (!v || !(*v >= 0)) return std::nullopt;
  return v;
}

// w:sz of a w:rPr, in twips (it is given in half points).
std::optional<double> fontSizeOf(pugi::xml_node rPr) {
  const std::optional<double> halfPoints = number(firstChildNamed(rPr, "sz"), "val");
  if (!halfPoints || !(*halfPoints > 0)) return std::nullopt;
  // Half a point is 10 twips: w:sz 24 gives 240, which is 12 pt.
  return *halfPoints * 10;
}

// Reads the spacing and size a w:pPr and w:rPr pair states into `style`.
void readProperties(pugi::xml_node pPr, pugi::xml_node rPr, auto& style) {
  if (const pugi::xml_node spacing = firstChildNamed(pPr, "spacing")) {
    if (auto v = number(spacing, "before")) style.before = v;
    if (auto v = number(spacing, "after")) style.after = v;
    if (auto v = number(spacing, "line")) style.line = v;
    if (const pugi::xml_attribute rule = attributeNamed(spacing, "lineRule")) style.lineRule = rule.value();
  }
  if (auto size = fontSizeOf(rPr)) style.fontSize = size;
}

// Half widths of UTF-8 text: one for each narrow character, two for each
// East Asian one (from U+2E80 on, full-width forms included).
double advanceOf(std::string_view text) {
  double ems = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t code = lead;
    // A sequence cut off at the end of the text keeps its lead byte as the code, which is below
    // 0x2E80, so it counts as narrow and nothing is read past the end.
    if (length == 3 && i + 2 < text.size()) {
      code = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
             (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    }
    // Three-byte characters below U+2E80, such as curly quotes, stay narrow; four-byte ones all
    // count as wide. One Latin letter and one Chinese character give 0.5 + 1 = 1.5.
    ems += (length >= 3 && (length == 4 || code >= 0x2E80)) ? kWideAdvance : kNarrowAdvance;
    i += length;
  }
  return ems;
}

// The height a VML element's style gives, when it is not positioned apart
// from the text.
std::optional<double> inlineVmlHeight(pugi::xml_node shape) {
  const std::string_view style = attributeNamed(shape, "style").value();
  if (style.find("absolute") != std::string_view::npos) return std::nullopt;
  const std::size_t at = style.find("height:");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = style.substr(at + 7);
  value = value.substr(0, value.find(';'));
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  // Pixels are handled here because parseTwips has no such unit. At 96 per inch a pixel is 15
  // twips, so 100px gives 1500.
  if (value.size() > 2 && value.substr(value.size() - 2) == "px") {
    const std::optional<double> px = parseTwips(value.substr(0, value.size() - 2));
    return px ? std::optional(*px * 15) : std::nullopt;
  }
  return parseTwips(value);
}

}  // namespace

// With null `styles` the lookups find nothing, defaults_ stays empty, and resolve ends at its
// built-in values.
StoryHeights::StoryHeights(pugi::xml_node styles) {
  const pugi::xml_node docDefaults = firstChildNamed(styles, "docDefaults");
  readProperties(firstChildNamed(firstChildNamed(docDefaults, "pPrDefault"), "pPr"),
                 firstChildNamed(firstChildNamed(docDefaults, "rPrDefault"), "rPr"), defaults_);
  for (pugi::xml_node style : styles.children()) {
    if (!isElement(style, "style") || std::string_view(attributeNamed(style, "type").value()) != "paragraph") {
      continue;
    }
    const std::string id = attributeNamed(style, "styleId").value();
    Style& read = styles_[id];
    readProperties(firstChildNamed(style, "pPr"), firstChildNamed(style, "rPr"), read);
    read.basedOn = attributeNamed(firstChildNamed(style, "basedOn"), "val").value();
    const std::string_view isDefault = attributeNamed(style, "default").value();
    if (isDefault == "1" || isDefault == "true" || isDefault == "on") defaultStyle_ = id;
  }
}

StoryHeights::Resolved StoryHeights::resolve(pugi::xml_node paragraph) const {
  const pugi::xml_node pPr = firstChildNamed(paragraph, "pPr");
  Style own;
  readProperties(pPr, firstChildNamed(pPr, "rPr"), own);
  // The paragraph's own values, then its style's chain, then the defaults.
  std::vector<const Style*> chain{&own};
  std::string id = attributeNamed(firstChildNamed(pPr, "pStyle"), "val").value();
  if (id.empty()) id = defaultStyle_;
  // An id with no entry ends the chain and leaves the defaults to decide. In a basedOn cycle the
  // repeated entries change nothing, as the first statement of a value wins; the step limit is
  // what ends the loop.
  for (int step = 0; step < kMostStyleSteps && !id.empty(); ++step) {
    const auto found = styles_.find(id);
    if (found == styles_.end()) break;
    chain.push_back(&found->second);
    id = found->second.basedOn;
  }
  chain.push_back(&defaults_);
  const auto first = [&](auto member) -> std::optional<double> {
    for (const Style* style : chain) {
      if (style->*member) return style->*member;
    }
    return std::nullopt;
  };
  Resolved resolved{first(&Style::fontSize).value_or(kDefaultFontSize), first(&Style::before).value_or(0),
                    first(&Style::after).value_or(0), first(&Style::line).value_or(kSingleLine), ""};
  // The rule comes from the entry that supplied w:line, since the number means different things
  // under different rules. Taking "exact" from one style and 360 from another would turn one and a
  // half lines into 18 pt.
  for (const Style* style : chain) {
    if (style->line) {
      resolved.lineRule = style->lineRule;
      break;
    }
  }
  return resolved;
}

double StoryHeights::paragraphHeight(pugi::xml_node paragraph, double widthTwips,
                                     const std::unordered_map<std::size_t, double>& pictures) const {
  Resolved style = resolve(paragraph);
  // Kept in ems until the walk is over, because a later run may still raise the font size, and the
  // largest size found is applied to all the text.
  double advance = 0;  // ems at the paragraph's size
  double tallest = 0;  // inline pictures
  int breaks = 0;
  // Every descendant once, text boxes and floating shapes left out.
  pugi::xml_node n = paragraph.first_child();
  while (n && n != paragraph) {
    bool descend = true;
    if (n.type() == pugi::node_element) {
      const std::string_view name = localName(n.name());
      if (name == "txbxContent" || name == "anchor") {
        descend = false;
      } else if (name == "t") {
        advance += advanceOf(n.text().get());
      } else if (name == "br" || name == "cr") {
        ++breaks;
      } else if (name == "sz" && isElement(n.parent(), "rPr") && isElement(n.parent().parent(), "r")) {
        if (auto size = fontSizeOf(n.parent())) style.fontSize = std::max(style.fontSize, *size);
      } else if (name == "inline") {
        const double cy = attributeNamed(firstChildNamed(n, "extent"), "cy").as_double();
        if (cy > 0 && std::isfinite(cy)) tallest = std::max(tallest, cy / kEmuPerTwip);
      } else if (isElement(n.parent(), "pict")) {
        if (auto height = inlineVmlHeight(n)) tallest = std::max(tallest, *height);
        descend = false;
      }
    }
    // Depth first without recursion: down if allowed, else to the next sibling, climbing as
    // needed. Stopping at `paragraph` keeps the walk out of the paragraphs after it.
    if (descend && n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != paragraph && !n.next_sibling()) n = n.parent();
    if (n == paragraph) break;
    n = n.next_sibling();
  }
  if (const auto found = pictures.find(paragraph.hash_value()); found != pictures.end()) {
    tallest = std::max(tallest, found->second);
  }

  double lineHeight = style.fontSize * kLineFactor;
  if (style.lineRule == "exact") {
    lineHeight = style.line;
  } else if (style.lineRule == "atLeast") {
    lineHeight = std::max(lineHeight, style.line);
  } else {
    lineHeight *= style.line / kSingleLine;
  }
  double lines = 1 + breaks;
  // 100 narrow characters at 12 pt are 50 x 240 = 12000 twips, which in a width of 9360 needs 2
  // lines, and one break makes it 3. An empty paragraph still has one line. Without a positive
  // width, only breaks add lines.
  if (widthTwips > 0) lines = std::max(lines, std::ceil(advance * style.fontSize / widthTwips) + breaks);
  // The tallest picture takes the place of one line's height. Two lines of 288 with a picture of
  // 1440 give 1440 + 288 = 1728.
  const double body = std::max(lines * lineHeight, tallest + (lines - 1) * lineHeight);
  return style.before + style.after + body;
}

double StoryHeights::heightOf(pugi::xml_node root, double widthTwips,
                              const std::unordered_map<std::size_t, double>& pictures) const {
  // A post-order walk with a stack of the open containers: a row is as
  // tall as its tallest cell, everything else the sum of what it holds.
  struct Open {
    pugi::xml_node node;
    pugi::xml_node next;  // the child to look at next
    double height = 0;
  };
  // Elements not named here, apart from paragraphs, add no height and are not entered, such as the
  // property elements of tables and rows.
  const auto isContainer = [](pugi::xml_node node) {
    if (node.type() != pugi::node_element) return false;
    const std::string_view name = localName(node.name());
    return name == "tbl" || name == "tr" || name == "tc" || name == "sdt" || name == "sdtContent" ||
           name == "customXml" || name == "ins" || name == "moveTo";
  };
  // Cells of 300 and 500 make a row of 500, and two such rows make a table of 1000.
  const auto add = [](Open& into, double height) {
    into.height = isElement(into.node, "tr") ? std::max(into.height, height) : into.height + height;
  };
  std::vector<Open> open{{root, root.first_child()}};
  while (true) {
    Open& top = open.back();
    if (!top.next) {
      // Copied first, because pop_back ends the life of what `top` refers to.
      const double height = top.height;
      open.pop_back();
      if (open.empty()) return height;
      add(open.back(), height);
      continue;
    }
    const pugi::xml_node child = top.next;
    // Advance before any push_back: it may move the stack's storage and leave `top` dangling, and
    // without this step the same child would be visited again.
    top.next = child.next_sibling();
    if (isElement(child, "p")) {
      add(top, paragraphHeight(child, widthTwips, pictures));
    } else if (isContainer(child)) {
      open.push_back({child, child.first_child()});
    }
  }
}

std::string documentLanguage(pugi::xml_node styles) {
  const auto languageOf = [](pugi::xml_node rPr) -> std::string {
    const pugi::xml_node lang = firstChildNamed(rPr, "lang");
    // An empty w:val counts as missing, so w:eastAsia gets its turn.
    if (const pugi::xml_attribute val = attributeNamed(lang, "val"); val && *val.value()) return val.value();
    return attributeNamed(lang, "eastAsia").value();
  };
  const pugi::xml_node docDefaults = firstChildNamed(styles, "docDefaults");
  std::string language = languageOf(firstChildNamed(firstChildNamed(docDefaults, "rPrDefault"), "rPr"));
  if (!language.empty()) return language;
  for (pugi::xml_node style : styles.children()) {
    if (!isElement(style, "style") || std::string_view(attributeNamed(style, "type").value()) != "paragraph") {
      continue;
    }
    const std::string_view isDefault = attributeNamed(style, "default").value();
    if (isDefault == "1" || isDefault == "true" || isDefault == "on") {
      // The first default paragraph style settles the answer, even when it states no language and
      // the result is empty; its basedOn chain is not followed.
      return languageOf(firstChildNamed(style, "rPr"));
    }
  }
  return {};
}

}  // namespace imgfill::docx
