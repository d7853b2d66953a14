/*
 * Fills tables of function pointers from shared libraries opened at run time. Each public accessor
 * keeps the outcome of its loader in a function-local static; the loader opens the library by file
 * name and has a Binder look up every slot. A table leaves its loader only when all of its symbols
 * were found, so callers need not test single pointers. The accessors then hand out a pointer into
 * that static, which stays valid until the program's statics are destroyed.
 */
#include "convert/libraries.h"

#include <cstring>
#include <string>

#include "convert/library_names.h"
#include "platform/shared_library.h"

namespace imgfill::convert {
namespace {

// A library opened by its file name, with that name for messages.
struct SharedLibrary {
  // The name is kept as a bare pointer, so it must outlive this object.
  static Result<SharedLibrary> open(const char* name) {
    IMGFILL_ASSIGN_OR_RETURN_CTX(void* handle, loadSharedLibrary(name), std::string("load ") + name);
    return SharedLibrary{name, handle};
  }
  const char* name;
  // Not closed by this struct: the function pointers bound from it stay in use long after the
  // loader has returned.
  void* handle;
};

// Binds one table entry to the library's exported function of that name.
class Binder {
 public:
  // Keeps a reference, so the library object must outlive the binder; in the loaders both are
  // locals of the same function.
  explicit Binder(const SharedLibrary& library) : library_(library) {}

  // The compiler cannot check that `symbol` names the function whose type `slot` has. A wrong
  // pairing still binds and goes wrong only when called, so change the string and the field in the
  // header together.
  template <class Function>
  Binder& bind(Function& slot, const char* symbol) {
    // After the first failure the rest of the chain does nothing, so the error names the first
    // missing symbol and is not overwritten by later ones.
    if (!status_) return *this;
    void* found = findLibraryFunction(library_.handle, symbol);
    if (found == nullptr) {
      status_ = fail(std::string(library_.name) + ": missing symbol " + symbol);
      return *this;
    }
    Result<void*> address = found;
    // Object and function pointers have one size on every system that has
    // shared libraries; the copy avoids a cast the language leaves open.
    static_assert(sizeof(slot) == sizeof(void*));
    void* raw = *address;
    std::memcpy(&slot, &raw, sizeof slot);
    return *this;
  }

  // To be checked after the last bind and before the table is used; until then slots may still be
  // null.
  Status status() const { return status_; }

