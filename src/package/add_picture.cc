// The add-picture operation: a media part, its relationship and content
// types, and the run that shows it.
#include <cmath>
#include <memory>
#include <system_error>
#include <unordered_set>
#include <string>
#include <string_view>

#include "base/picture_types.h"
#include "package/content_types.h"
#include "zip/crc32.h"
#include "zip/file_io.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"
#include "package/memory_guard.h"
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

// The bytes of the image file at `path`. A file read before for this
// document is served from memory while its stamp (size, modification time)
// stays the same; any change, or a file that went away, means reading it
// again.
Result<std::shared_ptr<const MediaBytes>> imageBytes(Document::Impl& impl,
                                                     const std::filesystem::path& path) {
  auto known = impl.imageFiles.find(path);
  if (known != impl.imageFiles.end() && known->second.held) return known->second.media;
  FileStamp stamp;
  const bool stamped = fileStamp(path, &stamp) == 0 && !stamp.directory;
  if (stamped && known != impl.imageFiles.end() && known->second.stamp == stamp) {
    return known->second.media;
  }
  IMGFILL_ASSIGN_OR_RETURN(auto bytes, zip::readWholeFile(path));
  auto media = std::make_shared<MediaBytes>();
  media->crc = zip::crc32(bytes.view());
  media->bytes = std::move(bytes);
  if (stamped && media->bytes.size() == stamp.size) {
    impl.imageFiles[path] = ImageFile{media, stamp, false, {}};
  } else if (known != impl.imageFiles.end()) {
    impl.imageFiles.erase(known);
  }
  return std::shared_ptr<const MediaBytes>(std::move(media));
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

// The extension the media parts of the image at `path` are named with.
std::string mediaExtension(const Document::Impl& impl, const std::filesystem::path& path) {
  if (auto known = impl.imageFiles.find(path); known != impl.imageFiles.end() && known->second.held) {
    return known->second.extension;
  }
  return std::string(paths::pathExtension(utf8FromPath(path)));
}

// The bytes of `view` as a media part holds them.
Result<std::shared_ptr<const MediaBytes>> copiedMedia(std::string_view view) {
  return withinMemory([&]() -> Result<std::shared_ptr<const MediaBytes>> {
    auto made = std::make_shared<MediaBytes>();
    made->bytes = zip::FileBytes::copyOf(view);
    made->crc = zip::crc32(made->bytes.view());
    return std::shared_ptr<const MediaBytes>(std::move(made));
  });
}

}  // namespace

Result<pugi::xml_node> Document::addPicture(PicturePlace place, const std::filesystem::path& imagePath,
                                            double widthInches, double heightInches) {
  Impl& impl = *impl_;
  IMGFILL_ASSIGN_OR_RETURN(auto media, withinMemory([&] { return imageBytes(impl, imagePath); }));
  return addMediaPicture(impl, place, std::move(media), mediaExtension(impl, imagePath), widthInches,
                         heightInches);
}

Result<pugi::xml_node> Document::addPicture(PicturePlace place, const HeldBytes& picture,
                                            const std::filesystem::path& imagePath, double widthInches,
                                            double heightInches) {
  if (picture.media == nullptr) return addPicture(place, imagePath, widthInches, heightInches);
  return addMediaPicture(*impl_, place, picture.media, mediaExtension(*impl_, imagePath), widthInches,
                         heightInches);
}

Status Document::holdImage(const std::filesystem::path& name, std::string_view bytes, std::string extension) {
  auto media = withinMemory([&]() -> Result<std::shared_ptr<const MediaBytes>> {
    auto made = std::make_shared<MediaBytes>();
    made->bytes = zip::FileBytes::copyOf(bytes);
    made->crc = zip::crc32(made->bytes.view());
    return std::shared_ptr<const MediaBytes>(std::move(made));
  });
  IMGFILL_RETURN_IF_ERROR(media);
  ImageFile& file = impl_->imageFiles[name];
  file.media = std::move(*media);
  file.stamp = FileStamp{};
  file.held = true;
  file.extension = std::move(extension);
  return {};
}

std::optional<Document::HeldBytes> Document::heldImage(const std::filesystem::path& name) const {
  auto known = impl_->imageFiles.find(name);
  if (known == impl_->imageFiles.end() || !known->second.held) return std::nullopt;
  return HeldBytes{known->second.media->bytes.view(), known->second.media};
}

Result<Document::HeldBytes> Document::imageFileBytes(const std::filesystem::path& path) {
  IMGFILL_ASSIGN_OR_RETURN(auto media, withinMemory([&] { return imageBytes(*impl_, path); }));
  const std::string_view view = media->bytes.view();
  return HeldBytes{view, std::move(media)};
}

Result<pugi::xml_node> Document::addPictureData(PicturePlace place, std::string_view bytes,
                                                std::string_view extension, double widthInches,
                                                double heightInches) {
  IMGFILL_ASSIGN_OR_RETURN(auto media, copiedMedia(bytes));
  return addMediaPicture(*impl_, place, std::move(media), std::string(extension), widthInches, heightInches);
}

std::string Document::mediaExtensionOf(const std::filesystem::path& imagePath) const {
  return mediaExtension(*impl_, imagePath);
}

Result<Document::AddedMedia> Document::addMedia(pugi::xml_node inPart, const HeldBytes& picture,
                                                std::string_view extension) {
  std::shared_ptr<const MediaBytes> media = picture.media;
  if (media == nullptr) {
    IMGFILL_ASSIGN_OR_RETURN(media, copiedMedia(picture.view));
  }
  return addMediaPart(*impl_, inPart, std::move(media), std::string(extension));
}

}  // namespace imgfill::docx
