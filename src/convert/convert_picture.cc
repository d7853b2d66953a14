/*
 * Chooses by the sniffed format whether a picture stays as it is, is turned upright or is
 * re-encoded as PNG. An empty optional means "use the original bytes", while an error means that
 * no usable picture came out, so callers must tell the two apart.
 */
#include "convert/convert_picture.h"

#include "base/picture_format.h"
#include "convert/bmp_decode.h"
#include "convert/exif_orientation.h"
#include "convert/jpeg_upright.h"
#include "convert/png_encode.h"
#include "convert/tiff_decode.h"
#include "convert/webp_decode.h"

namespace imgfill::convert {
namespace {

// A decoding failure returns before the encoder runs. `pixels` must outlive the encoding, because
// the size is taken from it afterwards.
Result<std::optional<ConvertedPicture>> asPng(Result<Pixels> pixels) {
  IMGFILL_RETURN_IF_ERROR(pixels);
  IMGFILL_ASSIGN_OR_RETURN(std::string png, encodePng(*pixels));
  return ConvertedPicture{std::move(png), ".png", pixels->width, pixels->height};
}

}  // namespace

Result<std::optional<ConvertedPicture>> convertPicture(std::string_view picture) {
  switch (sniffPicture(picture)) {
    case PictureFormat::Png:
    case PictureFormat::Gif:
      return std::nullopt;
    case PictureFormat::Jpeg: {
      const std::optional<ExifOrientation> tag = findExifOrientation(picture);
      // A missing tag, the upright value 1 and values outside 2 to 8 all leave the JPEG untouched;
      // only the rest reach turnJpegUpright.
      if (!tag || tag->value < 2 || tag->value > 8) return std::nullopt;
      IMGFILL_ASSIGN_OR_RETURN(UprightJpeg upright, turnJpegUpright(picture, tag->value));
      return ConvertedPicture{std::move(upright.bytes), ".jpg", upright.width, upright.height};
    }
    case PictureFormat::Webp:
      return asPng(decodeWebp(picture));
    case PictureFormat::Bmp:
      return asPng(decodeBmp(picture));
    case PictureFormat::Tiff:
      return asPng(decodeTiff(picture));
    case PictureFormat::Other:
      break;
  }
  return fail("image: unknown format (" + describeOtherFormat(picture) + ")");
}

}  // namespace imgfill::convert
