/*
 * Decodes a TIFF held in memory to Pixels through libtiff. decodeTiff connects the library to the
 * data by callbacks that share one MemoryFile, reads the layout, checks the size and then picks
 * one of two paths. Plain grey and RGB of 8 or 16 bits are copied as stored, which keeps their
 * depth; everything else goes through the library's RGBA interface and comes out with 8 bits.
 * Either way premultiplied alpha is divided out at the end, since Pixels holds plain alpha.
 */
#include "convert/tiff_decode.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "convert/libraries.h"

namespace imgfill::convert {
namespace {

// The file in memory as the library reads it, and the first thing it
// complained about.
struct MemoryFile {
  // A view only: the caller's bytes must stay in place until the TIFF is closed.
  std::string_view data;
  toff_t position = 0;
  std::string firstError;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
  auto& file = *static_cast<MemoryFile*>(handle);
  // Also keeps the subtraction below from wrapping when a seek has left the position beyond the
  // end.
  if (size <= 0 || file.position >= file.data.size()) return 0;
  const auto n = std::min<toff_t>(static_cast<toff_t>(size), file.data.size() - file.position);
  std::memcpy(buffer, file.data.data() + file.position, n);
  file.position += n;
  return static_cast<tmsize_t>(n);
}

// The file is opened for reading, so there is nothing to write; 0 reports that no byte was taken.
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }

// Three cases share the sum: SEEK_SET leaves the base at 0. With SEEK_CUR at position 100, an
// offset of -8 arrives as 2^64 - 8 and the sum wraps to 92.
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  auto& file = *static_cast<MemoryFile*>(handle);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = file.position;
  if (whence == SEEK_END) base = file.data.size();
  // Offsets are unsigned and a move backwards wraps around; a position
  // outside the data only makes the next read return nothing.
  file.position = base + offset;
  return file.position;
}

int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->data.size(); }

// Offers the whole file as already mapped, so the library can take bytes straight from the
// caller's memory instead of copying them through readProc. The const_cast is there only because
// the callback's signature wants a non-const pointer.
int mapProc(thandle_t handle, void** base, toff_t* size) {
  auto& file = *static_cast<MemoryFile*>(handle);
  *base = const_cast<char*>(file.data.data());
  *size = file.data.size();
  return 1;
}

// The memory belongs to the caller, so there is nothing to release.
void unmapProc(thandle_t, void*, toff_t) {}

int keepFirstError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
  auto& file = *static_cast<MemoryFile*>(userData);
  // One fault often sets off further messages, and the first is the closest to the cause. Text
  // beyond 511 characters is cut off by vsnprintf.
  if (file.firstError.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    file.firstError = text;
  }
  return 1;  // handled: the library prints nothing
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The page's layout as far as the choice of reading path needs it.
struct Layout {
  // The library writes these fields through untyped variadic pointers, so their widths must match
  // the tags: 32 bits for the image size, 16 bits for the others. A different type here would
  // compile and corrupt memory or leave half a value.
  std::uint32_t width = 0, height = 0;
  std::uint16_t samplesPerPixel = 1, bitsPerSample = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  std::uint16_t extraSample = EXTRASAMPLE_UNSPECIFIED;  // the first extra sample's meaning
  bool hasExtra = false;
};

// Associated alpha is premultiplied into the colours, unassociated is not; both count as alpha
// here.
bool isAlpha(std::uint16_t extra) {
  return extra == EXTRASAMPLE_ASSOCALPHA || extra == EXTRASAMPLE_UNASSALPHA;
}

// Grey or RGB, contiguous, whole bytes: read as stored.
bool readsDirectly(const Layout& l) {
  // The second or fourth sample may be alpha or something else; readDirect sorts that out. Grey
  // with 0 as white is left to the RGBA path, because its values would have to be inverted.
  const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK && (l.samplesPerPixel == 1 || l.samplesPerPixel == 2);
  const bool rgb = l.photometric == PHOTOMETRIC_RGB && (l.samplesPerPixel == 3 || l.samplesPerPixel == 4);
  return (grey || rgb) && l.planar == PLANARCONFIG_CONTIG && (l.bitsPerSample == 8 || l.bitsPerSample == 16) &&
         l.sampleFormat == SAMPLEFORMAT_UINT;
}

