// Pictures for the package tests: bytes as the package stores them, and a
// picture added from a file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "base/error.h"
#include "package/document.h"
#include "zip/crc32.h"
#include "zip/file_io.h"

namespace imgfill::docxtest {

// `bytes` and their CRC-32, ready to be added.
inline std::shared_ptr<const docx::MediaBytes> mediaOf(std::string_view bytes) {
  auto media = std::make_shared<docx::MediaBytes>();
  media->bytes = zip::FileBytes::copyOf(bytes);
  media->crc = zip::crc32(bytes);
  return media;
}

// Document::addPicture with the bytes of `file`, read now, named by the
// file's extension. Fails with the reason of the read.
inline Result<pugi::xml_node> addPictureFile(docx::Document& document, docx::PicturePlace place,
                                             const std::filesystem::path& file, double widthInches,
                                             double heightInches) {
  IMGFILL_ASSIGN_OR_RETURN(const zip::FileBytes bytes, zip::readWholeFile(file));
  return document.addPicture(place, mediaOf(bytes.view()), file.extension().string(), widthInches, heightInches);
}

}  // namespace imgfill::docxtest
