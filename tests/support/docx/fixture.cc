/*
 * Assembles small .docx packages in memory and reads files back for checks. The builder's setters
 * only record text, relationships, content types and raw parts; entries() turns that state into a
 * map from entry name to bytes, bytes() packs the map into a ZIP archive with libzip, and
 * writeTo() puts the archive on disk. Replacements, removals and the stored flag are applied when
 * entries() runs. Failures in packing and in file access are thrown as std::runtime_error.
 */
#include "support/docx/fixture.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>
#include <utility>

#include <zip.h>

namespace imgfill::docxtest {

namespace {

// Headers and footers take these declarations directly, so a call to rootAttributes() changes the
// main part's root and leaves theirs as they are.
const char* const kDefaultRootAttributes =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

const char* const kMinimalStyles =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
    "<w:name w:val=\"Normal\"/></w:style></w:styles>";

// The match is exact and lower-case; any other extension, the empty one included, gets the generic
// binary type.
std::string contentTypeFor(const std::string& extension) {
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "bmp") return "image/bmp";
  if (extension == "tif" || extension == "tiff") return "image/tiff";
  return "application/octet-stream";
}

// Takes what follows the last dot: "image1.png" gives "png", "a.b.gif" gives "gif", and a name
// without a dot gives an empty text.
std::string extensionOf(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Without the empty check, front() and back() would have no character to read. Blanks inside do
// not count: "a b" is false, "a " is true.
bool startsOrEndsWithBlank(std::string_view text) {
  if (text.empty()) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return blank(text.front()) || blank(text.back());
}

}  // namespace

// One pass over the input, so the ampersand of an entity just written is not escaped again: "a<b &
// c" becomes "a&lt;b &amp; c". Other bytes, UTF-8 sequences included, pass through unchanged.
std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The text is escaped here, but the run properties go in as they are and must already be
// well-formed XML.
std::string run(std::string_view text, std::string_view runProperties) {
  std::string out = "<w:r>";
  if (!runProperties.empty()) {
    out += "<w:rPr>";
    out += runProperties;
    out += "</w:rPr>";
  }
  // XML readers of Word documents may drop blanks at the edges of w:t unless the element asks to
  // keep them.
  out += startsOrEndsWithBlank(text) ? "<w:t xml:space=\"preserve\">" : "<w:t>";
  out += escapeXml(text);
  out += "</w:t></w:r>";
  return out;
}

std::string paragraph(std::string_view inner) {
  std::string out = "<w:p>";
  out += inner;
  out += "</w:p>";
  return out;
}

std::string textParagraph(std::string_view text) { return paragraph(run(text)); }

// The styles part is set up like one added by a test: relationship, Override and bytes. It takes
// rId1, so the first id the helpers hand out is rId2. Leaving the part out with without() keeps
// its relationship and Override in the package.
DocxBuilder::DocxBuilder() : rootAttributes_(kDefaultRootAttributes) {
  relationships_.push_back({"rId1", kStylesType, "styles.xml", ""});
  defaults_.emplace_back("rels", "application/vnd.openxmlformats-package.relationships+xml");
  defaults_.emplace_back("xml", "application/xml");
  overrides_.emplace_back("/word/document.xml", kDocumentContentType);
  overrides_.emplace_back(
      "/word/styles.xml",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml");
  parts_["word/styles.xml"] = std::string(kXmlDeclaration) + kMinimalStyles;
}

DocxBuilder& DocxBuilder::body(std::string bodyXml) {
  body_ = std::move(bodyXml);
  return *this;
}

DocxBuilder& DocxBuilder::rootAttributes(std::string attributes) {
  rootAttributes_ = std::move(attributes);
  return *this;
}

DocxBuilder& DocxBuilder::documentProlog(std::string prolog) {
  prolog_ = std::move(prolog);
  return *this;
}

DocxBuilder& DocxBuilder::relationship(std::string id, std::string type, std::string target,
                                       std::string extraAttributes) {
  relationships_.push_back(
      {std::move(id), std::move(type), std::move(target), std::move(extraAttributes)});
  return *this;
}

// The number comes from the count of relationships, not from the ids in use: with only the styles
// there, the count is 1 and the result is "rId2". An id given by hand must therefore not be one
// that the count reaches later.
std::string DocxBuilder::nextRelationshipId() const {
  return "rId" + std::to_string(relationships_.size() + 1);
}

DocxBuilder& DocxBuilder::defaultContentType(std::string extension, std::string contentType) {
  defaults_.emplace_back(std::move(extension), std::move(contentType));
  return *this;
}

// The part name is written as given and needs its leading slash ("/word/header1.xml"), unlike the
// entry names in parts_, which have none.
DocxBuilder& DocxBuilder::overrideContentType(std::string partName, std::string contentType) {
  overrides_.emplace_back(std::move(partName), std::move(contentType));
  return *this;
}

DocxBuilder& DocxBuilder::media(std::string fileName, std::string bytes) {
  std::string extension = extensionOf(fileName);
  // An extension gets one Default here however many pictures share it. A type the test registered
  // before this call is kept, which allows a deliberately different one.
  bool known = std::any_of(defaults_.begin(), defaults_.end(),
                           [&](const auto& d) { return d.first == extension; });
  if (!known) defaultContentType(extension, contentTypeFor(extension));
  // The target is relative to the word folder, where the main part lies, while the entry name
  // below starts at the package root.
  relationship(nextRelationshipId(), kImageType, "media/" + fileName);
  parts_["word/media/" + fileName] = std::move(bytes);
  return *this;
}

DocxBuilder& DocxBuilder::header(std::string fileName, std::string innerXml) {
  relationship(nextRelationshipId(), kHeaderType, fileName);
  overrideContentType(
      "/word/" + fileName,
      "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml");
  parts_["word/" + fileName] = std::string(kXmlDeclaration) + "<w:hdr " + kDefaultRootAttributes +
                               ">" + innerXml + "</w:hdr>";
  return *this;
}

DocxBuilder& DocxBuilder::footer(std::string fileName, std::string innerXml) {
  relationship(nextRelationshipId(), kFooterType, fileName);
  overrideContentType(
      "/word/" + fileName,
      "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml");
  parts_["word/" + fileName] = std::string(kXmlDeclaration) + "<w:ftr " + kDefaultRootAttributes +
                               ">" + innerXml + "</w:ftr>";
  return *this;
}

DocxBuilder& DocxBuilder::part(std::string name, std::string bytes) {
  parts_[std::move(name)] = std::move(bytes);
  return *this;
}

DocxBuilder& DocxBuilder::without(std::string name) {
  removed_.push_back(std::move(name));
  return *this;
}

DocxBuilder& DocxBuilder::stored(std::string name) {
  storedNames_.push_back(std::move(name));
  return *this;
}

// A replacement given through part() wins whole: the body, prolog and root attributes set on the
// builder then have no effect.
std::string DocxBuilder::documentXml() const {
  auto replaced = parts_.find("word/document.xml");
  if (replaced != parts_.end()) return replaced->second;
  return std::string(kXmlDeclaration) + prolog_ + "<w:document " + rootAttributes_ + "><w:body>" +
         body_ + "</w:body></w:document>";
}

// The order of the steps decides who wins: generated parts first, then the raw parts over them,
// then removals, then the stored flags. So without() beats part() for the same name, whichever was
// called first.
std::map<std::string, FixtureEntry> DocxBuilder::entries() const {
  std::map<std::string, FixtureEntry> out;

  std::string types = std::string(kXmlDeclaration) +
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
  for (const auto& [extension, type] : defaults_) {
    types += "<Default Extension=\"" + escapeXml(extension) + "\" ContentType=\"" +
             escapeXml(type) + "\"/>";
  }
  for (const auto& [partName, type] : overrides_) {
    types += "<Override PartName=\"" + escapeXml(partName) + "\" ContentType=\"" +
             escapeXml(type) + "\"/>";
  }
  types += "</Types>";
  out["[Content_Types].xml"].bytes = types;

  out["_rels/.rels"].bytes =
      std::string(kXmlDeclaration) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" +
      kOfficeDocumentType + "\" Target=\"word/document.xml\"/></Relationships>";

  std::string rels =
      std::string(kXmlDeclaration) +
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& r : relationships_) {
    rels += "<Relationship Id=\"" + escapeXml(r.id) + "\" Type=\"" + escapeXml(r.type) +
            "\" Target=\"" + escapeXml(r.target) + "\"";
    // The extra attributes are not escaped, since they are markup themselves; the space parts them
    // from Target.
    if (!r.extra.empty()) rels += " " + r.extra;
    rels += "/>";
  }
  rels += "</Relationships>";
  out["word/_rels/document.xml.rels"].bytes = rels;
  out["word/document.xml"].bytes = documentXml();

  for (const auto& [name, bytes] : parts_) out[name].bytes = bytes;
  for (const auto& name : removed_) out.erase(name);
  // This runs last because assigning bytes leaves the flag alone but erasing drops the entry; a
  // name that is not in the package is passed over.
  for (const auto& name : storedNames_) {
    auto it = out.find(name);
    if (it != out.end()) it->second.deflate = false;
  }
  return out;
}

std::string DocxBuilder::bytes() const {
  // The sources made below point into these strings without copying them, and libzip reads them
  // only in zip_close(), so the map has to outlive that call.
  auto all = entries();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw std::runtime_error("zip_source_buffer_create failed");
  // The archive takes over one reference to the buffer and gives it up when closed; this second
  // one keeps the finished bytes readable afterwards.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(buffer);
    throw std::runtime_error("zip_open_from_source failed");
  }
  // The map is sorted by byte value, so the entry order does not depend on the order of builder
  // calls: "[Content_Types].xml" comes before "_rels/.rels", and both before "word/document.xml".
  for (const auto& [name, entry] : all) {
    zip_source_t* data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    zip_int64_t index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // libzip takes over a source only when the add succeeds, so after a failure it is still ours
      // to free.
      zip_source_free(data);
      zip_discard(archive);
      zip_source_free(buffer);
      throw std::runtime_error("zip_file_add failed for " + name);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) {
    // A failed close leaves the archive open, and discarding it is what releases it.
    zip_discard(archive);
    zip_source_free(buffer);
    throw std::runtime_error("zip_close failed");
  }
  std::string out;
  if (zip_source_open(buffer) == 0) {
    char chunk[65536];
    zip_int64_t n;
    // Each read gives at most 65536 bytes, so a package of 150000 bytes needs at least three; zero
    // marks the end and a negative value an error, and both stop the loop.
    while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
    }
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return out;
}

