// An opened Office Open XML word-processing package: every entry held in
// memory, the main document part (and the parts that describe it) parsed,
// everything else kept as it was read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/error.h"

namespace imgfill::docx {

class Document {
 public:
  // Reads the file at `path` whole and opens it as a package. Nothing stays
  // open afterwards. Fails on any error of reading, unpacking or parsing;
  // "root officeDocument type not found" when the package names no main part.
  static Result<std::unique_ptr<Document>> open(const std::filesystem::path& path);

  // The same, from the bytes of a package.
  static Result<std::unique_ptr<Document>> openBytes(std::string bytes);

  virtual ~Document() = default;

  // Writes the package to `path`. The file appears only when it is complete:
  // on failure nothing at `path` has changed. The folder must exist.
  virtual Status save(const std::filesystem::path& path) = 0;

  // The w:body element of the main part, or a null node when there is none.
  virtual pugi::xml_node body() = 0;

  // The add-picture operation: stores the image file as a new media part
  // with its relationship and content types, and appends to `paragraph` one
  // new run (w:r) holding an inline picture of widthInches x heightInches.
  // On failure nothing has been appended, and at most a media number has
  // been used up ("unsupported file extension").
  virtual Status addPicture(pugi::xml_node paragraph, const std::filesystem::path& imagePath,
                            double widthInches, double heightInches) = 0;
};

// Opens the package at `path` as a check that it is whole: every entry must
// inflate with the right CRC, and the package must open as a document.
Status verifyDocument(const std::filesystem::path& path);

}  // namespace imgfill::docx
