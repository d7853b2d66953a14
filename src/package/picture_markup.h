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
//
// The run is a copy of a template that the first call puts into the tree of
// `parent`'s part, as the last child of its document node, wrapped in an
// element named kPictureTemplateElement: the writer leaves it out
// (isPictureTemplate). Null when the tree could not take the markup.
pugi::xml_node insertPictureRun(pugi::xml_node parent, pugi::xml_node before, const PictureMarkup& picture);

inline constexpr const char* kPictureTemplateElement = "imgfill:picture-template";

// Whether `node` is the template that insertPictureRun keeps in a tree: an
// element of that name right under the document node, never written.
bool isPictureTemplate(pugi::xml_node node);

}  // namespace imgfill::docx
