// The room that each paragraph of a document gives an inline picture: the
// text area of its section, narrowed by the table cells it stands in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "docx/page_geometry.h"

namespace imgfill::docx {

class TextAreas {
 public:
  // Reads the sections of `body`, the w:body of a main document part (a
  // null node gives a document that states nothing). The paragraphs asked
  // about later must belong to the same tree, and the body's own children
  // must not be replaced in between (their content may change).
  explicit TextAreas(pugi::xml_node body);

  // The text area of `paragraph`, wherever it stands:
  // - in the body, the section that holds it: the one that the w:sectPr of
  //   the next paragraph ending a section closes (its own included), else
  //   the body's last w:sectPr;
  // - in any other part (header, footer, notes), the narrowest of the
  //   sections that reference the part by `partRelationshipId` (the id of
  //   the part's relationship from the main part) in a header or footer
  //   reference, or of all sections when none does or no id is given;
  // then, for every table cell and text box around the paragraph from the
  // outside in, the cell's text width (cellTextWidth) or the text box's
  // area (textBoxArea) where it is known and smaller.
  // Values the document does not state are left unset.
  TextArea areaOf(pugi::xml_node paragraph, std::string_view partRelationshipId = {}) const;

 private:
  struct Section {
    TextArea area;
    std::vector<std::string> partIds;  // header and footer references
  };

  TextArea narrowestSection(std::string_view partRelationshipId) const;

  pugi::xml_node body_;
  std::vector<Section> sections_;
  // Body child (by pugixml's node hash) -> index into sections_; children
  // of a trailing run without w:sectPr are absent.
  std::unordered_map<std::size_t, std::size_t> sectionOfChild_;
};

}  // namespace imgfill::docx
