/*
 * Works out how much room text has, in twips (1440 to an inch), inside a section's page, a text
 * box or a table cell. Each of the three entry points takes the outer size from the XML and
 * subtracts margins or insets, using defaults where some of these are not given. Lengths written
 * as text go through parseTwips, and results pass through positive(), so a size that is missing,
 * unreadable or used up by its margins comes back empty rather than as zero or a negative number.
 */
#include "docx/page_geometry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "docx/xml_names.h"

namespace imgfill::docx {
namespace {

constexpr double kDefaultColumnSpace = 720;  // half an inch, when a section names none
constexpr double kDefaultCellMargin = 108;
// 914400 EMU to the inch divided by 1440 twips to the inch.
constexpr double kEmuPerTwip = 635;
// Text box insets when a shape states none: 0.1 inch left and right, 0.05
// inch top and bottom.
constexpr double kDefaultSideInset = 144;
constexpr double kDefaultTopInset = 72;
constexpr long kMostColumns = 45;  // word processors offer no more

bool isElement(pugi::xml_node node, std::string_view name) {
  return node.type() == pugi::node_element && localName(node.name()) == name;
}

// An attribute by its local name, whatever prefix the document gave it.
pugi::xml_attribute attributeNamed(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a : node.attributes()) {
    if (localName(a.name()) == name) return a;
  }
  return {};
}

// Empty both when the attribute is absent and when its text is not a length.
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
  // The physical name wins when a document gives both.
  pugi::xml_node m = firstChildNamed(margins, side);
  if (!m) m = firstChildNamed(margins, logicalSide);
  if (!m) return std::nullopt;
  const std::string_view type = attributeNamed(m, "type").value();
  if (type == "nil") return 0.0;
  // Another unit, such as a percentage, counts as not given, so the caller goes on to its next
  // source.
  if (!type.empty() && type != "dxa") return std::nullopt;
  return twipsAttribute(m, "w");
}

// Starts at the parent and stops at the nearest match, so a cell of a nested table finds the inner
// table.
pugi::xml_node ancestorNamed(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node n = node.parent(); n; n = n.parent()) {
    if (isElement(n, name)) return n;
  }
  return {};
}

long gridSpanOf(pugi::xml_node tc) {
  const pugi::xml_node span = firstChildNamed(firstChildNamed(tc, "tcPr"), "gridSpan");
  const long n = span ? std::strtol(attributeNamed(span, "val").value(), nullptr, 10) : 1;
  // A missing, zero, negative or unreadable span counts as one column; strtol gives 0 for text
  // without a number.
  return n >= 1 ? n : 1;
}

// The width of the grid columns that `tc` spans, counted from the start of
// its row (w:gridBefore, then the spans of the cells before it).
std::optional<double> gridWidth(pugi::xml_node tc) {
  const pugi::xml_node tr = tc.parent();
  const pugi::xml_node tbl = ancestorNamed(tc, "tbl");
  // Only a cell directly inside its row can be placed on the grid.
  if (!isElement(tr, "tr") || !tbl) return std::nullopt;
  long first = 0;
  if (pugi::xml_node before = firstChildNamed(firstChildNamed(tr, "trPr"), "gridBefore")) {
    first = std::max(0L, std::strtol(attributeNamed(before, "val").value(), nullptr, 10));
  }
  for (pugi::xml_node n = tr.first_child(); n && n != tc; n = n.next_sibling()) {
    if (isElement(n, "tc")) first += gridSpanOf(n);
  }
  // The cell covers columns first up to, but not including, last. With gridBefore 1, one earlier
  // cell spanning 2 and an own span of 2, first is 3 and last is 5, so the columns with index 3
  // and 4 are added up.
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
  // A grid with fewer columns than the cell reaches would give too small a sum, so it gives no
  // width at all.
  if (index < last || !(width > 0)) return std::nullopt;
  return width;
}

std::optional<double> positive(double value) {
  // NaN fails the comparison, so it is refused along with zero, negative and infinite values.
  if (value > 0 && std::isfinite(value)) return value;
  return std::nullopt;
}

