#include "layout/page_geometry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "package/xml_names.h"

namespace imgfill::docx {
namespace {

constexpr double kDefaultColumnSpace = 720;  // half an inch, when a section names none
constexpr double kDefaultCellMargin = 108;
constexpr double kDefaultPageMargin = 1440;     // an inch, where a section states no margins
constexpr double kDefaultHeaderDistance = 720;  // half an inch
constexpr double kEmuPerTwip = 635;
// Text box insets when a shape states none: 0.1 inch left and right, 0.05
// inch top and bottom.
constexpr double kDefaultSideInset = 144;
constexpr double kDefaultTopInset = 72;
constexpr long kMostColumns = 45;  // word processors offer no more

std::optional<double> twipsAttribute(pugi::xml_node node, std::string_view name) {
  const pugi::xml_attribute a = attributeNamed(node, name);
  if (!a) return std::nullopt;
  return parseTwips(a.value());
}

bool isOff(pugi::xml_attribute a) {
  const std::string_view v = a.value();
  return v == "0" || v == "false" || v == "off";
}

// A margin element of w:tcMar or w:tblCellMar (w:left, w:start, ...): its
// width when given in twips; nil is no margin.
std::optional<double> marginWidth(pugi::xml_node margins, std::string_view side, std::string_view logicalSide) {
  pugi::xml_node m = firstChildNamed(margins, side);
  if (!m) m = firstChildNamed(margins, logicalSide);
  if (!m) return std::nullopt;
  const std::string_view type = attributeNamed(m, "type").value();
  if (type == "nil") return 0.0;
  if (!type.empty() && type != "dxa") return std::nullopt;
  return twipsAttribute(m, "w");
}

pugi::xml_node ancestorNamed(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node n = node.parent(); n; n = n.parent()) {
    if (isElement(n, name)) return n;
  }
  return {};
}

// Spans and skipped columns beyond this count as this: far more columns
// than any word processor makes, and small enough that a row's sum stays
// far from overflowing.
constexpr long kMostGridColumns = 100000;

long columnCount(pugi::xml_node node, long fallback) {
  if (!node) return fallback;
  const long n = std::strtol(attributeNamed(node, "val").value(), nullptr, 10);
  return std::clamp(n, 0L, kMostGridColumns);
}

long gridSpanOf(pugi::xml_node tc) {
  return std::max(1L, columnCount(firstChildNamed(firstChildNamed(tc, "tcPr"), "gridSpan"), 1));
}

// Elements that may wrap cells and rows without being either: content
// controls and custom XML.
bool isCellWrapper(pugi::xml_node node) {
  return isElement(node, "sdt") || isElement(node, "sdtContent") || isElement(node, "customXml");
}

// The w:tr that `tc` is a cell of, through content controls around it.
pugi::xml_node rowOf(pugi::xml_node tc) {
  pugi::xml_node n = tc.parent();
  while (isCellWrapper(n)) n = n.parent();
  return isElement(n, "tr") ? n : pugi::xml_node{};
}

// The grid columns that the cells of `tr` before `tc` span, cells inside
// content controls included. Walks the row's wrappers with a loop.
long spansBefore(pugi::xml_node tr, pugi::xml_node tc) {
  long spans = 0;
  pugi::xml_node n = tr.first_child();
  while (n && n != tc) {
    if (isElement(n, "tc")) {
      spans = std::min(spans + gridSpanOf(n), kMostGridColumns);
    } else if (isCellWrapper(n) && n.first_child()) {
      n = n.first_child();
      continue;
    }
    // Next in document order without leaving the row.
    while (n && n != tr && !n.next_sibling()) n = n.parent();
    if (!n || n == tr) break;
    n = n.next_sibling();
  }
  return spans;
}

// The width of the grid columns that `tc` spans, counted from the start of
// its row (w:gridBefore, then the spans of the cells before it).
std::optional<double> gridWidth(pugi::xml_node tc) {
  const pugi::xml_node tr = rowOf(tc);
  const pugi::xml_node tbl = ancestorNamed(tc, "tbl");
  if (!tr || !tbl) return std::nullopt;
  const long first = std::min(columnCount(firstChildNamed(firstChildNamed(tr, "trPr"), "gridBefore"), 0) +
                                  spansBefore(tr, tc),
                              kMostGridColumns);
  const long last = first + gridSpanOf(tc);
  long index = 0;
  double width = 0;
  for (pugi::xml_node col : firstChildNamed(tbl, "tblGrid").children()) {
    if (!isElement(col, "gridCol")) continue;
    if (index >= first && index < last) {
      const std::optional<double> w = twipsAttribute(col, "w");
      if (!w) return std::nullopt;
      width += *w;
    }
    ++index;
  }
  if (index < last || !(width > 0)) return std::nullopt;
  return width;
}

std::optional<double> positive(double value) {
  if (value > 0 && std::isfinite(value)) return value;
  return std::nullopt;
}

// The a:ext (or a:chExt) of the a:xfrm in `properties` (wps:spPr,
// wpg:grpSpPr): cx and cy in EMU, when both are above 0.
std::optional<std::pair<double, double>> xfrmSize(pugi::xml_node properties, std::string_view name) {
  const pugi::xml_node ext = firstChildNamed(firstChildNamed(properties, "xfrm"), name);
  const double cx = attributeNamed(ext, "cx").as_double();
  const double cy = attributeNamed(ext, "cy").as_double();
  if (!(cx > 0) || !(cy > 0) || !std::isfinite(cx) || !std::isfinite(cy)) return std::nullopt;
  return std::pair{cx, cy};
}

bool isDrawingGroup(pugi::xml_node node) { return isElement(node, "wgp") || isElement(node, "grpSp"); }

// The size in EMU on the page of a shape inside DrawingML groups: its own
// extent, mapped through each group's child space (chExt) onto the group's
// extent, from the inside out. Nothing when a size is missing.
std::optional<std::pair<double, double>> groupedShapeSize(pugi::xml_node shape) {
  std::optional<std::pair<double, double>> size = xfrmSize(firstChildNamed(shape, "spPr"), "ext");
  for (pugi::xml_node group = shape.parent(); size && isDrawingGroup(group); group = group.parent()) {
    const pugi::xml_node properties = firstChildNamed(group, "grpSpPr");
    const auto ext = xfrmSize(properties, "ext");
    const auto chExt = xfrmSize(properties, "chExt");
    if (!ext) return std::nullopt;
    if (chExt) {
      size->first *= ext->first / chExt->first;
      size->second *= ext->second / chExt->second;
    }
  }
  return size;
}

// A DrawingML text box: txbxContent in wps:txbx in wps:wsp, inside the
// wp:inline or wp:anchor that gives the drawing's extent in EMU, or inside
// groups that give the shape's size.
TextArea drawingTextBox(pugi::xml_node txbxContent) {
  TextArea area;
  const pugi::xml_node shape = txbxContent.parent().parent();
  std::optional<double> cx, cy;
  if (isDrawingGroup(shape.parent())) {
    if (const auto size = groupedShapeSize(shape)) {
      cx = size->first;
      cy = size->second;
    }
  }
  if (!cx) {
    pugi::xml_node frame;
    for (pugi::xml_node n = shape; n && !frame; n = n.parent()) {
      if (isElement(n, "inline") || isElement(n, "anchor")) frame = n;
    }
    const pugi::xml_node extent = firstChildNamed(frame, "extent");
    if (!extent) return area;
    if (pugi::xml_attribute a = attributeNamed(extent, "cx")) cx = a.as_double();
    if (pugi::xml_attribute a = attributeNamed(extent, "cy")) cy = a.as_double();
  }
  const pugi::xml_node bodyPr = firstChildNamed(shape, "bodyPr");
  const auto inset = [&](std::string_view name, double fallback) {
    const pugi::xml_attribute a = attributeNamed(bodyPr, name);
    return a ? std::fabs(a.as_double()) / kEmuPerTwip : fallback;
  };
  if (cx) {
    area.widthTwips = positive(*cx / kEmuPerTwip - inset("lIns", kDefaultSideInset) - inset("rIns", kDefaultSideInset));
  }
  if (cy) {
    area.heightTwips = positive(*cy / kEmuPerTwip - inset("tIns", kDefaultTopInset) - inset("bIns", kDefaultTopInset));
  }
  return area;
}

// A CSS-like length of a VML style or inset: a number with a unit, where
// px is a 96th of an inch; a bare number counts as pixels.
std::optional<double> vmlLength(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() > 2 && text.substr(text.size() - 2) == "px") text.remove_suffix(2);
  const bool bare = !text.empty() && (std::isdigit(static_cast<unsigned char>(text.back())) || text.back() == '.');
  const std::optional<double> twips = parseTwips(text);
  if (!twips) return std::nullopt;
  return bare ? *twips * 15 : *twips;
}

