// The add-picture operation: a media part, its relationship and content
// types, and the run that shows it.
#include <cmath>
#include <memory>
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
  // A picture outside the main part gets its relationship in its own part.
  StoryPart* story = storyPartOf(impl, place.parent);
  pugi::xml_document* relationshipsXml = impl.mainRelationships.get();
  std::uint64_t* relationshipCounter = &impl.relationshipCounter;
  std::unordered_set<std::string>* relationshipIds = &impl.relationshipIds;
  std::string sourcePartName = impl.mainPartName;
  if (story != nullptr) {
    IMGFILL_ASSIGN_OR_RETURN(relationshipsXml, storyRelationships(impl, *story));
    relationshipCounter = &story->relationshipCounter;
    relationshipIds = &story->relationshipIds;
    sourcePartName = story->name;
  }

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

  if (story == nullptr) addMainRelationshipsEntry(impl, contentTypes);
  Relationships relationships(*relationshipsXml);
  std::uint64_t k = *relationshipCounter + 1;
  while (relationshipIds->count("rId" + std::to_string(k)) != 0) ++k;
  *relationshipCounter = k;
  const std::string relationshipId = "rId" + std::to_string(k);
  relationshipIds->insert(relationshipId);
  relationships.add(relationshipId, kImageType, relativeTarget(folderOf(sourcePartName), partName));

  std::uint64_t drawingId = n;
  while (impl.drawingIds.count(drawingId) != 0) ++drawingId;
  impl.drawingIds.insert(drawingId);

  PictureMarkup picture;
  picture.drawingId = drawingId;
  picture.name = "Image" + std::to_string(drawingId);
  picture.relationshipId = relationshipId;
  picture.cx = static_cast<std::int64_t>(widthInches * kEmuPerInch);
  picture.cy = static_cast<std::int64_t>(heightInches * kEmuPerInch);
  if (story != nullptr) story->changed = true;
  return insertPictureRun(place.parent, place.before, picture);
}

}  // namespace

Result<pugi::xml_node> Document::addPicture(PicturePlace place, std::shared_ptr<const MediaBytes> media,
                                            std::string_view extension, double widthInches, double heightInches) {
  if (media == nullptr) return fail("no picture bytes");
  return addMediaPicture(*impl_, place, std::move(media), std::string(extension), widthInches, heightInches);
}

}  // namespace imgfill::docx
