// Whether a download is a whole picture. A body that ends when the server
// closes the connection (HTTP/1.0, no Content-Length) looks the same cut
// short as complete; only its content tells: PNG, JPEG and GIF pictures end
// in a mark of their own (the IEND chunk, the end-of-image marker, the
// trailer), found here by following their structure, so that a mark inside
// an embedded thumbnail or a chunk's data does not count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace imgfill {

// Follows the bytes of one download as they arrive. Not thread-safe;
// belongs to one download.
class PictureCheck {
 public:
  // The next bytes of the download.
  void add(std::string_view bytes);

  // After the last bytes: empty when the download is a PNG, JPEG or GIF
  // that reaches its end mark, a BMP, TIFF or WebP picture (which have no
  // such mark), or no picture of a known type at all (which the placing
  // reports); otherwise what is missing, as "png without its IEND chunk",
  // "jpeg without its end marker", "gif without its trailer".
  std::string missingEnd();

 private:
  enum class Format { Undecided, Png, Jpeg, Gif, Unchecked };
  enum class Step {
    // PNG
    PngChunkHeader,
    // JPEG
    JpegMarker,
    JpegMarkerCode,
    JpegLength,
    JpegEntropy,
    JpegEntropyMarker,
    // GIF
    GifScreen,
    GifBlock,
    GifExtensionLabel,
    GifImageDescriptor,
    GifCodeSize,
    GifSubBlock,
    // Every format
    Skip,
    Whole,  // the end mark is read: whatever follows does not matter
    Done,   // nothing more to learn: not checked, or not a structure we know
  };

  void decide();
  void follow(std::string_view bytes);
  // Collects `n` bytes of a header into header_; true once they are there.
  bool collect(std::string_view& bytes, std::size_t n);
  void skipThen(std::uint64_t n, Step next);
  void jpegMarkerCode(unsigned char code);

  Format format_ = Format::Undecided;
  std::string head_;  // the first bytes, until the format is decided
  Step step_ = Step::Done;
  Step afterSkip_ = Step::Done;
  std::uint64_t skip_ = 0;
  std::string header_;
  unsigned char jpegCode_ = 0;
};

}  // namespace imgfill
