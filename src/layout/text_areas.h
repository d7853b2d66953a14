// The room that each paragraph of a document gives an inline picture: the
// text area of its section, narrowed by the table cells it stands in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "layout/page_geometry.h"
#include "layout/story_height.h"

namespace imgfill::docx {

// What besides the body decides the room: the styles (font sizes and
// spacing of headers and footers, the document's language) and the headers
// and footers by the id of their relationship from the main part.
struct PageParts {
  pugi::xml_node styles;  // w:styles, or null
  std::vector<std::pair<std::string, pugi::xml_node>> headersAndFooters;  // w:hdr / w:ftr roots
};

class TextAreas {
 public:
  // Reads the sections of `body`, the w:body of a main document part (a
  // null node gives a document that states nothing). The paragraphs asked
  // about later must belong to the same tree or to `parts`' trees, and the
  // body's own children and the cells and text boxes around those
  // paragraphs must not be replaced in between (their content may change).
  explicit TextAreas(pugi::xml_node body, const PageParts& parts = {});

  // The text area of `paragraph`, wherever it stands:
  // - in the body, the section that holds it: the one that the w:sectPr of
  //   the next paragraph ending a section closes (its own included), else
  //   the body's last w:sectPr; its height is what the section's headers
  //   and footers leave (below);
  // - in any other part (header, footer, notes), the narrowest of the
  //   sections that reference the part by `partRelationshipId` (the id of
  //   the part's relationship from the main part) in a header or footer
  //   reference, or of all sections when none does or no id is given,
  //   with the height the margins leave; in a header or footer at most a
  //   quarter of that;
  // then, for every table cell and text box around the paragraph from the
  // outside in, the cell's text width (cellTextWidth) or the text box's
  // area (textBoxArea) where it is known and smaller.
  // A section that states no page size takes the page of the document's
  // language (defaultPageFor), one that states no margins 1 inch all round.
  // Values the document does not state are left unset. Linear in the depth
  // of `paragraph`, and in all over the paragraphs asked about.
  //
  // A section's body starts below its tallest header where that reaches
  // further down than the top margin: at the header's distance from the
  // edge (w:pgMar w:header) plus 1.1 times its estimated height
  // (StoryHeights) plus 0.05 inch; the same for footers from the bottom.
  // The headers are the section's own references, else those of the
  // section before (the first-page header only with w:titlePg). The body
  // keeps at least a quarter of the height the margins leave.
  TextArea areaOf(pugi::xml_node paragraph, std::string_view partRelationshipId = {}) const;

  // Counts `heightTwips` more of pictures into the paragraph `paragraph` of
  // a header or footer, for the room its part takes (pictures that will be
  // placed there after the body's are sized).
  void expectPicture(pugi::xml_node paragraph, double heightTwips);

 private:
  struct Section {
    TextArea pageArea;  // as the margins leave it
    std::vector<std::string> partIds;  // header and footer references
    std::vector<std::string> headers, footers;  // those that apply, inherited too
    double pageHeight = 0, top = 0, bottom = 0, headerDistance = 0, footerDistance = 0;
    bool pushable = true;  // no negative margin lets the header overlap
  };

  TextArea narrowestSection(std::string_view partRelationshipId) const;
  const TextArea& bodyArea(std::size_t section) const;
  double partHeight(const std::vector<std::string>& ids, double width) const;

  pugi::xml_node body_;
  StoryHeights heights_;
  std::unordered_map<std::string, pugi::xml_node> parts_;
  std::vector<Section> sections_;
  // Body child (by pugixml's node hash) -> index into sections_.
  std::unordered_map<std::size_t, std::size_t> sectionOfChild_;
  std::unordered_map<std::size_t, double> expected_;  // paragraph hash -> picture heights
  // Worked out when first asked for, again after expectPicture.
  mutable std::vector<std::optional<TextArea>> bodyAreas_;
  mutable std::unordered_map<std::size_t, TextArea> containerAreas_;  // cell or text box hash -> area
};

}  // namespace imgfill::docx
