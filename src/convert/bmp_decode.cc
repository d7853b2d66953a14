/*
 * Decodes a BMP held in memory into 8-bit RGB or RGBA samples. readHeader brings the header
 * variants into one Header, and decodeBmp checks size, compression and data length before it
 * allocates the pixels. Run-length data is first expanded to one index per pixel, after which one
 * loop converts every layout row by row. That loop reads without bounds checks of its own, so the
 * checks ahead of it must stay there.
 */
#include "convert/bmp_decode.h"

#include <array>
#include <bit>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace imgfill::convert {
namespace {

constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kInfoHeaderBytes = 40;

// Values as the file stores them. Header keeps the raw number, so a value not listed here survives
// until decodeBmp refuses it and names it in the message.
enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,
  kAlphaBitfields = 6,
};

// Each byte passes through uint8_t because char may be signed, and 0xFF would otherwise extend
// into the upper bits. There is no bounds check: the caller must know that both bytes exist.
std::uint32_t le16(std::string_view d, std::size_t at) {
  return std::uint32_t{static_cast<std::uint8_t>(d[at])} | (std::uint32_t{static_cast<std::uint8_t>(d[at + 1])} << 8);
}

std::uint32_t le32(std::string_view d, std::size_t at) {
  return le16(d, at) | (le16(d, at + 2) << 16);
}

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;
};

// One channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  std::uint32_t maxValue = 0;  // 0 when the channel is absent

  explicit Channel(std::uint32_t m) : mask(m) {
    // countr_zero(0) is 32, and shifting a 32-bit value by that much is undefined, so an absent
    // channel stops here with maxValue 0.
    if (m == 0) return;
    // Mask 0x07E0 has five trailing zeros, giving shift 5 and maxValue 63.
    shift = static_cast<unsigned>(std::countr_zero(m));
    maxValue = m >> shift;
  }

  // A mask without gaps shifts down to all ones, and adding one clears them: 63 + 1 = 64, and 64 &
  // 63 is 0. Mask 5 fails, as 6 & 5 is 4. A full 32-bit mask wraps to 0 and passes.
  bool contiguous() const { return mask == 0 || ((maxValue + 1) & maxValue) == 0; }

  std::uint8_t value(std::uint32_t pixel) const {
    if (maxValue == 0) return 0;
    // 64 bits, because multiplying a wide channel by 255 would overflow 32. Adding half of
    // maxValue rounds to nearest: 16 out of 31 becomes (4080 + 15) / 31 = 132.
    const std::uint64_t v = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + maxValue / 2) / maxValue);
  }
};

struct Header {
  // Wider than the 32-bit fields in the file, so that negating the lowest possible height does not
  // overflow.
  std::int64_t width = 0, height = 0;  // height as declared: negative for top-down
  unsigned bitsPerPixel = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t coloursUsed = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool hasMasks = false;
  std::size_t paletteAt = 0;
  unsigned paletteEntryBytes = 4;
};

