#include "package/picture_markup.h"

#include <cstring>
#include <string>

#include "package/namespaces.h"
#include "package/xml_names.h"

namespace imgfill::docx {

namespace {

// The run of one picture with every fixed name and value in place; the
// values that differ per picture are written over in each copy. Its text is
// parsed into the part's own tree once, so that every copy shares the
// template's names and fixed values instead of a copy of each: a document
// of 50,000 pictures held a million element and attribute names.
std::string templateText() {
  const std::string a = kDrawingMainNs;
  const std::string pic = kDrawingPictureNs;
  return std::string("<") + kPictureTemplateElement +
         "><w:r><w:drawing><wp:inline xmlns:a=\"" + a + "\" xmlns:pic=\"" + pic +
         "\" distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
         "<wp:extent cx=\"0\" cy=\"0\"/>"
         "<wp:docPr id=\"0\" name=\"\"/>"
         "<wp:cNvGraphicFramePr><a:graphicFrameLocks xmlns:a=\"" + a + "\" noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
         "<a:graphic xmlns:a=\"" + a + "\"><a:graphicData uri=\"" + pic + "\"><pic:pic xmlns:pic=\"" + pic + "\">"
         "<pic:nvPicPr><pic:cNvPr id=\"0\" name=\"\" descr=\"\"/>"
         "<pic:cNvPicPr><a:picLocks noChangeAspect=\"1\" noChangeArrowheads=\"1\"/></pic:cNvPicPr></pic:nvPicPr>"
         "<pic:blipFill><a:blip r:embed=\"\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
         "<pic:spPr><a:xfrm><a:ext cx=\"0\" cy=\"0\"/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr>"
         "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></" + kPictureTemplateElement + ">";
}

bool isTemplate(pugi::xml_node node) {
  return node.type() == pugi::node_element && std::strcmp(node.name(), kPictureTemplateElement) == 0;
}

// The template run of the tree that holds `node`, made the first time.
pugi::xml_node templateRun(pugi::xml_node node) {
  pugi::xml_node top = node.root();
  if (pugi::xml_node last = top.last_child(); isTemplate(last)) return last.first_child();
  static const std::string text = templateText();
  top.append_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  pugi::xml_node made = top.last_child();
  return isTemplate(made) ? made.first_child() : pugi::xml_node();
}

void setNumber(pugi::xml_attribute attribute, std::int64_t value) {
  attribute.set_value(std::to_string(value).c_str());
}

}  // namespace

bool isPictureTemplate(pugi::xml_node node) {
  return isTemplate(node) && node.parent().type() == pugi::node_document;
}

pugi::xml_node insertPictureRun(pugi::xml_node parent, pugi::xml_node before, const PictureMarkup& picture) {
  const pugi::xml_node model = templateRun(parent);
  if (!model) return {};
  pugi::xml_node run = before ? parent.insert_copy_before(model, before) : parent.append_copy(model);
  if (!run) return {};
  // The markup names w, r and wp as the part's root declares them; where
  // the document binds one of them otherwise around this place, the new
  // elements declare it themselves. a and pic are always declared here.
  bindPrefix(run, "w", kWordNs);
  bindPrefix(run, "r", kRelationshipsNs);
  pugi::xml_node inl = run.first_child().first_child();
  if (const char* wp = namespaceInScope(inl, "wp"); wp != nullptr && std::strcmp(wp, kWordDrawingNs) != 0) {
    inl.prepend_attribute("xmlns:wp") = kWordDrawingNs;
  }

  const std::string id = std::to_string(picture.drawingId);
  pugi::xml_node extent = inl.first_child();
  setNumber(extent.first_attribute(), picture.cx);
  setNumber(extent.last_attribute(), picture.cy);
  pugi::xml_node docPr = extent.next_sibling();
  docPr.first_attribute().set_value(id.c_str());
  docPr.last_attribute().set_value(picture.name.c_str());

  pugi::xml_node pic = inl.last_child().first_child().first_child();  // a:graphic/a:graphicData/pic:pic
  pugi::xml_node cNvPr = pic.first_child().first_child();
  cNvPr.first_attribute().set_value(id.c_str());
  cNvPr.first_attribute().next_attribute().set_value(picture.name.c_str());
  pugi::xml_node blipFill = pic.first_child().next_sibling();
  blipFill.first_child().first_attribute().set_value(picture.relationshipId.c_str());
  pugi::xml_node ext = blipFill.next_sibling().first_child().first_child();  // pic:spPr/a:xfrm/a:ext
  setNumber(ext.first_attribute(), picture.cx);
  setNumber(ext.last_attribute(), picture.cy);
  return run;
}

}  // namespace imgfill::docx
