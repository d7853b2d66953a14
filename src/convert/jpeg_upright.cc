/*
 * Runs the JPEG through TurboJPEG's lossless transform, then rewrites the orientation tag in the
 * result and reads the final size from the result's own header. One transform handle serves both
 * header reads and the transform itself. The handle and the library's output buffer sit in
 * unique_ptrs, so every early return releases them.
 */
#include "convert/jpeg_upright.h"

#include <memory>
#include <new>

#include "convert/exif_orientation.h"
#include "convert/libraries.h"
#include "convert/pixels.h"

namespace imgfill::convert {
namespace {

// The transform that shows a picture of Exif orientation `o` upright.
int transformFor(unsigned o) {
  // Orientations 5 to 8 exchange width and height; 2 to 4 keep them. The default is not reached
  // from turnJpegUpright, which refuses values outside 2 to 8 first.
  switch (o) {
    case 2: return TJXOP_HFLIP;
    case 3: return TJXOP_ROT180;
    case 4: return TJXOP_VFLIP;
    case 5: return TJXOP_TRANSPOSE;
    case 6: return TJXOP_ROT90;
    case 7: return TJXOP_TRANSVERSE;
    case 8: return TJXOP_ROT270;
    default: return TJXOP_NONE;
  }
}

}  // namespace

Result<UprightJpeg> turnJpegUpright(std::string_view jpeg, unsigned orientation) {
  if (orientation < 2 || orientation > 8) return fail("jpeg: invalid orientation " + std::to_string(orientation));
  IMGFILL_ASSIGN_OR_RETURN(auto loaded, turboJpegLibrary());
  const TurboJpegLibrary& tj = *loaded;

  const auto destroy = [&tj](void* h) { tj.destroy(h); };
  std::unique_ptr<void, decltype(destroy)> handle(tj.initTransform(), destroy);
  if (!handle) return fail("jpeg: cannot start the transform");
  const auto failed = [&] { return fail(std::string("jpeg: ") + tj.errorString(handle.get())); };

  const auto* source = reinterpret_cast<const unsigned char*>(jpeg.data());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tj.decompressHeader(handle.get(), source, jpeg.size(), &width, &height, &subsampling, &colourspace) != 0) {
    return failed();
  }
  // Checked before the transform, so an oversized picture is refused before the library does the
  // costly work. A negative int would become a huge unsigned number here and be refused too.
  IMGFILL_RETURN_IF_ERROR_CTX(
      checkDeclaredSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)), "jpeg");

  tjtransform transform{};
  transform.op = transformFor(orientation);
  transform.options = TJXOPT_TRIM;
  unsigned char* output = nullptr;
  unsigned long outputSize = 0;
  const int status = tj.transform(handle.get(), source, jpeg.size(), 1, &output, &outputSize, &transform, 0);
  // Owned before the status is looked at, so a buffer allocated by a transform that then failed is
  // still freed.
  std::unique_ptr<unsigned char, decltype(tj.free)> owned(output, tj.free);
  if (status != 0 || !owned) return failed();

  UprightJpeg upright;
  try {
    upright.bytes.assign(reinterpret_cast<const char*>(owned.get()), outputSize);
  } catch (const std::bad_alloc&) {
    return fail("jpeg: out of memory");
  }
  owned.reset();
  // The markers were copied: the tag must no longer ask for a turn.
  if (auto tag = findExifOrientation(upright.bytes)) {
    // Writes 1 in the byte order of the Exif data: 00 01 for big-endian, 01 00 for little-endian.
    upright.bytes[tag->offset] = 0;
    upright.bytes[tag->offset + 1] = 0;
    upright.bytes[tag->offset + (tag->bigEndian ? 1 : 0)] = 1;
  }
  // The first size no longer holds: orientation 6 makes 1600x1200 into 1200x1600, and trimming can
  // shorten an edge.
  if (tj.decompressHeader(handle.get(), reinterpret_cast<unsigned char*>(upright.bytes.data()),
                          upright.bytes.size(), &width, &height, &subsampling, &colourspace) != 0) {
    return failed();
  }
  upright.width = static_cast<std::uint32_t>(width);
  upright.height = static_cast<std::uint32_t>(height);
  return upright;
}

}  // namespace imgfill::convert