Result<Header> readHeader(std::string_view d) {
  // The extra 4 bytes cover the info header's own size field, which is read next and decides how
  // much more must be present.
  if (d.size() < kFileHeaderBytes + 4) return fail("truncated header");
  Header h;
  const std::uint32_t infoBytes = le32(d, kFileHeaderBytes);
  if (infoBytes != kCoreHeaderBytes && (infoBytes < kInfoHeaderBytes || infoBytes > 124)) {
    return fail("unsupported header size " + std::to_string(infoBytes));
  }
  if (d.size() < kFileHeaderBytes + std::size_t{infoBytes}) return fail("truncated header");
  const std::size_t at = kFileHeaderBytes;
  if (infoBytes == kCoreHeaderBytes) {
    // The 12-byte header has unsigned 16-bit sizes, so its rows are always bottom-up. Compression
    // and coloursUsed keep their defaults, and palette entries take 3 bytes instead of 4.
    h.width = le16(d, at + 4);
    h.height = le16(d, at + 6);
    h.bitsPerPixel = le16(d, at + 10);
    h.paletteEntryBytes = 3;
    h.paletteAt = at + infoBytes;
    return h;
  }
  // The cast to int32_t restores the sign: a stored height of 0xFFFFFFF0 becomes -16, meaning 16
  // rows from the top down.
  h.width = static_cast<std::int32_t>(le32(d, at + 4));
  h.height = static_cast<std::int32_t>(le32(d, at + 8));
  h.bitsPerPixel = le16(d, at + 14);
  h.compression = le32(d, at + 16);
  h.coloursUsed = le32(d, at + 32);
  std::size_t after = at + infoBytes;
  if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
    h.hasMasks = true;
    const unsigned count = h.compression == kAlphaBitfields ? 4 : 3;
    // Three masks fit inside a header of at least 52 bytes and four inside one of at least 56.
    // Otherwise they come after the header and push the palette back by their size.
    if (infoBytes >= kInfoHeaderBytes + 4 * count) {
      for (unsigned i = 0; i < count; ++i) h.masks[i] = le32(d, at + kInfoHeaderBytes + 4 * i);
    } else {
      // The masks follow a short header.
      if (d.size() < after + 4 * count) return fail("truncated channel masks");
      for (unsigned i = 0; i < count; ++i) h.masks[i] = le32(d, after + 4 * i);
      after += 4 * count;
    }
    // Headers of version 4 and later carry an alpha mask of their own.
    if (count == 3 && infoBytes >= kInfoHeaderBytes + 16) h.masks[3] = le32(d, at + kInfoHeaderBytes + 12);
  }
  h.paletteAt = after;
  return h;
}

// Returns as many whole entries as lie before the pixel data and the end of the file, possibly
// none. A short palette is no error here; decodeBmp refuses an empty one and paints indices beyond
// the end black.
std::vector<Colour> readPalette(std::string_view d, const Header& h, std::size_t pixelsAt) {
  std::vector<Colour> palette;
  if (h.bitsPerPixel > 8) return palette;
  std::size_t count = h.coloursUsed != 0 ? h.coloursUsed : (std::size_t{1} << h.bitsPerPixel);
  // An index is at most 8 bits, so further entries could never be used, whatever count the file
  // declares.
  if (count > 256) count = 256;
  const std::size_t end = pixelsAt < d.size() ? pixelsAt : d.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = h.paletteAt + i * h.paletteEntryBytes;
    // Three bytes are enough even for 4-byte entries, since the fourth is not read. Colours are
    // stored blue, green, red.
    if (at + 3 > end) break;
    palette.push_back({static_cast<std::uint8_t>(d[at + 2]), static_cast<std::uint8_t>(d[at + 1]),
                       static_cast<std::uint8_t>(d[at])});
  }
  return palette;
}

// Run-length encoded indices (4 or 8 bits) into `indices`, rows in file
// order; pixels that the data skips keep index 0.
Status expandRle(std::string_view d, std::size_t at, const Header& h, std::uint32_t width, std::uint32_t height,
                 std::vector<std::uint8_t>& indices) {
  const bool four = h.compression == kRle4;
  std::uint32_t x = 0, y = 0;
  // Drops pixels outside the picture but still advances x, so literal runs and moves that
  // overshoot cannot write past `indices`.
  const auto put = [&](std::uint8_t index) {
    if (x < width && y < height) indices[std::size_t{y} * width + x] = index;
    ++x;
  };
  const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(d[i]); };
  while (y < height) {
    if (at + 2 > d.size()) return fail("truncated run-length data");
    const std::uint8_t count = byteAt(at);
    const std::uint8_t value = byteAt(at + 1);
    at += 2;
    if (count > 0) {
      // A run that reaches the right edge is cut there and does not continue on the next row; only
      // an end-of-line or move code changes y.
      for (unsigned i = 0; i < count && x < width; ++i) {
        // With 4 bits the two halves of the byte alternate, high half first: count 5 with value
        // 0x12 gives 1, 2, 1, 2, 1.
        put(four ? static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      }
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // move right and up
      if (at + 2 > d.size()) return fail("truncated run-length data");
      x += byteAt(at);
      y += byteAt(at + 1);
      at += 2;
    } else {  // `value` literal indices, padded to whole 16-bit words
      // Five 4-bit literals take 3 bytes, and the padding added below moves `at` on by 4. Only the
      // 3 bytes must exist here; a missing pad byte is noticed when the next code is read.
      const std::size_t bytes = four ? (value + 1u) / 2u : value;
      if (at + bytes > d.size()) return fail("truncated run-length data");
      for (unsigned i = 0; i < value; ++i) {
        const std::uint8_t b = byteAt(at + (four ? i / 2 : i));
        put(four ? static_cast<std::uint8_t>(i % 2 == 0 ? b >> 4 : b & 0x0F) : b);
      }
      at += bytes + (bytes % 2);
    }
  }
  return {};
}

}  // namespace

