// The markup of an inline picture: one run holding one drawing.
#pragma once

#include <cstdint>
#include <string>

#include <pugixml.hpp>

namespace imgfill::docx {

struct PictureMarkup {
  std::uint64_t drawingId;      // wp:docPr and pic:cNvPr id
  std::string name;             // wp:docPr and pic:cNvPr name ("Image4")
  std::string relationshipId;   // a:blip r:embed
  std::int64_t cx;              // width in EMU
  std::int64_t cy;              // height in EMU
};

// Puts a new w:r among `parent`'s children, right before `before` (at the
// end when `before` is null), and returns it:
// w:r/w:drawing/wp:inline with extent, docPr, frame locks and the
// pic:pic graphic, each element with exactly its fixed attributes in their
// fixed order. The markup names w, wp and r as saving declares them on the
// part's root (mergeRootNamespaces); where the document binds one of them
// to another namespace at this place, the run or wp:inline declares it
// itself, so the names always mean what they must.
pugi::xml_node insertPictureRun(pugi::xml_node parent, pugi::xml_node before, const PictureMarkup& picture);

}  // namespace imgfill::docx