// The value of `wanted` in a VML style ("width:72pt;height:1in"); the last
// one where it is given twice.
std::optional<std::string_view> styleValue(std::string_view style, std::string_view wanted) {
  std::optional<std::string_view> found;
  for (std::size_t start = 0; start < style.size();) {
    std::size_t end = style.find(';', start);
    if (end == std::string_view::npos) end = style.size();
    const std::string_view declaration = style.substr(start, end - start);
    start = end + 1;
    const std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = declaration.substr(0, colon);
    while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    if (key == wanted) found = declaration.substr(colon + 1);
  }
  return found;
}

// A number of a group's coordinate space: shapes inside a v:group give
// their size in its units, without a unit of length.
std::optional<double> vmlUnits(std::string_view text) {
  const std::string number(text);
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (end == number.c_str() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The width and height of a VML element's style: lengths on the page
// (twips), or for an element inside a v:group, in the group's units mapped
// through each group's coordsize (1000 x 1000 when not given) onto its
// size, from the inside out.
std::pair<std::optional<double>, std::optional<double>> vmlSize(pugi::xml_node element) {
  std::pair<std::optional<double>, std::optional<double>> size;
  const auto read = [](pugi::xml_node node, std::string_view key, bool inGroup) -> std::optional<double> {
    const std::optional<std::string_view> value = styleValue(attributeNamed(node, "style").value(), key);
    if (!value) return std::nullopt;
    return inGroup ? vmlUnits(*value) : vmlLength(*value);
  };
  pugi::xml_node node = element;
  bool inGroup = isElement(node.parent(), "group");
  size.first = read(node, "width", inGroup);
  size.second = read(node, "height", inGroup);
  while (inGroup && (size.first || size.second)) {
    const pugi::xml_node group = node.parent();
    double units[2] = {1000, 1000};
    const std::string_view coordsize = attributeNamed(group, "coordsize").value();
    const std::size_t comma = coordsize.find(',');
    if (const auto x = vmlUnits(coordsize.substr(0, comma)); x && *x > 0) units[0] = *x;
    if (comma != std::string_view::npos) {
      if (const auto y = vmlUnits(coordsize.substr(comma + 1)); y && *y > 0) units[1] = *y;
    }
    inGroup = isElement(group.parent(), "group");
    const std::optional<double> width = read(group, "width", inGroup);
    const std::optional<double> height = read(group, "height", inGroup);
    size.first = size.first && width ? std::optional(*size.first * *width / units[0]) : std::nullopt;
    size.second = size.second && height ? std::optional(*size.second * *height / units[1]) : std::nullopt;
    node = group;
  }
  return size;
}

// A VML text box: txbxContent in v:textbox in a v:shape (or v:rect, ...)
// whose style gives width and height.
TextArea vmlTextBox(pugi::xml_node txbxContent) {
  TextArea area;
  const pugi::xml_node textbox = txbxContent.parent();
  const auto [width, height] = vmlSize(textbox.parent());
  // inset="left,top,right,bottom"; an empty or missing entry keeps its default.
  double insets[4] = {kDefaultSideInset, kDefaultTopInset, kDefaultSideInset, kDefaultTopInset};
  const std::string_view inset = attributeNamed(textbox, "inset").value();
  std::size_t start = 0;
  for (int i = 0; i < 4 && start <= inset.size(); ++i) {
    std::size_t end = inset.find(',', start);
    if (end == std::string_view::npos) end = inset.size();
    if (const std::optional<double> v = vmlLength(inset.substr(start, end - start))) insets[i] = std::fabs(*v);
    start = end + 1;
  }
  if (width) area.widthTwips = positive(*width - insets[0] - insets[2]);
  if (height) area.heightTwips = positive(*height - insets[1] - insets[3]);
  return area;
}

}  // namespace

std::optional<double> parseTwips(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                               (end == 0 && (text[end] == '-' || text[end] == '+')))) {
    ++end;
  }
  const std::string number(text.substr(0, end));
  if (number.empty()) return std::nullopt;
  char* parsedEnd = nullptr;
  const double value = std::strtod(number.c_str(), &parsedEnd);
  if (parsedEnd != number.c_str() + number.size() || !std::isfinite(value)) return std::nullopt;
  const std::string_view unit = text.substr(end);
  double perUnit = 0;
  if (unit.empty()) perUnit = 1;
  else if (unit == "mm") perUnit = 1440 / 25.4;
  else if (unit == "cm") perUnit = 1440 / 2.54;
  else if (unit == "in") perUnit = 1440;
  else if (unit == "pt") perUnit = 20;
  else if (unit == "pc" || unit == "pi") perUnit = 240;
  else return std::nullopt;
  return value * perUnit;
}

