/*
 * Turns a picture source into the stored bytes, checksum, extension and header that later steps
 * share. The path is fixed: get the bytes, optionally replace them with a converted picture, then
 * read the header and the CRC from whatever bytes are left, so that size, sum and media part
 * describe the same data. Sources are consumed on the way, and an error at any step ends the
 * making with no partial picture.
 */
#include "placeholders/obtained_picture.h"

#include <streambuf>
#include <string_view>
#include <utility>

#include "base/picture_format.h"
#include "convert/convert_picture.h"
#include "package/memory_guard.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"
#include "zip/crc32.h"
#include "zip/file_io.h"

namespace imgfill {
namespace {

// Reads bytes in memory as a stream, without copying them.
class ViewStreamBuffer : public std::streambuf {
 public:
  // The get area spans the whole view and nothing refills it, so reading past the last byte gives
  // end of file. Seeking is not supported either: a reader can only go forward. The viewed bytes
  // must outlive the buffer.
  explicit ViewStreamBuffer(std::string_view bytes) {
    char* begin = const_cast<char*>(bytes.data());  // only ever read
    setg(begin, begin, begin + bytes.size());
  }
};

Result<imageMeta> headerOf(std::string_view bytes) {
  ViewStreamBuffer buffer(bytes);
  std::istream header(&buffer);
  return readImageMeta(header, HeaderFields::sizeAndResolution);
}

Result<Picture> make(PictureSource& source, const PictureOptions& options) {
  // Built before the name is moved into the picture, because the header step below still needs it
  // for its error.
  const std::string context = "load image metadata " + source.name;
  zip::FileBytes stored;
  if (source.bytes) {
    stored = zip::FileBytes::copyOf(*source.bytes);
    // Frees the source's string once it is copied, so that two copies are not held during
    // conversion.
    source.bytes.reset();
  } else {
    Result<zip::FileBytes> read =
        zip::readWholeFile(source.readFrom.empty() ? pathFromUtf8(source.name) : source.readFrom);
    if (!read) return fail(wrapError(context, wrapError("open " + source.name, read.error())));
    stored = std::move(*read);
  }
  Picture picture;
  picture.name = std::move(source.name);
  picture.extension = std::move(source.extension);
  if (options.convert) {
    // A view into `stored`: it must not be used after `stored` is replaced below.
    const std::string_view data = stored.view();
    if (sniffPicture(data) == PictureFormat::Other) {
      return fail(context + ": image: unknown format (" + describeOtherFormat(data) + ")");
    }
    Result<std::optional<convert::ConvertedPicture>> converted = convert::convertPicture(data);
    IMGFILL_RETURN_IF_ERROR_CTX(converted, "convert image " + picture.name);
    // An empty optional is no failure: the picture needs no converting, and its bytes and
    // extension stay as obtained.
    if (*converted) {
      // The new picture stands in for the obtained one, whose bytes go.
      stored = zip::FileBytes::copyOf((*converted)->bytes);
      picture.extension = std::move((*converted)->extension);
    }
  }
  // The header of what is stored: a converted picture's own size, and the
  // resolution a turned JPEG keeps.
  IMGFILL_ASSIGN_OR_RETURN_CTX(picture.meta, headerOf(stored.view()), context);
  auto media = std::make_shared<docx::MediaBytes>();
  // Summed before the bytes are moved out of `stored`.
  media->crc = zip::crc32(stored.view());
  media->bytes = std::move(stored);
  picture.media = std::move(media);
  return picture;
}

}  // namespace

PictureSource PictureSource::file(std::string path, std::filesystem::path readable) {
  PictureSource source;
  source.readFrom = std::move(readable);
  // Taken before `path` is moved into the name.
  source.extension = std::string(paths::pathExtension(path));
  source.name = std::move(path);
  return source;
}

PictureSource PictureSource::inMemory(std::string name, std::string extension, std::string bytes) {
  PictureSource source;
  source.name = std::move(name);
  source.extension = std::move(extension);
  source.bytes = std::move(bytes);
  return source;
}

Result<Picture> makePicture(PictureSource source, const PictureOptions& options) {
  return docx::withinMemory([&] { return make(source, options); });
}

const LinkPicture* linkPicture(const LinkPictures& pictures, std::size_t link) {
  // With two entries, links 0 and 1 are looked up and link 2 gives null. An entry with neither an
  // error nor a picture counts as missing too.
  if (link >= pictures.size()) return nullptr;
  const LinkPicture& entry = pictures[link];
  if (!entry.notObtained && entry.picture == nullptr) return nullptr;
  return &entry;
}

}  // namespace imgfill