// A DrawingML text box: txbxContent in wps:txbx in wps:wsp, inside the
// wp:inline or wp:anchor that gives the drawing's extent in EMU.
TextArea drawingTextBox(pugi::xml_node txbxContent) {
  TextArea area;
  const pugi::xml_node shape = txbxContent.parent().parent();
  pugi::xml_node frame;
  // Climbs from the shape, since groups may lie between it and the frame.
  for (pugi::xml_node n = shape; n && !frame; n = n.parent()) {
    if (isElement(n, "inline") || isElement(n, "anchor")) frame = n;
  }
  const pugi::xml_node extent = firstChildNamed(frame, "extent");
  if (!extent) return area;
  const pugi::xml_node bodyPr = firstChildNamed(shape, "bodyPr");
  const auto inset = [&](std::string_view name, double fallback) {
    const pugi::xml_attribute a = attributeNamed(bodyPr, name);
    // A missing bodyPr is a null node without attributes, so the default applies. The sign is
    // dropped, so a negative inset also narrows the text.
    return a ? std::fabs(a.as_double()) / kEmuPerTwip : fallback;
  };
  if (pugi::xml_attribute cx = attributeNamed(extent, "cx")) {
    // For example, cx 1828800 is 2880 twips, and the default insets of 144 on both sides leave
    // 2592.
    area.widthTwips =
        positive(cx.as_double() / kEmuPerTwip - inset("lIns", kDefaultSideInset) - inset("rIns", kDefaultSideInset));
  }
  if (pugi::xml_attribute cy = attributeNamed(extent, "cy")) {
    area.heightTwips =
        positive(cy.as_double() / kEmuPerTwip - inset("tIns", kDefaultTopInset) - inset("bIns", kDefaultTopInset));
  }
  return area;
}

// A CSS-like length of a VML style or inset: a number with a unit, where
// px is a 96th of an inch; a bare number counts as pixels.
std::optional<double> vmlLength(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() > 2 && text.substr(text.size() - 2) == "px") text.remove_suffix(2);
  // Tested after "px" is cut off, so "96px" and "96" both count as pixels, while "1in" ends in a
  // letter and is scaled by parseTwips.
  const bool bare = !text.empty() && (std::isdigit(static_cast<unsigned char>(text.back())) || text.back() == '.');
  const std::optional<double> twips = parseTwips(text);
  if (!twips) return std::nullopt;
  // 1440 / 96 = 15 twips to a pixel, so 96 becomes 1440.
  return bare ? *twips * 15 : *twips;
}

