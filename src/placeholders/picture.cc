#include "placeholders/picture.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <streambuf>
#include <string_view>

#include "convert/convert_picture.h"
#include "convert/picture_format.h"
#include "package/document.h"
#include "zip/file_io.h"
#include "layout/text_areas.h"
#include "placeholders/image_meta.h"
#include "platform/utf8_path.h"

namespace imgfill {
namespace {

constexpr double kPixelsPerInch = 96.0;
constexpr double kMillimetersPerInch = 25.4;
constexpr double kFallbackWidthMM = 101.6;
constexpr double kFallbackHeightMM = 76.2;
constexpr double kTwipsPerInch = 1440;

// Reads bytes in memory as a stream, without copying them.
class ViewStreamBuffer : public std::streambuf {
 public:
  explicit ViewStreamBuffer(std::string_view bytes) {
    char* begin = const_cast<char*>(bytes.data());  // only ever read
    setg(begin, begin, begin + bytes.size());
  }
};

// The header of the image file at `path`. Read from the document's copy of
// the file, which a picture of the same file made before already holds, so
// that a file used by thousands of placeholders is opened once; `held` is
// that copy, for adding the picture. A file the document cannot read is
// opened here to give the usual reason.
Result<imageMeta> documentImageMeta(docx::Document& document, const std::filesystem::path& path,
                                    HeaderFields fields, docx::Document::HeldBytes& held) {
  auto bytes = document.imageFileBytes(path);
  if (!bytes) return loadImageMeta(path, fields);
  held = std::move(*bytes);
  ViewStreamBuffer buffer(held.view);
  std::istream header(&buffer);
  return readImageMeta(header, fields);
}

bool plausibleDpi(double dpi) { return dpi >= kLeastPlausibleDpi && dpi <= kMostPlausibleDpi; }

double twipsToMillimeters(double twips) { return twips / kTwipsPerInch * kMillimetersPerInch; }

}  // namespace

// The picture made from a file when it needs converting; nothing when the
// file is placed as it is (or cannot be read: the usual path reports that).
struct ConvertedPictures::Converted {
  Result<std::optional<convert::ConvertedPicture>> picture;
};

namespace {

Result<std::optional<convert::ConvertedPicture>> convertedPicture(const std::filesystem::path& path,
                                                                  const std::string& imagePath,
                                                                  const docx::Document* document) {
  std::optional<docx::Document::HeldBytes> held;
  if (document != nullptr) held = document->heldImage(path);
  Result<zip::FileBytes> bytes;
  if (!held) {
    bytes = zip::readWholeFile(path);
    if (!bytes) return std::nullopt;
  }
  const std::string_view data = held ? held->view : bytes->view();
  if (convert::sniffPictureFormat(data) == convert::PictureFormat::Other) {
    return fail("load image metadata " + imagePath + ": image: unknown format (" +
                convert::describeOtherFormat(data) + ")");
  }
  Result<std::optional<convert::ConvertedPicture>> converted = convert::convertPicture(data);
  IMGFILL_RETURN_IF_ERROR_CTX(converted, "convert image " + imagePath);
  return converted;
}

}  // namespace

ConvertedPictures::ConvertedPictures() = default;
ConvertedPictures::~ConvertedPictures() = default;

std::shared_ptr<const ConvertedPictures::Converted> ConvertedPictures::of(const std::string& imagePath,
                                                                        const docx::Document* document) {
  auto [it, added] = byPath_.try_emplace(imagePath);
  if (added) {
    it->second = std::make_shared<const Converted>(
        Converted{convertedPicture(pathFromUtf8(imagePath), imagePath, document)});
  }
  return it->second;
}

double pixelsToMillimeters(std::int64_t px) {
  const double inches = static_cast<double>(px) / kPixelsPerInch;
  return inches * kMillimetersPerInch;
}

PictureSize scaleImage(const PageLimits& limits, std::int64_t widthPx, std::int64_t heightPx) {
  if (widthPx <= 0 || heightPx <= 0) return {kFallbackWidthMM, kFallbackHeightMM};
  double widthMM = pixelsToMillimeters(widthPx);
  double heightMM = pixelsToMillimeters(heightPx);
  // The order of these operations is part of the result: the emitted EMU
  // values are truncated, so a different rounding path changes them.
  double scale = 1;
  if (widthMM > limits.maxImageWidth) scale = limits.maxImageWidth / widthMM;
  heightMM = heightMM * scale;
  widthMM = scale * widthMM;
  if (heightMM > limits.maxImageHeight) {
    widthMM = widthMM * (limits.maxImageHeight / heightMM);
    heightMM = limits.maxImageHeight;
  }
  if (!(widthMM > 0)) widthMM = kFallbackWidthMM;
  if (!(heightMM > 0)) heightMM = kFallbackHeightMM;
  return {widthMM, heightMM};
}

PictureSize naturalSize(const imageMeta& meta) {
  if (meta.widthPx <= 0 || meta.heightPx <= 0) return {kFallbackWidthMM, kFallbackHeightMM};
  const bool declared = plausibleDpi(meta.dotsPerInchX) && plausibleDpi(meta.dotsPerInchY);
  const double dpiX = declared ? meta.dotsPerInchX : kPixelsPerInch;
  const double dpiY = declared ? meta.dotsPerInchY : kPixelsPerInch;
  return {static_cast<double>(meta.widthPx) / dpiX * kMillimetersPerInch,
          static_cast<double>(meta.heightPx) / dpiY * kMillimetersPerInch};
}

PictureSize fitPicture(PictureSize natural, const docx::TextArea& area, const PageLimits& fallback,
                       double widthFraction) {
  const double maxWidth =
      area.widthTwips ? widthFraction * twipsToMillimeters(*area.widthTwips) : fallback.maxImageWidth;
  const double maxHeight = area.heightTwips ? twipsToMillimeters(*area.heightTwips) : fallback.maxImageHeight;
  const double scale = std::min({1.0, maxWidth / natural.widthMM, maxHeight / natural.heightMM});
  PictureSize fitted{natural.widthMM * scale, natural.heightMM * scale};
  // One scale for both sides keeps the aspect ratio; a picture thinner than
  // the last bit of a millimetre still gets some size.
  if (!(fitted.widthMM > 0)) fitted.widthMM = std::min(maxWidth, natural.widthMM);
  if (!(fitted.heightMM > 0)) fitted.heightMM = std::min(maxHeight, natural.heightMM);
  return fitted;
}

Result<pugi::xml_node> createImageChild(docx::Document& document, const PageLimits& limits,
                                        const docx::PicturePlace& place, const std::string& imagePath) {
  PictureSizing sizing;
  sizing.limits = limits;
  return createImageChild(document, sizing, place.parent, place, imagePath);
}

Result<pugi::xml_node> createImageChild(docx::Document& document, const PictureSizing& sizing,
                                        pugi::xml_node para, const std::string& imagePath) {
  return createImageChild(document, sizing, para, docx::PicturePlace(para), imagePath);
}

namespace {

// A picture read as far as sizing needs it: its header, and what adding it
// takes (the converted picture, or the document's copy of the file).
struct ReadPicture {
  std::shared_ptr<const ConvertedPictures::Converted> conversion;
  const convert::ConvertedPicture* converted = nullptr;  // within `conversion`, when the file was converted
  docx::Document::HeldBytes held;
  imageMeta meta;
};

Result<ReadPicture> readPicture(docx::Document& document, const PictureSizing& sizing, const std::string& imagePath,
                                bool convert) {
  const std::filesystem::path path = pathFromUtf8(imagePath);
  ReadPicture read;
  if (convert) {
    ConvertedPictures once;
    read.conversion = (sizing.converted != nullptr ? *sizing.converted : once).of(imagePath, &document);
    IMGFILL_RETURN_IF_ERROR(read.conversion->picture);
    if (*read.conversion->picture) read.converted = &**read.conversion->picture;
  }
  const HeaderFields fields = sizing.fitInto ? HeaderFields::sizeAndResolution : HeaderFields::size;
  Result<imageMeta> meta;
  if (read.converted != nullptr) {
    // The new picture's own header: its size, and the resolution a turned
    // JPEG keeps.
    ViewStreamBuffer buffer(read.converted->bytes);
    std::istream header(&buffer);
    meta = readImageMeta(header, fields);
  } else {
    meta = documentImageMeta(document, path, fields, read.held);
  }
  IMGFILL_RETURN_IF_ERROR_CTX(meta, "load image metadata " + imagePath);
  read.meta = *meta;
  return read;
}

PictureSize sizeFor(const PictureSizing& sizing, pugi::xml_node para, const imageMeta& meta) {
  return sizing.fitInto
             ? fitPicture(naturalSize(meta), sizing.fitInto->areaOf(para), sizing.limits, sizing.fitWidthFraction)
             : scaleImage(sizing.limits, meta.widthPx, meta.heightPx);
}

}  // namespace

Result<PictureSize> measurePicture(docx::Document& document, const PictureSizing& sizing, pugi::xml_node para,
                                   const std::string& imagePath, bool convert) {
  IMGFILL_ASSIGN_OR_RETURN(const ReadPicture read, readPicture(document, sizing, imagePath, convert));
  return sizeFor(sizing, para, read.meta);
}

Result<PictureToStore> pictureToStore(docx::Document& document, const PictureSizing& sizing,
                                      const std::string& imagePath, bool convert) {
  IMGFILL_ASSIGN_OR_RETURN(ReadPicture read, readPicture(document, sizing, imagePath, convert));
  if (read.converted != nullptr) {
    return PictureToStore{docx::Document::HeldBytes{read.converted->bytes, nullptr}, read.converted->extension,
                          std::move(read.conversion)};
  }
  if (read.held.media == nullptr) {
    IMGFILL_ASSIGN_OR_RETURN(read.held, document.imageFileBytes(pathFromUtf8(imagePath)));
  }
  return PictureToStore{std::move(read.held), document.mediaExtensionOf(pathFromUtf8(imagePath)), nullptr};
}

Result<pugi::xml_node> createImageChild(docx::Document& document, const PictureSizing& sizing,
                                        pugi::xml_node para, const docx::PicturePlace& place,
                                        const std::string& imagePath, bool convert) {
  IMGFILL_ASSIGN_OR_RETURN(const ReadPicture read, readPicture(document, sizing, imagePath, convert));
  const PictureSize size = sizeFor(sizing, para, read.meta);
  const double widthInches = size.widthMM / kMillimetersPerInch;
  const double heightInches = size.heightMM / kMillimetersPerInch;
  Result<pugi::xml_node> picture =
      read.converted != nullptr
          ? document.addPictureData(place, read.converted->bytes, read.converted->extension, widthInches,
                                    heightInches)
          : document.addPicture(place, read.held, pathFromUtf8(imagePath), widthInches, heightInches);
  IMGFILL_RETURN_IF_ERROR_CTX(picture, "add picture " + imagePath);
  return *picture;
}

}  // namespace imgfill