// Colour samples divided by alpha, rounded: premultiplied to plain alpha.
// Fully transparent pixels keep their (zero) colour.
template <class Sample>
void unpremultiply(Sample* samples, std::size_t pixelCount, unsigned channels, unsigned maxValue) {
  for (std::size_t i = 0; i < pixelCount; ++i) {
    Sample* pixel = samples + i * channels;
    const unsigned alpha = pixel[channels - 1];
    // Opaque pixels are unchanged by the division, and an alpha of 0 cannot be divided by.
    if (alpha == 0 || alpha == maxValue) continue;
    for (unsigned c = 0; c + 1 < channels; ++c) {
      // Adding half the divisor rounds to nearest: colour 64 at alpha 128 gives (64 * 255 + 64) /
      // 128 = 128. With 16 bits the largest sum is 65535 * 65535 + 32767, which still fits 32
      // bits. A colour above its alpha, which proper premultiplied data does not have, is capped
      // at the maximum.
      const unsigned value = (pixel[c] * maxValue + alpha / 2) / alpha;
      pixel[c] = static_cast<Sample>(std::min(value, maxValue));
    }
  }
}

void unpremultiplyPixels(Pixels& pixels) {
  const std::size_t count = std::size_t{pixels.width} * pixels.height;
  if (pixels.bitDepth == 16) {
    // Samples of 16 bits are in the machine's byte order in Pixels, so they can be computed with
    // as they lie.
    unpremultiply(reinterpret_cast<std::uint16_t*>(pixels.samples.data()), count, pixels.channels, 0xFFFFu);
  } else {
    unpremultiply(pixels.samples.data(), count, pixels.channels, 0xFFu);
  }
}

// Reads one open TIFF. Call layout first, check its size, then pass it to one of the two read
// methods: both allocate from the width and height and rely on that check. Library, handle and
// file are borrowed and must outlive the reader.
class TiffReader {
 public:
  TiffReader(const TiffLibrary& lib, TIFF* tif, MemoryFile& file) : lib_(lib), tif_(tif), file_(file) {}