PageMargins sectionMargins(pugi::xml_node sectPr, PageSize fallbackPage) {
  const pugi::xml_node size = firstChildNamed(sectPr, "pgSz");
  const pugi::xml_node margins = firstChildNamed(sectPr, "pgMar");
  PageMargins page;
  page.width = twipsAttribute(size, "w").value_or(fallbackPage.width);
  page.height = twipsAttribute(size, "h").value_or(fallbackPage.height);
  const auto margin = [&](std::string_view side, double fallback) {
    return margins ? twipsAttribute(margins, side).value_or(0) : fallback;
  };
  page.top = margin("top", kDefaultPageMargin);
  page.bottom = margin("bottom", kDefaultPageMargin);
  page.left = margin("left", kDefaultPageMargin);
  page.right = margin("right", kDefaultPageMargin);
  page.gutter = margin("gutter", 0);
  page.header = std::fabs(twipsAttribute(margins, "header").value_or(kDefaultHeaderDistance));
  page.footer = std::fabs(twipsAttribute(margins, "footer").value_or(kDefaultHeaderDistance));
  return page;
}

TextArea sectionTextArea(pugi::xml_node sectPr, PageSize fallbackPage) {
  TextArea area;
  const PageMargins page = sectionMargins(sectPr, fallbackPage);
  const pugi::xml_node size = firstChildNamed(sectPr, "pgSz");
  // A page size that is there but cannot be read states nothing.
  const bool widthUnreadable = attributeNamed(size, "w") && !twipsAttribute(size, "w");
  const bool heightUnreadable = attributeNamed(size, "h") && !twipsAttribute(size, "h");
  if (!widthUnreadable) {
    const double width = page.width - std::fabs(page.left) - std::fabs(page.right) - std::fabs(page.gutter);
    area.widthTwips = positive(width);
    const pugi::xml_node cols = firstChildNamed(sectPr, "cols");
    const pugi::xml_attribute num = attributeNamed(cols, "num");
    const long n = num ? std::clamp(std::strtol(num.value(), nullptr, 10), 1L, kMostColumns) : 1;
    const pugi::xml_attribute equal = attributeNamed(cols, "equalWidth");
    double narrowest = 0;
    if (equal && isOff(equal)) {
      for (pugi::xml_node col : cols.children()) {
        if (!isElement(col, "col")) continue;
        const std::optional<double> w = twipsAttribute(col, "w");
        if (w && *w > 0 && (narrowest == 0 || *w < narrowest)) narrowest = *w;
      }
    }
    if (narrowest > 0) {
      area.widthTwips = positive(std::min(narrowest, width));
    } else if (n > 1) {
      const double space = std::fabs(twipsAttribute(cols, "space").value_or(kDefaultColumnSpace));
      area.widthTwips = positive((width - static_cast<double>(n - 1) * space) / static_cast<double>(n));
    }
  }
  if (!heightUnreadable) area.heightTwips = positive(page.height - std::fabs(page.top) - std::fabs(page.bottom));
  return area;
}

