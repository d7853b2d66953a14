// What WordprocessingML states about the room for text: the text area of a
// section (page size, margins, gutter, columns) and the text width of a
// table cell. Lengths are in twentieths of a point (twips), 1440 per inch.
#pragma once

#include <optional>
#include <string>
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

// A page in twips.
struct PageSize {
  double width, height;
};

// The page a word processor gives a document that states none: Letter
// (12240 x 15840) for `language` empty, English without a region, or a
// region that uses Letter paper (US, CA, MX, PH and others of the
// Americas); A4 (11906 x 16838) for every other language ("zh-CN", "de").
PageSize defaultPageFor(const std::string& language);

// The page and margins of the section that `sectPr` describes, as
// written (margins may be negative): `fallbackPage` for a page size it
// does not state, 1 inch for margins when it has no w:pgMar (a margin
// missing from a w:pgMar is 0), half an inch for the header and footer
// distances it does not state.
struct PageMargins {
  double width = 0, height = 0, top = 0, bottom = 0, left = 0, right = 0, gutter = 0, header = 0, footer = 0;
};
PageMargins sectionMargins(pugi::xml_node sectPr, PageSize fallbackPage);

// The text area of one column of the section that `sectPr` describes
// (null: a section that states nothing), its page and margins as
// sectionMargins gives them:
// width = page width - left - right margin - gutter, for several equal
// columns (width - (n - 1) x space) / n, for columns of their own widths
// the narrowest (the column a paragraph lands in is a matter of layout);
// height = page height - top - bottom margin (their magnitudes: a negative
// margin only lets the header overlap). A page length that is given but
// cannot be read, or a result that is not above 0, is left unset.
TextArea sectionTextArea(pugi::xml_node sectPr, PageSize fallbackPage);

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
