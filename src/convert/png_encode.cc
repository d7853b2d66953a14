#include "convert/png_encode.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "convert/libraries.h"

namespace imgfill::convert {
namespace {

std::uint8_t colourType(std::uint8_t channels) {
  switch (channels) {
    case 1: return SPNG_COLOR_TYPE_GRAYSCALE;
    case 2: return SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    case 3: return SPNG_COLOR_TYPE_TRUECOLOR;
    default: return SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  }
}

}  // namespace

Result<std::string> encodePng(const Pixels& pixels) {
  IMGFILL_ASSIGN_OR_RETURN(auto loaded, spngLibrary());
  const SpngLibrary& spng = *loaded;

  const auto release = [&spng](spng_ctx* c) { spng.ctxFree(c); };
  std::unique_ptr<spng_ctx, decltype(release)> ctx(spng.ctxNew(SPNG_CTX_ENCODER), release);
  if (!ctx) return fail("png: out of memory");
  const auto failed = [&spng](int code) { return fail(std::string("png: ") + spng.strerror(code)); };
  if (int e = spng.setOption(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1)) return failed(e);
  // Settings for an intermediate picture, as image tools use them: the
  // library's defaults (zlib's level 6, a filter chosen per row among all
  // five) took 4 s of processor time for 12 megapixels of RGB; zlib's
  // level 1 with the Up filter on every row takes 0.6 s, for a file 5 %
  // larger. (Sub, Paeth and a choice per row were slower and larger.)
  if (int e = spng.setOption(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1)) return failed(e);
  if (int e = spng.setOption(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP)) return failed(e);

  spng_ihdr ihdr{};
  ihdr.width = pixels.width;
  ihdr.height = pixels.height;
  ihdr.bit_depth = pixels.bitDepth;
  ihdr.color_type = colourType(pixels.channels);
  if (int e = spng.setIhdr(ctx.get(), &ihdr)) return failed(e);
  // Samples in the machine's byte order, as Pixels holds them.
  if (int e = spng.encodeImage(ctx.get(), pixels.samples.data(), pixels.samples.size(), SPNG_FMT_PNG,
                               SPNG_ENCODE_FINALIZE)) {
    return failed(e);
  }
  std::size_t length = 0;
  int error = 0;
  std::unique_ptr<void, decltype(&std::free)> buffer(spng.getPngBuffer(ctx.get(), &length, &error),
                                                     &std::free);
  if (!buffer) return failed(error);
  try {
    return std::string(static_cast<const char*>(buffer.get()), length);
  } catch (const std::bad_alloc&) {
    return fail("png: out of memory");
  }
}

}  // namespace imgfill::convert
