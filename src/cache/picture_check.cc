/*
 * Walks the structure of a PNG, JPEG or GIF as a state machine fed in pieces of any size. The
 * first bytes gather in head_ until they suffice to tell the format; decide() then sets the
 * starting step and replays them through follow(), which later pieces enter directly. Steps read
 * short headers into header_ or give skipThen() a length to pass over and the step that comes
 * after it, so picture data is not kept. The walk stops at Whole or Done, and missingEnd(), called
 * after the last piece, turns anything but Whole into a message for those three formats.
 */
#include "cache/picture_check.h"

#include <algorithm>
#include <cstring>

#include "base/jpeg_segments.h"
#include "base/picture_format.h"

namespace imgfill {

namespace {

constexpr std::size_t kHeadBytes = kPictureSignatureBytes;

// The cast matters where char is signed: 0xFF would otherwise widen to 0xFFFFFFFF and spoil the
// shifts and ORs built on this.
std::uint32_t byteAt(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The size of a GIF colour table announced by a packed field.
std::uint64_t colourTableBytes(std::uint32_t packed) {
  // Bit 7 says whether a table follows; the low three bits n stand for 2^(n+1) colours of 3 bytes.
  // So 0x80 gives 6 bytes, 0xF7 gives 3 << 8 = 768, and 0x77 gives none.
  return (packed & 0x80) != 0 ? std::uint64_t{3} << ((packed & 7) + 1) : 0;
}

}  // namespace

void PictureCheck::add(std::string_view bytes) {
  if (format_ != Format::Undecided) {
    follow(bytes);
    return;
  }
  head_.append(bytes);
  // A download shorter than this stays undecided until missingEnd() decides on what came.
  if (head_.size() >= kHeadBytes) decide();
}

void PictureCheck::decide() {
  switch (sniffPicture(head_)) {
    case PictureFormat::Png:
      format_ = Format::Png;
      // The signature is skipped here because the replay below starts again from the first byte.
      skipThen(8, Step::PngChunkHeader);
      break;
    case PictureFormat::Jpeg:
      format_ = Format::Jpeg;
      skipThen(2, Step::JpegMarker);
      break;
    case PictureFormat::Gif:
      format_ = Format::Gif;
      skipThen(6, Step::GifScreen);
      break;
    case PictureFormat::Webp:
    case PictureFormat::Bmp:
    case PictureFormat::Tiff:
    case PictureFormat::Other:
      format_ = Format::Unchecked;
      step_ = Step::Done;
      break;
  }
  const std::string head = std::move(head_);
  head_.clear();
  follow(head);
}

void PictureCheck::skipThen(std::uint64_t n, Step next) {
  // collect() measures its progress by the size of header_, so the next header has to start from
  // an empty one.
  header_.clear();
  if (n == 0) {
    step_ = next;
    return;
  }
  skip_ = n;
  afterSkip_ = next;
  step_ = Step::Skip;
}

bool PictureCheck::collect(std::string_view& bytes, std::size_t n) {
  // A header may be split between pieces: of 8 bytes wanted, a piece of 3 is taken whole and the
  // result is false, then the next call takes 5. False therefore means that `bytes` is used up,
  // which ends the caller's loop.
  const std::size_t take = std::min(n - header_.size(), bytes.size());
  header_.append(bytes.substr(0, take));
  bytes.remove_prefix(take);
  return header_.size() == n;
}

// The same markers as base/jpeg_segments.h's walk, taken a step at a time:
// a download arrives in pieces of any size and is not held whole, and the
// walk goes on through the scans to the end marker.
void PictureCheck::jpegMarkerCode(unsigned char code) {
  if (code == 0xFF) {
    step_ = Step::JpegMarkerCode;  // fill bytes before the code
  } else if (code == kJpegEndOfImage) {
    step_ = Step::Whole;
  } else if (code == 0x00 || jpegMarkerStandsAlone(code)) {
    step_ = Step::JpegMarker;  // markers without a length
  } else {
    jpegCode_ = code;
    header_.clear();
    step_ = Step::JpegLength;
  }
}

void PictureCheck::follow(std::string_view bytes) {
  while (!bytes.empty() && step_ != Step::Whole && step_ != Step::Done) {
    switch (step_) {
      case Step::Skip: {
        // The minimum is taken in 64 bits and cannot exceed the piece, so the cast loses nothing;
        // what remains of skip_ carries over to the next piece.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, bytes.size()));
        bytes.remove_prefix(n);
        skip_ -= n;
        if (skip_ == 0) step_ = afterSkip_;
        break;
      }
      case Step::PngChunkHeader: {
        if (!collect(bytes, 8)) break;
        const std::uint32_t length = byteAt(header_, 0) << 24 | byteAt(header_, 1) << 16 | byteAt(header_, 2) << 8 |
                                     byteAt(header_, 3);
        const bool end = header_.substr(4, 4) == "IEND";
        // PNG allows lengths up to 2^31 - 1. A larger one cannot be followed, and since Done is
        // not Whole, missingEnd() reports the end as missing.
        if (length > 0x7FFFFFFFu) {
          step_ = Step::Done;
          break;
        }
        // IEND counts once its CRC has arrived too: a file cut inside those last 4 bytes is not
        // whole.
        skipThen(std::uint64_t{length} + 4, end ? Step::Whole : Step::PngChunkHeader);  // data and CRC
        break;
      }
      case Step::JpegMarker: {
        // Bytes between segments that are no marker are passed over, as
        // decoders do.
        const void* mark = std::memchr(bytes.data(), 0xFF, bytes.size());
        if (mark == nullptr) {
          bytes = {};
          break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(static_cast<const char*>(mark) - bytes.data()) + 1);
        step_ = Step::JpegMarkerCode;
        break;
      }
      case Step::JpegMarkerCode: {
        const auto code = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        jpegMarkerCode(code);
        break;
      }
      case Step::JpegLength: {
        if (!collect(bytes, 2)) break;
        const std::uint32_t length = byteAt(header_, 0) << 8 | byteAt(header_, 1);
        // The length includes its own two bytes: 00 10 is 16 and leaves 14 to skip. Below 2 the
        // unsigned subtraction would wrap to a huge skip.
        if (length < 2) {
          step_ = Step::Done;
          break;
        }
        // After the start of a scan come its entropy-coded data.
        skipThen(length - 2, jpegCode_ == kJpegStartOfScan ? Step::JpegEntropy : Step::JpegMarker);
        break;
      }
      case Step::JpegEntropy: {
        const void* mark = std::memchr(bytes.data(), 0xFF, bytes.size());
        if (mark == nullptr) {
          bytes = {};
          break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(static_cast<const char*>(mark) - bytes.data()) + 1);
        step_ = Step::JpegEntropyMarker;
        break;
      }
      case Step::JpegEntropyMarker: {
        const auto code = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        // Any other code ends the scan. FF D9 finishes the picture, while FF C4 starts a table
        // segment that may precede a further scan; a repeated FF is fill and keeps this step.
        if (code == 0x00 || jpegRestartMarker(code)) {
          step_ = Step::JpegEntropy;  // a stuffed byte or a restart marker
        } else if (code != 0xFF) {
          jpegMarkerCode(code);
        }
        break;
      }
      case Step::GifScreen: {
        if (!collect(bytes, 7)) break;
        // Byte 4, after the two 16-bit dimensions, is the packed field of the global colour table.
        skipThen(colourTableBytes(byteAt(header_, 4)), Step::GifBlock);
        break;
      }
      case Step::GifBlock: {
        const auto introducer = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        // The image descriptor is entered from here without skipThen(), so its header has to be
        // emptied here.
        header_.clear();
        if (introducer == 0x21) {
          step_ = Step::GifExtensionLabel;
        } else if (introducer == 0x2C) {
          step_ = Step::GifImageDescriptor;
        } else if (introducer == 0x3B) {
          step_ = Step::Whole;
        } else {
          step_ = Step::Done;
        }
        break;
      }
      case Step::GifExtensionLabel:
        // The label's value makes no difference: the data after it is walked as sub-blocks
        // whatever the extension.
        bytes.remove_prefix(1);
        step_ = Step::GifSubBlock;
        break;
      case Step::GifImageDescriptor: {
        if (!collect(bytes, 9)) break;
        skipThen(colourTableBytes(byteAt(header_, 8)), Step::GifCodeSize);
        break;
      }
      case Step::GifCodeSize:
        bytes.remove_prefix(1);
        step_ = Step::GifSubBlock;
        break;
      case Step::GifSubBlock: {
        const auto size = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        // A zero size closes the chain. 03 a b c 00 skips three bytes, reads the 00 and returns to
        // GifBlock, so a 0x3B within the data is not taken for the trailer.
        skipThen(size, size == 0 ? Step::GifBlock : Step::GifSubBlock);
        break;
      }
      case Step::Whole:
      case Step::Done:
        break;
    }
  }
}

std::string PictureCheck::missingEnd() {
  // For downloads too short for add() to decide; this also walks the bytes held so far.
  if (format_ == Format::Undecided) decide();
  const bool whole = step_ == Step::Whole;
  switch (format_) {
    case Format::Png: return whole ? "" : "png without its IEND chunk";
    case Format::Jpeg: return whole ? "" : "jpeg without its end marker";
    case Format::Gif: return whole ? "" : "gif without its trailer";
    default: return "";
  }
}

}  // namespace imgfill
