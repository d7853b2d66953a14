// The picture libraries, opened on first use: a run that converts nothing
// never maps them. Each table holds exactly the functions this module calls,
// typed from the library's own header.
#pragma once

#include <cstdio>

#include <spng.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "base/error.h"

namespace imgfill::convert {

struct WebpLibrary {
  decltype(&WebPGetFeaturesInternal) getFeatures;
  decltype(&WebPDecodeRGBAInto) decodeRgbaInto;
  decltype(&WebPDecodeRGBInto) decodeRgbInto;
  decltype(&WebPDemuxInternal) demux;
  decltype(&WebPDemuxGetI) demuxGetI;
  decltype(&WebPDemuxGetFrame) demuxGetFrame;
  decltype(&WebPDemuxReleaseIterator) demuxReleaseIterator;
  decltype(&WebPDemuxDelete) demuxDelete;
};

struct TiffLibrary {
  decltype(&TIFFOpenOptionsAlloc) optionsAlloc;
  decltype(&TIFFOpenOptionsFree) optionsFree;
  decltype(&TIFFOpenOptionsSetMaxSingleMemAlloc) optionsSetMaxSingleMemAlloc;
  decltype(&TIFFOpenOptionsSetErrorHandlerExtR) optionsSetErrorHandler;
  decltype(&TIFFOpenOptionsSetWarningHandlerExtR) optionsSetWarningHandler;
  decltype(&TIFFClientOpenExt) clientOpen;
  decltype(&TIFFClose) close;
  decltype(&TIFFGetField) getField;
  decltype(&TIFFGetFieldDefaulted) getFieldDefaulted;
  decltype(&TIFFIsTiled) isTiled;
  decltype(&TIFFScanlineSize64) scanlineSize;
  decltype(&TIFFReadScanline) readScanline;
  decltype(&TIFFTileSize64) tileSize;
  decltype(&TIFFReadTile) readTile;
  decltype(&TIFFRGBAImageOK) rgbaImageOk;
  decltype(&TIFFReadRGBAImageOriented) readRgbaImageOriented;
};

struct SpngLibrary {
  decltype(&spng_ctx_new) ctxNew;
  decltype(&spng_ctx_free) ctxFree;
  decltype(&spng_set_option) setOption;
  decltype(&spng_set_ihdr) setIhdr;
  decltype(&spng_encode_image) encodeImage;
  decltype(&spng_get_png_buffer) getPngBuffer;
  decltype(&spng_strerror) strerror;
};

struct TurboJpegLibrary {
  decltype(&tjInitTransform) initTransform;
  decltype(&tjDecompressHeader3) decompressHeader;
  decltype(&tjTransform) transform;
  decltype(&tjDestroy) destroy;
  decltype(&tjFree) free;
  decltype(&tjGetErrorStr2) errorString;
};

// Each opens its library (and binds every function) the first time it is
// called, and answers from then on with the same table or the same error
// ("load <file>: <reason>" or "<file>: missing symbol <name>"). Thread-safe.
Result<const WebpLibrary*> webpLibrary();
Result<const TiffLibrary*> tiffLibrary();
Result<const SpngLibrary*> spngLibrary();
Result<const TurboJpegLibrary*> turboJpegLibrary();

}  // namespace imgfill::convert
