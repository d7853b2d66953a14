// The picture step: one value per distinct picture of a document, made once
// right after the picture is obtained, whatever its source. Everything after
// it (sizing, placing, the package's media part) takes the value; nothing
// opens the file or reads its header again.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "package/document.h"
#include "placeholders/image_meta.h"

namespace imgfill {

// Where a picture's bytes come from: a file (a download in the cache), or
// bytes already in memory (a file of the pictures folder, read with its
// checks). `name` is how messages name the picture (the file's path,
// UTF-8); `extension`, with its dot, names its media part and so its
// content type (".png": the file name's, or what the source decided).
struct PictureSource {
  std::string name;
  std::string extension;
  std::optional<std::string> bytes;  // unset: the file at `name` is read
  // When not empty (and no bytes are set), the file read instead of the one
  // at `name`: one that is still on its way to that name.
  std::filesystem::path readFrom;

  // The file at `path` (UTF-8), named by its path, its extension from its
  // name; read from `readable` when that is not empty.
  static PictureSource file(std::string path, std::filesystem::path readable = {});
  // Bytes in memory, named `name` in messages, stored as `extension`.
  static PictureSource inMemory(std::string name, std::string extension, std::string bytes);
};

// How pictures are made for one run.
struct PictureOptions {
  // -convert: pictures a document cannot show as they are (WebP, BMP,
  // TIFF) become PNG, JPEGs with an EXIF orientation are turned upright.
  bool convert = false;
};

// One picture, ready to be placed any number of times: the bytes the
// package stores (the converted picture where -convert made one, else the
// bytes as obtained), summed once, with the extension of their media part,
// and the header of those bytes (pixel size and declared resolution).
struct Picture {
  std::shared_ptr<const docx::MediaBytes> media;
  std::string extension;
  imageMeta meta;
  std::string name;  // as the source named it, for messages
};

// Makes the value of one picture: reads its bytes once (for a file), with
// `options.convert` converts it once, reads the header of what is to be
// stored and sums it. Fails with "load image metadata <name>: <cause>" when
// the bytes cannot be read ("open <name>: <reason>") or hold no readable
// header ("image: unknown format", with -convert followed by what the bytes
// look like), and with "convert image <name>: <cause>" when the conversion
// fails; "out of memory" when the bytes do not fit. Thread-safe.
Result<Picture> makePicture(PictureSource source, const PictureOptions& options);

// What the placeholders of one link of a document get: why its picture was
// not obtained (reported once, as a failed download), or the outcome of the
// picture step for it, shared by every link whose picture is the same.
struct LinkPicture {
  std::optional<Error> notObtained;
  std::shared_ptr<const Result<Picture>> picture;  // null when not obtained
};

// By the index of the link in the scan's `urls` (placeholderMatch::link).
using LinkPictures = std::vector<LinkPicture>;

// The entry of link `link`, or null when `pictures` has none for it (a
// scan and pictures that do not belong together).
const LinkPicture* linkPicture(const LinkPictures& pictures, std::size_t link);

}  // namespace imgfill
