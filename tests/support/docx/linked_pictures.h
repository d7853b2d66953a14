// Pieces of documents that link to their pictures instead of holding them.
#pragma once

#include <string>

namespace imgfill::docxtest {

// The namespace declarations of a root element under which DrawingML and
// VML pictures can be written with their usual prefixes.
inline const std::string kLinkedPictureRoot =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\"";

// The attribute that makes a relationship point outside the package.
inline const std::string kExternal = "TargetMode=\"External\"";

}  // namespace imgfill::docxtest
