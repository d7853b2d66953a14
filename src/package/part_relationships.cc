// The relationships of the parts a reader shows, looked up and removed by
// id: what a caller needs to change what a picture refers to.
#include <string>
#include <string_view>

#include "package/document.h"
#include "package/package_state.h"
#include "package/relationships.h"

namespace imgfill::docx {

namespace {

// The relationships of the part `inPart` belongs to, parsed on first use
// for a header, footer or notes part; null for such a part that has no
// relationships part (it is not made for a look-up). `story` is the part,
// null for the main part.
Result<pugi::xml_document*> relationshipsOf(Document::Impl& impl, pugi::xml_node inPart, StoryPart** story) {
  *story = storyPartOf(impl, inPart);
  if (*story == nullptr) return impl.mainRelationships.get();
  if ((*story)->relationships == nullptr && impl.entries.count((*story)->relationshipsName) == 0) {
    return static_cast<pugi::xml_document*>(nullptr);
  }
  return storyRelationships(impl, **story);
}

}  // namespace

Result<std::optional<Document::PartRelationship>> Document::relationship(pugi::xml_node inPart,
                                                                         std::string_view id) {
  StoryPart* story = nullptr;
  IMGFILL_ASSIGN_OR_RETURN(pugi::xml_document * xml, relationshipsOf(*impl_, inPart, &story));
  const pugi::xml_node found = xml != nullptr ? Relationships(*xml).find(id) : pugi::xml_node();
  if (!found) return std::optional<PartRelationship>();
  return std::optional<PartRelationship>(PartRelationship{
      found.attribute("Type").value(), found.attribute("Target").value(),
      std::string_view(found.attribute("TargetMode").value()) == "External"});
}

Status Document::removeRelationship(pugi::xml_node inPart, std::string_view id) {
  StoryPart* story = nullptr;
  IMGFILL_ASSIGN_OR_RETURN(pugi::xml_document * xml, relationshipsOf(*impl_, inPart, &story));
  if (xml != nullptr && Relationships(*xml).remove(id) && story != nullptr) story->changed = true;
  return {};
}

}  // namespace imgfill::docx
