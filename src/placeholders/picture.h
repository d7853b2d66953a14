// Sizing of pictures to the page limits and the picture child of a paragraph.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <pugixml.hpp>

#include "base/error.h"
#include "layout/page_geometry.h"
#include "package/document.h"

namespace imgfill {

namespace docx {
class Document;
class TextAreas;
struct PicturePlace;
}  // namespace docx

struct imageMeta;

// Largest picture size in millimetres.
struct PageLimits {
  double maxImageWidth = 157.5;
  double maxImageHeight = 297;
};

struct PictureSize {
  double widthMM;
  double heightMM;
};

// px / 96 * 25.4, the division first.
double pixelsToMillimeters(std::int64_t px);

// Fits a picture of widthPx x heightPx into `limits`, keeping its aspect
// ratio and never enlarging it; 101.6 x 76.2 mm for unknown sizes. The width
// limit applies first, then the height limit to the reduced height.
// REQUIRES: both limits > 0. Never fails; the result is finite and > 0.
PictureSize scaleImage(const PageLimits& limits, std::int64_t widthPx, std::int64_t heightPx);

// The size a picture has by its own account, as a word processor inserts
// it: px / dots per inch of its header in each direction, 96 per inch where
// the header declares no resolution or an implausible one (either direction
// outside kLeastPlausibleDpi .. kMostPlausibleDpi); 101.6 x 76.2 mm for
// unknown pixel sizes, like scaleImage.
inline constexpr double kLeastPlausibleDpi = 20;
inline constexpr double kMostPlausibleDpi = 10000;
PictureSize naturalSize(const imageMeta& meta);

// Fits `natural` into the text area `area`, keeping the aspect ratio and
// never enlarging: the width at most `widthFraction` x the area's width, the
// height at most the area's height; where the area leaves a value unset, the
// corresponding limit of `fallback` instead.
// REQUIRES: natural sizes > 0, fallback limits > 0, widthFraction in (0, 1].
PictureSize fitPicture(PictureSize natural, const docx::TextArea& area, const PageLimits& fallback,
                       double widthFraction);

// The pictures converted for one document (-convert), by image path: a
// file shown by many placeholders is read and converted once, and the
// converted bytes are shared by all of its pictures. Not thread-safe.
class ConvertedPictures {
 public:
  struct Converted;
  ConvertedPictures();
  ~ConvertedPictures();
  ConvertedPictures(const ConvertedPictures&) = delete;
  ConvertedPictures& operator=(const ConvertedPictures&) = delete;

  // What converting the file at `imagePath` gave: made on the first call for
  // the path, the same on every later one. A picture that `document` holds
  // under that name (Document::holdImage) is converted from those bytes.
  std::shared_ptr<const Converted> of(const std::string& imagePath, const docx::Document* document = nullptr);

 private:
  std::unordered_map<std::string, std::shared_ptr<const Converted>> byPath_;
};

// How createImageChild sizes a picture. By default scaleImage with
// `limits`; with `fitInto` set (the -fit rules), naturalSize fitted by
// fitPicture into the text area of the paragraph that receives it.
struct PictureSizing {
  PageLimits limits;
  const docx::TextAreas* fitInto = nullptr;  // of the document being filled
  double fitWidthFraction = 1;               // share of the text width, when fitting
  // With -convert: the document's converted pictures, shared by all of its
  // placeholders. Unset, every picture is converted anew.
  ConvertedPictures* converted = nullptr;
};

// Adds an inline picture of the image file at `imagePath` (UTF-8), sized from
// its header by `sizing` (for the paragraph `para` that receives it), to
// `document`, puts its run (w:r) at `place` and returns that run. Fails with
// "load image metadata <path>: <cause>" when the header cannot be read and
// "add picture <path>: <cause>" when the document refuses the picture; then
// nothing has been put in.
// With `convert`, a picture that the document cannot show as it is (WebP,
// BMP, TIFF, a JPEG to be turned upright) is placed as the converted
// picture, sized by its converted pixels; the file itself stays as it is.
// Content of no known format then fails with "load image metadata <path>:
// image: unknown format (<what it looks like>)", a failed conversion with
// "convert image <path>: <cause>".
// REQUIRES: `para` is a paragraph of one of the document's parts and
// `place.parent` is `para` or an element inside it. Not thread-safe: it
// changes the document.
Result<pugi::xml_node> createImageChild(docx::Document& document, const PictureSizing& sizing,
                                        pugi::xml_node para, const docx::PicturePlace& place,
                                        const std::string& imagePath, bool convert = false);

// The size createImageChild would give the picture of `imagePath` in
// `para`, without adding anything; fails as it does before adding.
Result<PictureSize> measurePicture(docx::Document& document, const PictureSizing& sizing, pugi::xml_node para,
                                   const std::string& imagePath, bool convert = false);

// A picture as createImageChild would store it, for markup that the caller
// makes: the bytes (with `convert`, those of the converted picture where it
// needs converting), their extension with its dot (".png"), valid as long
// as the value. Fails as createImageChild does before adding, when the
// content is no picture of a known format or cannot be converted.
struct PictureToStore {
  docx::Document::HeldBytes bytes;
  std::string extension;
  std::shared_ptr<const ConvertedPictures::Converted> conversion;  // keeps converted bytes
};
Result<PictureToStore> pictureToStore(docx::Document& document, const PictureSizing& sizing,
                                      const std::string& imagePath, bool convert);

// The same with the run appended at the end of `para`.
Result<pugi::xml_node> createImageChild(docx::Document& document, const PictureSizing& sizing,
                                        pugi::xml_node para, const std::string& imagePath);

// The same with the default sizing: scaleImage with `limits`.
Result<pugi::xml_node> createImageChild(docx::Document& document, const PageLimits& limits,
                                        const docx::PicturePlace& place, const std::string& imagePath);

}  // namespace imgfill
