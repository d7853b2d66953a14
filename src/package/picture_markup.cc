#include "package/picture_markup.h"

#include <initializer_list>
#include <utility>

#include "package/namespaces.h"
#include "package/xml_names.h"

namespace imgfill::docx {

namespace {

using Attributes = std::initializer_list<std::pair<const char*, std::string>>;

void addAttributes(pugi::xml_node node, Attributes attributes) {
  for (const auto& [attribute, value] : attributes) {
    node.append_attribute(attribute) = value.c_str();
  }
}

pugi::xml_node child(pugi::xml_node parent, const char* name, Attributes attributes = {}) {
  pugi::xml_node node = parent.append_child(name);
  addAttributes(node, attributes);
  return node;
}

}  // namespace

pugi::xml_node insertPictureRun(pugi::xml_node parent, pugi::xml_node before, const PictureMarkup& picture) {
  const std::string id = std::to_string(picture.drawingId);
  const std::string cx = std::to_string(picture.cx);
  const std::string cy = std::to_string(picture.cy);

  pugi::xml_node run = before ? parent.insert_child_before("w:r", before) : parent.append_child("w:r");
  // The markup names w, r and wp as the part's root declares them; where
  // the document binds one of them otherwise around this place, the new
  // elements declare it themselves. a and pic are always declared here.
  bindPrefix(run, "w", kWordNs);
  bindPrefix(run, "r", kRelationshipsNs);
  pugi::xml_node drawing = child(run, "w:drawing");
  pugi::xml_node inl = drawing.append_child("wp:inline");
  bindPrefix(inl, "wp", kWordDrawingNs);
  addAttributes(inl, {{"xmlns:a", kDrawingMainNs},
                      {"xmlns:pic", kDrawingPictureNs},
                      {"distT", "0"},
                      {"distB", "0"},
                      {"distL", "0"},
                      {"distR", "0"}});
  child(inl, "wp:extent", {{"cx", cx}, {"cy", cy}});
  child(inl, "wp:docPr", {{"id", id}, {"name", picture.name}});
  pugi::xml_node frame = child(inl, "wp:cNvGraphicFramePr");
  child(frame, "a:graphicFrameLocks", {{"xmlns:a", kDrawingMainNs}, {"noChangeAspect", "1"}});
  pugi::xml_node graphic = child(inl, "a:graphic", {{"xmlns:a", kDrawingMainNs}});
  pugi::xml_node data = child(graphic, "a:graphicData", {{"uri", kDrawingPictureNs}});
  pugi::xml_node pic = child(data, "pic:pic", {{"xmlns:pic", kDrawingPictureNs}});

  pugi::xml_node nv = child(pic, "pic:nvPicPr");
  child(nv, "pic:cNvPr", {{"id", id}, {"name", picture.name}, {"descr", ""}});
  pugi::xml_node nvPic = child(nv, "pic:cNvPicPr");
  child(nvPic, "a:picLocks", {{"noChangeAspect", "1"}, {"noChangeArrowheads", "1"}});

  pugi::xml_node fill = child(pic, "pic:blipFill");
  child(fill, "a:blip", {{"r:embed", picture.relationshipId}});
  pugi::xml_node stretch = child(fill, "a:stretch");
  child(stretch, "a:fillRect");

  pugi::xml_node shape = child(pic, "pic:spPr");
  pugi::xml_node xfrm = child(shape, "a:xfrm");
  child(xfrm, "a:ext", {{"cx", cx}, {"cy", cy}});
  child(shape, "a:prstGeom", {{"prst", "rect"}});
  return run;
}

}  // namespace imgfill::docx