void DocxBuilder::writeTo(const std::filesystem::path& path) const { writeFile(path, bytes()); }

std::string readFile(const std::filesystem::path& path) {
  // Opening at the end makes tellg() the file's size, which sizes the text before the seek back to
  // the start.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::string out(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  // A read that comes up short sets the stream's fail state, so a partial text is not returned.
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return out;
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check covers both steps: a stream that failed to open stays failed, and the write on it
  // does nothing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Joins two parts: the relationships map ids to targets, and each picture's r:embed is looked up
// there. An rId2 with target "media/image1.png" gives "word/media/image1.png". A picture shown
// twice is listed twice, and an id without a relationship gives just "word/".
std::vector<std::string> bodyPictureParts(const std::filesystem::path& zipPath) {
  std::map<std::string, std::string> targets;
  auto rels = parseEntry(zipPath, "word/_rels/document.xml.rels");
  for (pugi::xml_node rel : rels->document_element().children("Relationship")) {
    targets[rel.attribute("Id").value()] = rel.attribute("Target").value();
  }
  std::vector<std::string> parts;
  auto body = parseEntry(zipPath, "word/document.xml");
  for (const pugi::xpath_node& blip : body->select_nodes("//a:blip")) {
    parts.push_back("word/" + targets[blip.node().attribute("r:embed").value()]);
  }
  return parts;
}

}  // namespace imgfill::docxtest
