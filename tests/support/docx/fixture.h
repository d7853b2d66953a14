// Test documents: one builder that every test uses to make .docx packages,
// and small readers that look into a saved package for assertions.
//
// A builder starts as the smallest package that opens as a word-processing
// document (content types, package relationships, word/document.xml with
// its relationships, word/styles.xml); tests then set the body, add parts,
// media and relationships, or break it on purpose (remove or replace parts,
// store entries uncompressed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "support/files/temp_dir.h"

namespace imgfill::docxtest {

// Namespace names and relationship types that fixtures and tests spell out.
inline constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kOfficeDocumentType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr const char* kStylesType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr const char* kImageType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr const char* kHeaderType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
inline constexpr const char* kFooterType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer";
inline constexpr const char* kSettingsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
inline constexpr const char* kDocumentContentType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

// The standard XML declaration every fixture part starts with.
inline constexpr const char* kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// Text as XML character data / attribute value (& < > " escaped).
std::string escapeXml(std::string_view text);

// <w:r><w:t>text</w:t></w:r>; xml:space="preserve" when the text begins or
// ends with a space or tab. `runProperties` is the inner XML of w:rPr.
std::string run(std::string_view text, std::string_view runProperties = "");

// <w:p>inner</w:p>, inner being runs or any paragraph content.
std::string paragraph(std::string_view inner);

// A paragraph of one plain run.
std::string textParagraph(std::string_view text);

// One ZIP entry as the builder writes it.
struct FixtureEntry {
  std::string bytes;
  bool deflate = true;  // false: stored
};

class DocxBuilder {
 public:
  DocxBuilder();

  // The inner XML of w:body (paragraphs, tables, w:sectPr).
  DocxBuilder& body(std::string bodyXml);

  // The attributes of the root w:document element (namespace declarations
  // and mc:Ignorable); the default declares w, r, wp, a, pic.
  DocxBuilder& rootAttributes(std::string attributes);

  // Text put between the XML declaration and the root element of
  // word/document.xml (comments, a doctype, processing instructions).
  DocxBuilder& documentProlog(std::string prolog);

  // A relationship of the main part (word/_rels/document.xml.rels), after
  // those already there. Extra attributes (TargetMode="External") verbatim.
  DocxBuilder& relationship(std::string id, std::string type, std::string target,
                            std::string extraAttributes = "");

  // The id the next relationship() of a media/header/footer helper gets.
  std::string nextRelationshipId() const;

  DocxBuilder& defaultContentType(std::string extension, std::string contentType);
  DocxBuilder& overrideContentType(std::string partName, std::string contentType);

  // word/media/<fileName> with an image relationship (next free rIdN) and,
  // when missing, a Default content type for its extension.
  DocxBuilder& media(std::string fileName, std::string bytes);

  // word/<fileName> as a header or footer part with its relationship and
  // Override; `innerXml` goes inside w:hdr / w:ftr.
  DocxBuilder& header(std::string fileName, std::string innerXml);
  DocxBuilder& footer(std::string fileName, std::string innerXml);

  // Adds or replaces a raw entry. The generated parts ([Content_Types].xml,
  // _rels/.rels, word/document.xml, word/_rels/document.xml.rels) may be
  // replaced this way too; the replacement is written verbatim.
  DocxBuilder& part(std::string name, std::string bytes);

  // Leaves the entry out of the package (generated parts included).
  DocxBuilder& without(std::string name);

  // Writes the entry uncompressed (stored) instead of deflated.
  DocxBuilder& stored(std::string name);

  // The package as bytes / as a file (folders must exist).
  std::string bytes() const;
  void writeTo(const std::filesystem::path& path) const;

  // The final entries, generated ones included, by name.
  std::map<std::string, FixtureEntry> entries() const;

  // The generated word/document.xml (or its replacement).
  std::string documentXml() const;

 private:
  struct Relationship {
    std::string id, type, target, extra;
  };
  std::string body_;
  std::string rootAttributes_;
  std::string prolog_;
  std::vector<Relationship> relationships_;
  std::vector<std::pair<std::string, std::string>> defaults_;
  std::vector<std::pair<std::string, std::string>> overrides_;
  std::map<std::string, std::string> parts_;
  std::vector<std::string> removed_;
  std::vector<std::string> storedNames_;
};

// A document shaped like what current word processors write: ~30 namespace
// declarations and an mc:Ignorable list on the root, w14:paraId/textId and
// rsid attributes, mc:AlternateContent with a text box that holds a drawing
// (wp:docPr id 1 in the body, id 2 in the header), bookmarks, simple and
// complex fields, an external hyperlink, a table, comments, a processing
// instruction, white-space-only text, headers, footers, numbering, comments,
// settings, fonts, theme and document properties parts, and one PNG image
// (word/media/image1.png, rId of kind image).
DocxBuilder realisticDocument();

// A valid PNG of width x height pixels (solid colour), decodable by real
// readers.
std::string pngBytes(std::uint32_t width, std::uint32_t height, std::uint32_t rgb = 0x3366cc);

// ---- readers for assertions -------------------------------------------------

// Entry names of the ZIP file, in the order of its central directory.
std::vector<std::string> entryNames(const std::filesystem::path& zipPath);

// The decompressed bytes of one entry; fails the current test (and returns
// an empty text) if the entry is missing.
std::string readEntry(const std::filesystem::path& zipPath, const std::string& name);

// True when the ZIP file holds an entry of that name.
bool hasEntry(const std::filesystem::path& zipPath, const std::string& name);

// The compression method of one entry (0 stored, 8 deflate), -1 if missing.
int compressionMethod(const std::filesystem::path& zipPath, const std::string& name);

// One entry parsed with pugixml, keeping white-space-only text, comments
// and processing instructions. Fails the current test on a parse error.
std::unique_ptr<pugi::xml_document> parseEntry(const std::filesystem::path& zipPath,
                                               const std::string& name);

// The names of the media parts that the pictures (a:blip r:embed) of the
// main part show, in document order ("word/media/image1.png", ...).
std::vector<std::string> bodyPictureParts(const std::filesystem::path& zipPath);

// Whole file contents / writes a whole file.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// A fresh empty folder, removed with everything in it afterwards.
using TempDir = testfiles::TempDir;

}  // namespace imgfill::docxtest