// A VML text box: txbxContent in v:textbox in a v:shape (or v:rect, ...)
// whose style gives width and height.
TextArea vmlTextBox(pugi::xml_node txbxContent) {
  TextArea area;
  const pugi::xml_node textbox = txbxContent.parent();
  const std::string_view style = attributeNamed(textbox.parent(), "style").value();
  std::optional<double> width, height;
  for (std::size_t start = 0; start < style.size();) {
    std::size_t end = style.find(';', start);
    if (end == std::string_view::npos) end = style.size();
    const std::string_view declaration = style.substr(start, end - start);
    // Moved on before the checks below, so that a declaration without a colon cannot stall the
    // loop.
    start = end + 1;
    const std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = declaration.substr(0, colon);
    while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    // The whole key must match, so longer property names that contain "width" are passed over. The
    // last declaration of a key decides, even if its value cannot be read.
    if (key == "width") width = vmlLength(declaration.substr(colon + 1));
    if (key == "height") height = vmlLength(declaration.substr(colon + 1));
  }
  // inset="left,top,right,bottom"; an empty or missing entry keeps its default.
  double insets[4] = {kDefaultSideInset, kDefaultTopInset, kDefaultSideInset, kDefaultTopInset};
  const std::string_view inset = attributeNamed(textbox, "inset").value();
  std::size_t start = 0;
  // With "10px,,5px" the insets become 150, 72, 75 and 72: the empty second entry does not parse,
  // and after the third, start lies past the end and stops the loop.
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

// Reads a number with an optional unit; without one it is already in twips. "12pt" gives 240 and
// "2.54cm" gives 1440. Spaces, exponents and other units are refused.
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
  // The scan above also lets through "1.2.3" or a lone sign; strtod stops early on these, which
  // shows here.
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

TextArea sectionTextArea(pugi::xml_node sectPr) {
  TextArea area;
  const pugi::xml_node size = firstChildNamed(sectPr, "pgSz");
  const pugi::xml_node margins = firstChildNamed(sectPr, "pgMar");
  // Without both elements the text area is unknown, so both sizes stay empty.
  if (!size || !margins) return area;
  // A missing or unreadable margin counts as 0, and a negative one takes as much room as its
  // positive counterpart.
  const auto margin = [&](std::string_view side) { return std::fabs(twipsAttribute(margins, side).value_or(0)); };

  if (const std::optional<double> pageWidth = twipsAttribute(size, "w")) {
    const double width = *pageWidth - margin("left") - margin("right") - margin("gutter");
    area.widthTwips = positive(width);
    const pugi::xml_node cols = firstChildNamed(sectPr, "cols");
    const pugi::xml_attribute num = attributeNamed(cols, "num");
    // Text without a number, zero and negative counts become 1, and 100 becomes 45.
    const long n = num ? std::clamp(std::strtol(num.value(), nullptr, 10), 1L, kMostColumns) : 1;
    const pugi::xml_attribute equal = attributeNamed(cols, "equalWidth");
    // Zero means no usable column width was found. Columns of unequal width are judged by the
    // narrowest, so that the result fits in whichever one the text falls.
    double narrowest = 0;
    if (equal && isOff(equal)) {
      for (pugi::xml_node col : cols.children()) {
        if (!isElement(col, "col")) continue;
        const std::optional<double> w = twipsAttribute(col, "w");
        if (w && *w > 0 && (narrowest == 0 || *w < narrowest)) narrowest = *w;
      }
    }
    if (narrowest > 0) {
      // A column stated wider than the page's text area is held to that area.
      area.widthTwips = positive(std::min(narrowest, width));
    } else if (n > 1) {
      const double space = std::fabs(twipsAttribute(cols, "space").value_or(kDefaultColumnSpace));
      // n columns have n - 1 gaps. A page of 12240 with margins of 1440 leaves 9360; two columns
      // 720 apart get (9360 - 720) / 2 = 4320 each.
      area.widthTwips = positive((width - static_cast<double>(n - 1) * space) / static_cast<double>(n));
    }
  }
  if (const std::optional<double> pageHeight = twipsAttribute(size, "h")) {
    area.heightTwips = positive(*pageHeight - margin("top") - margin("bottom"));
  }
  return area;
}

// The direct parent tells the two kinds of text box apart; under another parent both sizes stay
// empty.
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
    // A width without a type is read as twips. Other types, such as a percentage, leave it empty
    // for the grid to settle.
    if (type.empty() || type == "dxa") width = twipsAttribute(tcW, "w");
  }
  // A stated width of zero or less is no use either, so the spanned grid columns decide.
  if (!width || !(*width > 0)) width = gridWidth(tc);
  if (!width) return std::nullopt;

  const pugi::xml_node own = firstChildNamed(tcPr, "tcMar");
  const pugi::xml_node tbl = ancestorNamed(tc, "tbl");
  const pugi::xml_node table = firstChildNamed(firstChildNamed(tbl, "tblPr"), "tblCellMar");
  // Each side is looked up on its own: the cell's margin, then the table's, then the default. A
  // cell 2880 wide with no margins stated keeps 2880 - 108 - 108 = 2664.
  const auto side = [&](std::string_view name, std::string_view logical) {
    std::optional<double> m = marginWidth(own, name, logical);
    if (!m) m = marginWidth(table, name, logical);
    return std::fabs(m.value_or(kDefaultCellMargin));
  };
  return positive(*width - side("left", "start") - side("right", "end"));
}

}  // namespace imgfill::docx
