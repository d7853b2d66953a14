#include "convert/webp_decode.h"

#include <cstring>
#include <memory>
#include <string>

#include "convert/libraries.h"

namespace imgfill::convert {
namespace {

// The first frame as an animation shows it: on a canvas of transparent
// black, the frame's pixels at its place, overwriting (the first frame has
// nothing to blend with, and the background colour is only a hint). The
// frame is decoded straight into the one canvas: the library's animation
// decoder would hold two canvases of its own besides ours, which for a
// canvas declared huge around a tiny frame is gigabytes from a few bytes.
Result<Pixels> decodeFirstFrame(const WebpLibrary& webp, std::string_view data) {
  WebPData input{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
  const auto release = [&webp](WebPDemuxer* d) { webp.demuxDelete(d); };
  std::unique_ptr<WebPDemuxer, decltype(release)> demuxer(
      webp.demux(&input, 0, nullptr, WEBP_DEMUX_ABI_VERSION), release);
  if (!demuxer) return fail("invalid animation");
  const std::uint32_t width = webp.demuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t height = webp.demuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT);
  IMGFILL_RETURN_IF_ERROR(checkDeclaredSize(width, height));

  WebPIterator frame;
  if (!webp.demuxGetFrame(demuxer.get(), 1, &frame)) return fail("cannot decode the first frame");
  const auto x = static_cast<std::uint32_t>(frame.x_offset);
  const auto y = static_cast<std::uint32_t>(frame.y_offset);
  const auto frameWidth = static_cast<std::uint32_t>(frame.width);
  const auto frameHeight = static_cast<std::uint32_t>(frame.height);
  const WebPData fragment = frame.fragment;
  webp.demuxReleaseIterator(&frame);
  if (frameWidth == 0 || frameHeight == 0 || x > width || frameWidth > width - x || y > height ||
      frameHeight > height - y) {
    return fail("cannot decode the first frame");
  }

  Result<Pixels> pixels = allocatePixels(width, height, 4);
  if (!pixels) return pixels;
  std::memset(pixels->samples.data(), 0, pixels->samples.size());
  const std::size_t stride = pixels->rowBytes();
  const std::size_t offset = std::size_t{y} * stride + std::size_t{x} * 4;
  const std::uint8_t* decoded =
      webp.decodeRgbaInto(fragment.bytes, fragment.size, pixels->samples.data() + offset,
                          pixels->samples.size() - offset, static_cast<int>(stride));
  if (decoded == nullptr) return fail("cannot decode the first frame");
  return pixels;
}

}  // namespace

Result<Pixels> decodeWebp(std::string_view data) {
  IMGFILL_ASSIGN_OR_RETURN(auto loaded, webpLibrary());
  const WebpLibrary& webp = *loaded;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());

  WebPBitstreamFeatures features;
  const VP8StatusCode status = webp.getFeatures(bytes, data.size(), &features, WEBP_DECODER_ABI_VERSION);
  if (status != VP8_STATUS_OK) return fail("webp: invalid header (status " + std::to_string(status) + ")");
  IMGFILL_RETURN_IF_ERROR_CTX(
      checkDeclaredSize(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)),
      "webp");
  if (features.has_animation) {
    IMGFILL_ASSIGN_OR_RETURN_CTX(Pixels frame, decodeFirstFrame(webp, data), "webp");
    return frame;
  }

  const std::uint8_t channels = features.has_alpha ? 4 : 3;
  Result<Pixels> pixels = allocatePixels(static_cast<std::uint32_t>(features.width),
                                         static_cast<std::uint32_t>(features.height), channels);
  IMGFILL_RETURN_IF_ERROR_CTX(pixels, "webp");
  const int stride = static_cast<int>(pixels->rowBytes());
  const std::uint8_t* decoded =
      features.has_alpha
          ? webp.decodeRgbaInto(bytes, data.size(), pixels->samples.data(), pixels->samples.size(), stride)
          : webp.decodeRgbInto(bytes, data.size(), pixels->samples.data(), pixels->samples.size(), stride);
  if (decoded == nullptr) return fail("webp: cannot decode the picture data");
  return pixels;
}

}  // namespace imgfill::convert
