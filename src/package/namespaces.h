// Namespace names and relationship types of the package format, written
// exactly as the standards give them.
#pragma once

namespace imgfill::docx {

// Namespace names are identifiers compared character by character, so a changed letter case or an
// added slash names a different namespace. These constants are pointers: compare their text, since
// == between two of them compares addresses.
inline constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// The namespace of relationship attributes inside a part, bound to "r" below. The elements of a
// relationships part belong to kPackageRelationshipsNs instead.
inline constexpr const char* kRelationshipsNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kWordDrawingNs =
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr const char* kDrawingMainNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char* kDrawingPictureNs =
    "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr const char* kVmlNs = "urn:schemas-microsoft-com:vml";
inline constexpr const char* kVmlOfficeNs = "urn:schemas-microsoft-com:office:office";
inline constexpr const char* kMarkupCompatibilityNs =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// From here on come mostly values for the Type of a relationship. openPackage looks this one up in
// the package relationships to find the main part, and fails when there is none.
inline constexpr const char* kOfficeDocumentType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
// Looked up among the main part's relationships, so its target is resolved from that part's
// folder; a document without one still opens.
inline constexpr const char* kStylesType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr const char* kHeaderType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
inline constexpr const char* kFooterType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer";
inline constexpr const char* kFootnotesType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes";
inline constexpr const char* kEndnotesType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/endnotes";
// emptyRelationships puts this on the root element as the default namespace, without a prefix.
inline constexpr const char* kPackageRelationshipsNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kRelationshipsContentType =
    "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr const char* kImageType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// Spelt as entry names, without a leading slash, because openPackage looks them up in its entry
// map, where case counts.
inline constexpr const char* kContentTypesPart = "[Content_Types].xml";
inline constexpr const char* kPackageRelationshipsPart = "_rels/.rels";

// The declarations every saved main document part carries on its root, and
// the prefixes it names as ignorable.
struct NamespaceDeclaration {
  // The bare prefix, without "xmlns:" or a colon.
  const char* prefix;
  const char* name;
};
inline constexpr NamespaceDeclaration kRootDeclarations[] = {
    {"w", kWordNs},
    {"r", kRelationshipsNs},
    {"wp", kWordDrawingNs},
    {"o", kVmlOfficeNs},
    {"v", kVmlNs},
    {"w10", "urn:schemas-microsoft-com:office:word"},
    {"wps", "http://schemas.microsoft.com/office/word/2010/wordprocessingShape"},
    {"wpg", "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup"},
    {"mc", kMarkupCompatibilityNs},
    {"wp14", "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing"},
    {"w14", "http://schemas.microsoft.com/office/word/2010/wordml"},
    {"w15", "http://schemas.microsoft.com/office/word/2012/wordml"},
};
// A prefix named as ignorable must be declared where it is used, so every name here also needs its
// entry in kRootDeclarations.
inline constexpr const char* kRootIgnorable[] = {"w14", "wp14", "w15"};

}  // namespace imgfill::docx