 private:
  const SharedLibrary& library_;
  Status status_;
};

template <class Table>
Result<const Table*> tableOrError(const Result<Table>& loaded) {
  // On success the pointer refers to the table inside `loaded`, so the argument must be a
  // long-lived object such as the accessors' statics, not a temporary.
  IMGFILL_RETURN_IF_ERROR(loaded);
  return &*loaded;
}

Result<WebpLibrary> loadWebp() {
  // The frames of an animation are found by the demux library, which brings
  // the decoder library with it.
  IMGFILL_ASSIGN_OR_RETURN(auto decoder, SharedLibrary::open(kWebpLibraryName));
  IMGFILL_ASSIGN_OR_RETURN(auto demux, SharedLibrary::open(kWebpDemuxLibraryName));
  WebpLibrary t{};
  Binder d(decoder);
  // WebPGetFeatures and WebPDemux are inline wrappers in the WebP headers and not exported. The
  // Internal functions behind them are bound instead, and these take the header's ABI version as
  // an extra argument that callers must pass.
  d.bind(t.getFeatures, "WebPGetFeaturesInternal")
      .bind(t.decodeRgbaInto, "WebPDecodeRGBAInto")
      .bind(t.decodeRgbInto, "WebPDecodeRGBInto");
  IMGFILL_RETURN_IF_ERROR(d.status());
  // A second binder, because these symbols are looked up in the demux library's handle and errors
  // should carry that library's name.
  Binder a(demux);
  a.bind(t.demux, "WebPDemuxInternal")
      .bind(t.demuxGetI, "WebPDemuxGetI")
      .bind(t.demuxGetFrame, "WebPDemuxGetFrame")
      .bind(t.demuxReleaseIterator, "WebPDemuxReleaseIterator")
      .bind(t.demuxDelete, "WebPDemuxDelete");
  IMGFILL_RETURN_IF_ERROR(a.status());
  return t;
}

Result<TiffLibrary> loadTiff() {
  IMGFILL_ASSIGN_OR_RETURN(auto library, SharedLibrary::open(kTiffLibraryName));
  TiffLibrary t{};
  Binder b(library);
  b.bind(t.optionsAlloc, "TIFFOpenOptionsAlloc")
      .bind(t.optionsFree, "TIFFOpenOptionsFree")
      .bind(t.optionsSetMaxSingleMemAlloc, "TIFFOpenOptionsSetMaxSingleMemAlloc")
      .bind(t.optionsSetErrorHandler, "TIFFOpenOptionsSetErrorHandlerExtR")
      .bind(t.optionsSetWarningHandler, "TIFFOpenOptionsSetWarningHandlerExtR")
      .bind(t.clientOpen, "TIFFClientOpenExt")
      .bind(t.close, "TIFFClose")
      .bind(t.getField, "TIFFGetField")
      .bind(t.getFieldDefaulted, "TIFFGetFieldDefaulted")
      .bind(t.isTiled, "TIFFIsTiled")
      .bind(t.scanlineSize, "TIFFScanlineSize64")
      .bind(t.readScanline, "TIFFReadScanline")
      .bind(t.tileSize, "TIFFTileSize64")
      .bind(t.readTile, "TIFFReadTile")
      .bind(t.rgbaImageOk, "TIFFRGBAImageOK")
      .bind(t.readRgbaImageOriented, "TIFFReadRGBAImageOriented");
  IMGFILL_RETURN_IF_ERROR(b.status());
  return t;
}

Result<SpngLibrary> loadSpng() {
  IMGFILL_ASSIGN_OR_RETURN(auto library, SharedLibrary::open(kSpngLibraryName));
  SpngLibrary t{};
  Binder b(library);
  b.bind(t.ctxNew, "spng_ctx_new")
      .bind(t.ctxFree, "spng_ctx_free")
      .bind(t.setOption, "spng_set_option")
      .bind(t.setIhdr, "spng_set_ihdr")
      .bind(t.encodeImage, "spng_encode_image")
      .bind(t.getPngBuffer, "spng_get_png_buffer")
      .bind(t.strerror, "spng_strerror");
  IMGFILL_RETURN_IF_ERROR(b.status());
  return t;
}

Result<TurboJpegLibrary> loadTurboJpeg() {
  IMGFILL_ASSIGN_OR_RETURN(auto library, SharedLibrary::open(kTurboJpegLibraryName));
  TurboJpegLibrary t{};
  Binder b(library);
  b.bind(t.initTransform, "tjInitTransform")
      .bind(t.decompressHeader, "tjDecompressHeader3")
      .bind(t.transform, "tjTransform")
      .bind(t.destroy, "tjDestroy")
      .bind(t.free, "tjFree")
      .bind(t.errorString, "tjGetErrorStr2");
  IMGFILL_RETURN_IF_ERROR(b.status());
  return t;
}

}  // namespace

Result<const WebpLibrary*> webpLibrary() {
  // The language runs this initialiser once even when several threads arrive together; the others
  // wait for it. A failed load is stored the same way and not tried again.
  static const Result<WebpLibrary> loaded = loadWebp();
  return tableOrError(loaded);
}

Result<const TiffLibrary*> tiffLibrary() {
  static const Result<TiffLibrary> loaded = loadTiff();
  return tableOrError(loaded);
}

Result<const SpngLibrary*> spngLibrary() {
  static const Result<SpngLibrary> loaded = loadSpng();
  return tableOrError(loaded);
}

Result<const TurboJpegLibrary*> turboJpegLibrary() {
  static const Result<TurboJpegLibrary> loaded = loadTurboJpeg();
  return tableOrError(loaded);
}

}  // namespace imgfill::convert