  Result<Layout> layout() {
    Layout l;
    if (lib_.getField(tif_, TIFFTAG_IMAGEWIDTH, &l.width) != 1 ||
        lib_.getField(tif_, TIFFTAG_IMAGELENGTH, &l.height) != 1) {
      return fail("missing image size");
    }
    // These tags may be absent, in which case the library supplies the standard's default; only
    // the image size is indispensable.
    lib_.getFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &l.samplesPerPixel);
    lib_.getFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &l.bitsPerSample);
    lib_.getFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &l.planar);
    lib_.getFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    // 0 is itself a valid photometric value (0 is white), so a missing tag gets a number that
    // readsDirectly does not accept. The library then decides on the RGBA path whether it can
    // cope.
    if (lib_.getField(tif_, TIFFTAG_PHOTOMETRIC, &l.photometric) != 1) l.photometric = 0xFFFF;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    // The tag yields a count and a pointer to an array that the library owns, so the one value
    // needed is copied out.
    if (lib_.getFieldDefaulted(tif_, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) == 1 && extraCount > 0 &&
        extraTypes != nullptr) {
      l.hasExtra = true;
      l.extraSample = extraTypes[0];
    }
    return l;
  }

  // Samples as stored, then reduced to colour (+ alpha).
  Result<Pixels> readDirect(const Layout& l) {
    const unsigned bytesPerSample = l.bitsPerSample / 8u;
    const unsigned colour = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    const bool extra = l.samplesPerPixel > colour;
    // An extra sample is kept only if the file declares it as alpha. RGB with an undeclared fourth
    // sample is read as four samples per pixel and stored as three.
    const bool alpha = extra && l.hasExtra && isAlpha(l.extraSample);
    Result<Pixels> pixels = allocatePixels(l.width, l.height, static_cast<std::uint8_t>(colour + (alpha ? 1 : 0)),
                                           static_cast<std::uint8_t>(l.bitsPerSample));
    if (!pixels) return pixels;
    const std::size_t sourcePixelBytes = std::size_t{l.samplesPerPixel} * bytesPerSample;
    const std::size_t targetPixelBytes = std::size_t{pixels->channels} * bytesPerSample;
    // Copies `count` pixels of one stored row into row `y` from column `x`.
    const auto place = [&](const std::uint8_t* source, std::uint32_t y, std::uint32_t x, std::uint32_t count) {
      std::uint8_t* target = pixels->samples.data() + y * pixels->rowBytes() + x * targetPixelBytes;
      // With nothing to drop, the run is copied in one go. Otherwise only the leading bytes of
      // each pixel are taken, which works because extra samples follow the colours: 16-bit RGB
      // plus one unwanted sample steps 8 bytes in the source and 6 in the target.
      if (sourcePixelBytes == targetPixelBytes) {
        std::memcpy(target, source, std::size_t{count} * targetPixelBytes);
        return;
      }
      for (std::uint32_t i = 0; i < count; ++i) {
        std::memcpy(target + i * targetPixelBytes, source + i * sourcePixelBytes, targetPixelBytes);
      }
    };
    Status read = lib_.isTiled(tif_) ? readTiles(l, sourcePixelBytes, place) : readRows(l, sourcePixelBytes, place);
    IMGFILL_RETURN_IF_ERROR(read);
    // Done once all rows are in place, so it works on the reduced pixels with alpha as the last
    // channel.
    if (alpha && l.extraSample == EXTRASAMPLE_ASSOCALPHA) unpremultiplyPixels(*pixels);
    return pixels;
  }

  // Anything else through the library's RGBA interface.
  Result<Pixels> readRgba(const Layout& l) {
    // libtiff expects room for 1024 characters here and is not told the size.
    char reason[1024] = {};
    if (!lib_.rgbaImageOk(tif_, reason)) return fail(std::string("unsupported layout: ") + reason);
    Result<Pixels> pixels = allocatePixels(l.width, l.height, 4);
    if (!pixels) return pixels;
    // Each pixel is one 32-bit word R | G << 8 | B << 16 | A << 24; in
    // little-endian memory that is already R, G, B, A.
    auto* words = reinterpret_cast<std::uint32_t*>(pixels->samples.data());
    // Rows are requested top first, as Pixels wants them. The final 1 makes the library stop at
    // the first error, so damaged data fails instead of giving a partly filled picture.
    if (!lib_.readRgbaImageOriented(tif_, l.width, l.height, words, ORIENTATION_TOPLEFT, 1)) {
      return fail(libraryError("cannot decode the picture data"));
    }
    if constexpr (std::endian::native == std::endian::big) {
      for (std::size_t i = 0; i < std::size_t{l.width} * l.height; ++i) {
        const std::uint32_t w = words[i];
        // Reverses the four bytes: a word lying in memory as A, B, G, R becomes R, G, B, A.
        words[i] = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
      }
    }
    // The interface hands alpha out premultiplied.
    if (l.hasExtra && isAlpha(l.extraSample)) {
      unpremultiplyPixels(*pixels);
      return pixels;
    }
    // No alpha in the picture: drop the opaque channel.
    std::uint8_t* s = pixels->samples.data();
    const std::size_t count = std::size_t{l.width} * l.height;
    // Works in place from the front: pixel 1 moves from bytes 4-6 to 3-5. The ranges overlap,
    // hence memmove, and the target never reaches a pixel still to be moved.
    for (std::size_t i = 0; i < count; ++i) std::memmove(s + 3 * i, s + 4 * i, 3);
    pixels->samples.resize(3 * count);
    pixels->channels = 3;
    return pixels;
  }

 private:
  // The library's calls return only a failure code; the reason arrived earlier through
  // keepFirstError. The fallback serves failures that came without a message.
  std::string libraryError(const char* fallback) const {
    return file_.firstError.empty() ? std::string(fallback) : file_.firstError;
  }

  template <class Place>
  Status readRows(const Layout& l, std::size_t sourcePixelBytes, Place& place) {
    const std::uint64_t lineBytes = lib_.scanlineSize(tif_);
    // `place` reads width * sourcePixelBytes from the buffer, so a shorter line would be read past
    // its end. A size of 0 is refused here as well.
    if (lineBytes < std::uint64_t{l.width} * sourcePixelBytes) return fail("bad scanline size");
    std::vector<std::uint8_t> line;
    try {
      line.resize(lineBytes);
    } catch (const std::bad_alloc&) {
      return fail("out of memory");
    }
    // Rows are read in ascending order, which compressed data needs: going back would mean
    // decoding a strip again from its start.
    for (std::uint32_t y = 0; y < l.height; ++y) {
      if (lib_.readScanline(tif_, line.data(), y, 0) < 0) return fail(libraryError("cannot read a row"));
      place(line.data(), y, 0, l.width);
    }
    return {};
  }

  template <class Place>
  Status readTiles(const Layout& l, std::size_t sourcePixelBytes, Place& place) {
    std::uint32_t tileWidth = 0, tileHeight = 0;
    if (lib_.getField(tif_, TIFFTAG_TILEWIDTH, &tileWidth) != 1 ||
        lib_.getField(tif_, TIFFTAG_TILELENGTH, &tileHeight) != 1 || tileWidth == 0 || tileHeight == 0) {
      return fail("missing tile size");
    }
    const std::uint64_t tileBytes = lib_.tileSize(tif_);
    const std::uint64_t tileRowBytes = std::uint64_t{tileWidth} * sourcePixelBytes;
    if (tileBytes < tileRowBytes * tileHeight) return fail("bad tile size");
    std::vector<std::uint8_t> tile;
    try {
      tile.resize(tileBytes);
    } catch (const std::bad_alloc&) {
      return fail("out of memory");
    }
    for (std::uint32_t ty = 0; ty < l.height; ty += tileHeight) {
      for (std::uint32_t tx = 0; tx < l.width; tx += tileWidth) {
        if (lib_.readTile(tif_, tile.data(), tx, ty, 0, 0) < 0) return fail(libraryError("cannot read a tile"));
        // Tiles at the right and bottom edges are stored at full size but only partly used. For a
        // width of 100 and tiles of 64, the second tile gives 36 columns, while its rows still lie
        // a full tileRowBytes apart.
        const std::uint32_t columns = std::min(tileWidth, l.width - tx);
        const std::uint32_t rows = std::min(tileHeight, l.height - ty);
        for (std::uint32_t r = 0; r < rows; ++r) place(tile.data() + r * tileRowBytes, ty + r, tx, columns);
      }
    }
    return {};
  }

  const TiffLibrary& lib_;
  TIFF* tif_;
  MemoryFile& file_;
};

}  // namespace

