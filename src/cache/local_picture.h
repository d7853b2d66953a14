// Pictures read from the pictures folder (-pictures DIR): what a download
// is checked for, without the image cache (the file is there already).
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "cache/sample_writer.h"

namespace imgfill {

struct LocalPicture {
  // How messages name the file: the folder joined with the name as the
  // link wrote it (a leading "./" left out), or the absolute name.
  std::string path;
  std::string extension;  // one of pictureTypes (".png"): the name's, else what the content shows
  std::string bytes;
};

// How messages name the file `name` (a result of localPictureName) of
// `folder`: joined with the folder, a leading "./" (and the separators after
// it) left out where a name remains, the rest as written; an absolute name
// as it is. Only the text shown: the file opened is `name` in `folder`.
std::string localPicturePath(const std::string& folder, const std::string& name);

// Reads the picture `name` (a result of localPictureName) of `folder`, as
// ConfinedFile::open confines it: nothing outside the folder, and nothing
// but a regular file, is opened. The checks of a download follow: at most
// `maxBytes` ("image larger than 100 MiB", found from the file's size
// before anything is read), a PNG, JPEG or GIF that reaches its end mark
// ("image cut short: ..."), and a type from the name's extension or else
// the content ("unsupported image type"). Every failure reads "read picture
// <path>: <reason>", with the path of localPicturePath. Thread-safe.
Result<LocalPicture> readLocalPicture(const std::string& folder, const std::string& name,
                                      std::uint64_t maxBytes = kMaxImageBytes);

}  // namespace imgfill
