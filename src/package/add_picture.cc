// The add-picture operation: a media part, its relationship and content
// types, and the run that shows it.
#include <cmath>
#include <memory>
#include <unordered_set>
#include <string>
#include <string_view>

#include "base/picture_types.h"
#include "package/content_types.h"
#include "package/namespaces.h"
#include "package/package_state.h"
#include "package/part_names.h"
#include "package/picture_markup.h"
#include "package/relationships.h"

namespace imgfill::docx {

namespace {

constexpr double kEmuPerInch = 914400;
// The largest coordinate DrawingML allows; also keeps the conversion to an
// integer defined.
constexpr double kMaxEmu = 27273042316900.0;
constexpr std::string_view kMediaFolder = "word/media/";

// The content type of a media part named with the extension `x` (without
// its dot, letters as they are); empty for none.
std::string contentTypeOf(std::string_view x) {
  const auto named = [x](std::string_view extension) { return !extension.empty() && extension.substr(1) == x; };
  for (const PictureType& type : pictureTypes) {
    if (type.mediaPart && (named(type.extension) || named(type.otherSpelling))) return std::string(type.mediaType);
  }
  return {};
}

// Whether any part is named word/media/image<n> with some extension: a
// number is free only when no such part exists, whatever its extension.
bool mediaNumberTaken(const Document::Impl& impl, std::uint64_t n) {
  std::string stem = partKey(std::string(kMediaFolder) + "image" + std::to_string(n));
  for (auto it = impl.takenPartKeys.lower_bound(stem);
       it != impl.takenPartKeys.end() && it->starts_with(stem); ++it) {
    std::string_view rest = std::string_view(*it).substr(stem.size());
    if (rest.empty() || rest.front() == '.') return true;
  }
  return false;
}

// A package without relationships for its main part gets the part with its
// first picture, and the content type of relationship parts if it lacks one.
void addMainRelationshipsEntry(Document::Impl& impl, ContentTypes& contentTypes) {
  PackageEntry& entry = impl.entries[impl.mainRelationshipsName];
  if (entry.xml != nullptr || entry.input != nullptr || entry.media != nullptr) return;
  entry.xml = impl.mainRelationships.get();
  impl.takenPartKeys.insert(partKey(impl.mainRelationshipsName));
  if (!contentTypes.hasDefault("rels")) contentTypes.addDefault("rels", kRelationshipsContentType);
}

bool validLength(double inches) {
  return std::isfinite(inches) && inches >= 0 && inches * kEmuPerInch <= kMaxEmu;
}

// The relationships a new relationship of the part that `inPart` belongs
// to goes into, and how its id is found.
struct RelationshipsOfPart {
  StoryPart* story = nullptr;  // null for the main part
  pugi::xml_document* xml = nullptr;
  std::uint64_t* counter = nullptr;
  std::unordered_set<std::string>* ids = nullptr;
  std::string sourcePartName;
};

Result<RelationshipsOfPart> relationshipsOfPart(Document::Impl& impl, pugi::xml_node inPart) {
  // A picture outside the main part gets its relationship in its own part.
  RelationshipsOfPart part{storyPartOf(impl, inPart), impl.mainRelationships.get(), &impl.relationshipCounter,
                           &impl.relationshipIds, impl.mainPartName};
  if (part.story != nullptr) {
    IMGFILL_ASSIGN_OR_RETURN(part.xml, storyRelationships(impl, *part.story));
    part.counter = &part.story->relationshipCounter;
    part.ids = &part.story->relationshipIds;
    part.sourcePartName = part.story->name;
  }
  return part;
}

// The media part, its content types and its relationship; `e` is the
// extension with its dot, or empty.
Result<Document::AddedMedia> addMediaPart(Document::Impl& impl, pugi::xml_node inPart,
                                          std::shared_ptr<const MediaBytes> media, const std::string& e) {
  IMGFILL_ASSIGN_OR_RETURN(RelationshipsOfPart part, relationshipsOfPart(impl, inPart));

  // The picture number comes first, even for a file refused below.
  std::uint64_t n = impl.mediaCounter + 1;
  while (mediaNumberTaken(impl, n)) ++n;
  impl.mediaCounter = n;
  const std::string mediaFileName = "image" + std::to_string(n) + e;

  const std::string x = e.empty() ? std::string() : e.substr(1);
  const std::string contentType = contentTypeOf(x);
  if (contentType.empty()) return fail("unsupported file extension");

  const std::string partName = std::string(kMediaFolder) + mediaFileName;
  ContentTypes contentTypes(*impl.contentTypes);
  if (!contentTypes.hasDefault(x)) contentTypes.addDefault(x, contentType);
  contentTypes.addOverride("/" + partName, contentType);

  impl.entries[partName].media = std::move(media);
  impl.takenPartKeys.insert(partKey(partName));

  if (part.story == nullptr) addMainRelationshipsEntry(impl, contentTypes);
  Relationships relationships(*part.xml);
  std::uint64_t k = *part.counter + 1;
  while (part.ids->count("rId" + std::to_string(k)) != 0) ++k;
  *part.counter = k;
  const std::string relationshipId = "rId" + std::to_string(k);
  part.ids->insert(relationshipId);
  relationships.add(relationshipId, kImageType, relativeTarget(folderOf(part.sourcePartName), partName));
  if (part.story != nullptr) part.story->changed = true;
  return Document::AddedMedia{relationshipId, n};
}

// The add-picture operation once the media bytes are known; `e` is the
// extension with its dot, or empty.
Result<pugi::xml_node> addMediaPicture(Document::Impl& impl, PicturePlace place,
                                       std::shared_ptr<const MediaBytes> media, const std::string& e,
                                       double widthInches, double heightInches) {
  if (!validLength(widthInches) || !validLength(heightInches)) {
    return fail("picture size out of range");
  }
  if (!place.parent) return fail("no paragraph to add the picture to");
  if (place.before && place.before.parent() != place.parent) {
    return fail("the place for the picture is not a child of its parent");
  }
  IMGFILL_ASSIGN_OR_RETURN(const Document::AddedMedia added, addMediaPart(impl, place.parent, std::move(media), e));

  std::uint64_t drawingId = added.number;
  while (impl.drawingIds.count(drawingId) != 0) ++drawingId;
  impl.drawingIds.insert(drawingId);

  PictureMarkup picture;
  picture.drawingId = drawingId;
  picture.name = "Image" + std::to_string(drawingId);
  picture.relationshipId = added.relationshipId;
  picture.cx = static_cast<std::int64_t>(widthInches * kEmuPerInch);
  picture.cy = static_cast<std::int64_t>(heightInches * kEmuPerInch);
  return insertPictureRun(place.parent, place.before, picture);
}

}  // namespace

Result<pugi::xml_node> Document::addPicture(PicturePlace place, std::shared_ptr<const MediaBytes> media,
                                            std::string_view extension, double widthInches, double heightInches) {
  if (media == nullptr) return fail("no picture bytes");
  return addMediaPicture(*impl_, place, std::move(media), std::string(extension), widthInches, heightInches);
}

Result<Document::AddedMedia> Document::addMedia(pugi::xml_node inPart, std::shared_ptr<const MediaBytes> media,
                                                std::string_view extension) {
  if (media == nullptr) return fail("no picture bytes");
  return addMediaPart(*impl_, inPart, std::move(media), std::string(extension));
}

}  // namespace imgfill::docx