Result<Pixels> decodeBmp(std::string_view d) {
  if (d.size() < 2 || d[0] != 'B' || d[1] != 'M') return fail("bmp: not a bitmap");
  IMGFILL_ASSIGN_OR_RETURN_CTX(Header header, readHeader(d), "bmp");
  const Header& h = header;
  if (h.width <= 0 || h.height == 0) {
    return fail("bmp: invalid size " + std::to_string(h.width) + "x" + std::to_string(h.height));
  }
  const bool topDown = h.height < 0;
  const std::uint64_t declaredHeight = static_cast<std::uint64_t>(topDown ? -h.height : h.height);
  // Comes before any buffer is sized from the header, so a tiny file cannot claim a huge picture.
  IMGFILL_RETURN_IF_ERROR_CTX(checkDeclaredSize(static_cast<std::uint64_t>(h.width), declaredHeight), "bmp");
  const auto width = static_cast<std::uint32_t>(h.width);
  const auto height = static_cast<std::uint32_t>(declaredHeight);

  const unsigned bpp = h.bitsPerPixel;
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  const bool validCompression =
      (h.compression == kRgb && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32)) ||
      (h.compression == kRle8 && bpp == 8) || (h.compression == kRle4 && bpp == 4) ||
      (h.hasMasks && (bpp == 16 || bpp == 32));
  if (!validCompression) {
    return fail("bmp: unsupported compression " + std::to_string(h.compression) + " with " + std::to_string(bpp) +
                " bits per pixel");
  }
  if (rle && topDown) return fail("bmp: run-length data cannot be top-down");
  // Offset 10 exists because readHeader has already required at least 18 bytes.
  const std::uint32_t pixelsAt = le32(d, 10);
  // Also keeps the subtraction d.size() - pixelsAt below from wrapping around.
  if (pixelsAt > d.size()) return fail("bmp: pixel data outside the file");
  const std::vector<Colour> palette = readPalette(d, h, pixelsAt);
  if (bpp <= 8 && palette.empty()) return fail("bmp: missing palette");
  const auto paletteColour = [&](std::uint8_t index) {
    return index < palette.size() ? palette[index] : Colour{};
  };

  // Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
  // words, so 32 bytes for 30 bytes of pixels.
  const std::uint64_t stride = (std::uint64_t{width} * bpp + 31) / 32 * 4;
  // Covers every uncompressed read below, including the alpha scan. Run-length data has no fixed
  // size, so expandRle checks its own reads.
  if (!rle && d.size() - pixelsAt < stride * height) return fail("bmp: truncated pixel data");

  // Channels of 16- and 32-bit pixels.
  std::uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
  // Without masks, 16-bit pixels hold 5 bits per colour and leave the top bit unused.
  if (!h.hasMasks && bpp == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (!h.hasMasks && bpp == 32) {
    masks[0] = 0x00FF0000;
    masks[1] = 0x0000FF00;
    masks[2] = 0x000000FF;
  }
  const std::array<Channel, 4> channels = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2]),
                                           Channel(masks[3])};
  // Channel::value scales by maxValue, which is the right full scale only when the mask's bits are
  // adjacent.
  for (const Channel& c : channels) {
    if (!c.contiguous()) return fail("bmp: channel mask with gaps");
  }
  const auto pixelWord = [&](std::size_t at) { return bpp == 16 ? le16(d, at) : le32(d, at); };

  bool alpha = channels[3].maxValue != 0 && (bpp == 16 || bpp == 32);
  bool fourthByteAlpha = false;
  if (bpp == 32 && !h.hasMasks) {
    // Alpha only when some fourth byte says so: most such files leave it 0.
    for (std::uint32_t row = 0; row < height && !fourthByteAlpha; ++row) {
      const std::size_t rowAt = pixelsAt + row * stride;
      for (std::uint32_t x = 0; x < width; ++x) {
        if (d[rowAt + 4 * std::size_t{x} + 3] != 0) {
          fourthByteAlpha = true;
          break;
        }
      }
    }
    alpha = fourthByteAlpha;
  }

  // The channel count sets the pixel step in the loop below, where p[3] may be written only when
  // `alpha` is set.
  IMGFILL_ASSIGN_OR_RETURN_CTX(Pixels pixels, allocatePixels(width, height, alpha ? 4 : 3), "bmp");
  const unsigned out = pixels.channels;

  std::vector<std::uint8_t> indices;
  if (rle) {
    try {
      // Starts at index 0 so that pixels skipped by moves or early line ends have a defined
      // colour.
      indices.assign(std::size_t{width} * height, 0);
    } catch (const std::bad_alloc&) {
      return fail("bmp: out of memory");
    }
    IMGFILL_RETURN_IF_ERROR_CTX(expandRle(d, pixelsAt, h, width, height, indices), "bmp");
  }

  for (std::uint32_t fileRow = 0; fileRow < height; ++fileRow) {
    // Bottom-up files store the last row first: with height 3, file row 0 goes to y = 2.
    const std::uint32_t y = topDown ? fileRow : height - 1 - fileRow;
    std::uint8_t* target = pixels.samples.data() + std::size_t{y} * pixels.rowBytes();
    const std::size_t rowAt = pixelsAt + fileRow * stride;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = target + std::size_t{x} * out;
      if (rle || bpp <= 8) {
        std::uint8_t index;
        if (rle) {
          // Indexed by fileRow, not y, because expandRle leaves the rows in file order and the
          // flip is already in `target`.
          index = indices[std::size_t{fileRow} * width + x];
        } else {
          const std::size_t bit = std::size_t{x} * bpp;
          const auto byte = static_cast<std::uint8_t>(d[rowAt + bit / 8]);
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12: byte
          // 1, shift 8 - 4 - 4 = 0, the low half. At 8 bits the shift is 0 and the mask 0xFF.
          index = static_cast<std::uint8_t>((byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1));
        }
        const Colour c = paletteColour(index);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      } else if (bpp == 24) {
        const std::size_t at = rowAt + 3 * std::size_t{x};
        p[0] = static_cast<std::uint8_t>(d[at + 2]);
        p[1] = static_cast<std::uint8_t>(d[at + 1]);
        p[2] = static_cast<std::uint8_t>(d[at]);
      } else {
        const std::uint32_t word = pixelWord(rowAt + std::size_t{x} * (bpp / 8));
        p[0] = channels[0].value(word);
        p[1] = channels[1].value(word);
        p[2] = channels[2].value(word);
        if (fourthByteAlpha) {
          // The fourth byte in the file is the top byte of the little-endian word. channels[3] has
          // no mask in this case and would yield 0.
          p[3] = static_cast<std::uint8_t>(word >> 24);
        } else if (alpha) {
          p[3] = channels[3].value(word);
        }
      }
    }
  }
  return pixels;
}

}  // namespace imgfill::convert
