// What WordprocessingML states about the room for text: the text area of a
// section (page size, margins, gutter, columns) and the text width of a
// table cell. Lengths are in twentieths of a point (twips), 1440 per inch.
#pragma once

#include <optional>
#include <string_view>

#include <pugixml.hpp>

namespace imgfill::docx {

// The room a paragraph gives its content; nothing where the document does
// not say. Every value that is set is > 0.
struct TextArea {
  std::optional<double> widthTwips;
  std::optional<double> heightTwips;
};

// A length attribute: a whole or decimal number of twips, or a number with
// one of the units mm, cm, in, pt, pc, pi. Nothing for anything else.
std::optional<double> parseTwips(std::string_view text);

// The text area of one column of the section that `sectPr` describes:
// width = page width - left - right margin - gutter, for several equal
// columns (width - (n - 1) x space) / n, for columns of their own widths
// the narrowest (the column a paragraph lands in is a matter of layout);
// height = page height - top - bottom margin (their magnitudes: a negative
// margin only lets the header overlap). Needs w:pgSz and w:pgMar for either
// value; a result that is not above 0 is left unset.
TextArea sectionTextArea(pugi::xml_node sectPr);

// The text width of the table cell `tc`: its w:tcW in twips, or the sum of
// the grid columns it spans, minus its left and right margins (its own
// w:tcMar, else the table's w:tblCellMar, else 108 twips each, the margin
// word processors give a new table). Nothing when neither width is known.
std::optional<double> cellTextWidth(pugi::xml_node tc);

// The text area inside the text box whose content is `txbxContent`: for a
// DrawingML shape the extent of the drawing that holds it (wp:extent) less
// the shape's insets (wps:bodyPr, 0.1 inch at the sides and 0.05 inch at
// top and bottom when not given); for a VML shape the width and height of
// its style less the v:textbox inset (the same defaults). Values it cannot
// find stay unset.
TextArea textBoxArea(pugi::xml_node txbxContent);

}  // namespace imgfill::docx