TextArea textBoxArea(pugi::xml_node txbxContent) {
  const pugi::xml_node holder = txbxContent.parent();
  if (isElement(holder, "txbx")) return drawingTextBox(txbxContent);
  if (isElement(holder, "textbox")) return vmlTextBox(txbxContent);
  return {};
}

std::optional<double> cellTextWidth(pugi::xml_node tc) {
  const pugi::xml_node tcPr = firstChildNamed(tc, "tcPr");
  std::optional<double> width;
  if (const pugi::xml_node tcW = firstChildNamed(tcPr, "tcW")) {
    const std::string_view type = attributeNamed(tcW, "type").value();
    if (type.empty() || type == "dxa") width = twipsAttribute(tcW, "w");
  }
  if (!width || !(*width > 0)) width = gridWidth(tc);
  if (!width) return std::nullopt;

  const pugi::xml_node own = firstChildNamed(tcPr, "tcMar");
  const pugi::xml_node tbl = ancestorNamed(tc, "tbl");
  const pugi::xml_node table = firstChildNamed(firstChildNamed(tbl, "tblPr"), "tblCellMar");
  const auto side = [&](std::string_view name, std::string_view logical) {
    std::optional<double> m = marginWidth(own, name, logical);
    if (!m) m = marginWidth(table, name, logical);
    return std::fabs(m.value_or(kDefaultCellMargin));
  };
  return positive(*width - side("left", "start") - side("right", "end"));
}

PageSize defaultPageFor(const std::string& language) {
  constexpr PageSize kLetter{12240, 15840};
  constexpr PageSize kA4{11906, 16838};
  if (language.empty()) return kLetter;
  std::string tag;
  for (char c : language) tag += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::size_t dash = tag.find_first_of("-_");
  if (dash == std::string::npos) return tag == "EN" ? kLetter : kA4;
  // The region is the last part of two letters (zh-Hans-CN, en-US).
  const std::size_t last = tag.find_last_of("-_");
  const std::string region = tag.substr(last + 1);
  static constexpr std::array<std::string_view, 16> kLetterRegions = {
      "US", "CA", "MX", "PH", "PR", "CL", "CO", "VE", "GT", "CR", "PA", "DO", "SV", "NI", "HN", "BZ"};
  return std::find(kLetterRegions.begin(), kLetterRegions.end(), region) != kLetterRegions.end() ? kLetter : kA4;
}

}  // namespace imgfill::docx