Result<Pixels> decodeTiff(std::string_view data) {
  IMGFILL_ASSIGN_OR_RETURN(auto loaded, tiffLibrary());
  const TiffLibrary& lib = *loaded;

  // Declared before the options and the handle, so it is destroyed after them: closing the TIFF
  // may still call back into it.
  MemoryFile file;
  file.data = data;
  const auto freeOptions = [&lib](TIFFOpenOptions* o) { lib.optionsFree(o); };
  std::unique_ptr<TIFFOpenOptions, decltype(freeOptions)> options(lib.optionsAlloc(), freeOptions);
  if (!options) return fail("tiff: out of memory");
  lib.optionsSetErrorHandler(options.get(), keepFirstError, &file);
  lib.optionsSetWarningHandler(options.get(), ignoreWarning, nullptr);
  // One buffer of the library (a strip, a tile) may hold at most a picture
  // of the largest size accepted.
  lib.optionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxPixels * 8));

  const auto closeTiff = [&lib](TIFF* t) { lib.close(t); };
  std::unique_ptr<TIFF, decltype(closeTiff)> tif(
      lib.clientOpen("picture", "r", &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                     unmapProc, options.get()),
      closeTiff);
  // The message may already be there, since the error handler was installed through the options
  // before opening.
  if (!tif) return fail("tiff: " + (file.firstError.empty() ? std::string("cannot open") : file.firstError));

  TiffReader reader(lib, tif.get(), file);
  IMGFILL_ASSIGN_OR_RETURN_CTX(Layout layout, reader.layout(), "tiff");
  // Must come before either read method, as their allocations and loops take the declared size as
  // given.
  IMGFILL_RETURN_IF_ERROR_CTX(checkDeclaredSize(layout.width, layout.height), "tiff");
  Result<Pixels> pixels = readsDirectly(layout) ? reader.readDirect(layout) : reader.readRgba(layout);
  IMGFILL_RETURN_IF_ERROR_CTX(pixels, "tiff");
  return pixels;
}

}  // namespace imgfill::convert
