// Names of package parts as ZIP entry names ("word/document.xml": no
// leading slash) and the relationship targets that lead to them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace imgfill::docx {

// "word/document.xml" -> "word/"; "document.xml" -> "".
std::string folderOf(std::string_view partName);

// The relationships part of a part: "word/document.xml" ->
// "word/_rels/document.xml.rels".
std::string relationshipsPartOf(std::string_view partName);

// The part a relationship target names, seen from `baseFolder` (a folder as
// folderOf gives it). A target starting with "/" starts at the package
// root. "." and ".." segments are resolved; nothing when ".." would climb
// above the root or the result is empty.
std::optional<std::string> resolveTarget(std::string_view baseFolder, std::string_view target);

// The relative target that leads from `baseFolder` to `partName`:
// ("word/", "word/media/a.png") -> "media/a.png";
// ("doc/", "word/media/a.png") -> "../word/media/a.png".
std::string relativeTarget(std::string_view baseFolder, std::string_view partName);

// Part names compare without regard to ASCII case: the key to compare by.
std::string partKey(std::string_view partName);

}  // namespace imgfill::docx
