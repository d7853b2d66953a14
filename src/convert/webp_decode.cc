#include "convert/webp_decode.h"

#include <cstring>
#include <memory>
#include <string>

#include "convert/libraries.h"

namespace imgfill::convert {
namespace {

Result<Pixels> decodeFirstFrame(const WebpLibrary& webp, std::string_view data) {
  WebPAnimDecoderOptions options;
  if (!webp.animOptionsInit(&options, WEBP_DEMUX_ABI_VERSION)) {
    return fail("animation decoder version mismatch");
  }
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  WebPData input{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
  const auto release = [&webp](WebPAnimDecoder* d) { webp.animDelete(d); };
  std::unique_ptr<WebPAnimDecoder, decltype(release)> decoder(
      webp.animNew(&input, &options, WEBP_DEMUX_ABI_VERSION), release);
  if (!decoder) return fail("invalid animation");
  WebPAnimInfo info;
  if (!webp.animGetInfo(decoder.get(), &info)) return fail("invalid animation");
  IMGFILL_RETURN_IF_ERROR(checkDeclaredSize(info.canvas_width, info.canvas_height));
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (info.frame_count == 0 || !webp.animGetNext(decoder.get(), &canvas, &timestamp)) {
    return fail("cannot decode the first frame");
  }
  Result<Pixels> pixels = allocatePixels(info.canvas_width, info.canvas_height, 4);
  if (!pixels) return pixels;
  std::memcpy(pixels->samples.data(), canvas, pixels->samples.size());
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
