#include "cache/local_picture.h"

#include <algorithm>
#include <string_view>

#include "cache/image_type.h"
#include "cache/picture_check.h"
#include "platform/confined_file.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"

namespace imgfill {
namespace {

Result<LocalPicture> readPicture(const std::string& folder, const std::string& name, std::uint64_t maxBytes) {
  ConfinedFile file;
  IMGFILL_RETURN_IF_ERROR(file.open(pathFromUtf8(folder), name));
  if (file.size() > maxBytes) return fail(imageTooLarge(maxBytes));
  LocalPicture picture;
  // One byte more than the file had: a file that grew since shows it.
  picture.bytes.resize(static_cast<std::size_t>(file.size()) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == picture.bytes.size()) {
      if (picture.bytes.size() > maxBytes) return fail(imageTooLarge(maxBytes));
      picture.bytes.resize(std::min<std::uint64_t>(2 * picture.bytes.size(), maxBytes + 1));
    }
    IMGFILL_ASSIGN_OR_RETURN(const std::size_t n, file.read(picture.bytes.data() + got, picture.bytes.size() - got));
    if (n == 0) break;
    got += n;
  }
  picture.bytes.resize(got);
  if (got > maxBytes) return fail(imageTooLarge(maxBytes));

  PictureCheck check;
  check.add(picture.bytes);
  if (std::string missing = check.missingEnd(); !missing.empty()) return fail("image cut short: " + missing);
  picture.extension = sanitizeExt(paths::pathExtension(name));
  if (picture.extension.empty()) picture.extension = detectImageExt(picture.bytes);
  if (picture.extension.empty()) return fail("unsupported image type");
  return picture;
}

}  // namespace

std::string localPicturePath(const std::string& folder, const std::string& name) {
  if (paths::isAbsolutePath(name) || folder.empty()) return name;
  // The name stays as written, ".." and all: the message shows what the
  // link asked for. Only a leading "./" (which adds nothing to the folder,
  // whatever links there are) is left out, where a name remains.
  std::string_view shown = name;
  while (shown.starts_with("./")) {
    shown.remove_prefix(2);
    while (shown.starts_with('/')) shown.remove_prefix(1);
  }
  if (shown.empty()) shown = name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + std::string(shown) : folder + "/" + std::string(shown);
}

Result<LocalPicture> readLocalPicture(const std::string& folder, const std::string& name, std::uint64_t maxBytes) {
  const std::string path = localPicturePath(folder, name);
  Result<LocalPicture> picture = readPicture(folder, name, maxBytes);
  IMGFILL_RETURN_IF_ERROR_CTX(picture, "read picture " + path);
  picture->path = path;
  return picture;
}

}  // namespace imgfill
