// What an open document holds: the archive it was read from, the parsed
// parts, and every entry that the next save writes. Internal to docx.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "package/document.h"
#include "zip/deflater.h"
#include "zip/file_io.h"
#include "package/xml_parse.h"
#include "package/xml_writer.h"
#include "zip/zip_input.h"

namespace imgfill::docx {

// One entry of the package as the next save writes it: copied from the
// input archive, serialised from a parsed tree, or new bytes.
struct PackageEntry {
  const zip::ZipInput::Entry* input = nullptr;    // unchanged entry of the input
  pugi::xml_document* xml = nullptr;         // parsed part, written afresh
  std::shared_ptr<const MediaBytes> media;  // added part (a picture)
};

// The main part's text as far as it was deflated ahead of the save.
struct MainPartAhead {
  explicit MainPartAhead(const pugi::xml_document& part, std::string rootStart)
      : text(part, std::move(rootStart)) {}
  XmlInOrder text;
  std::string pending;  // made and not yet deflated: deflated in pieces of 64 KiB
  zip::DeflatedText deflated;
};

// A header, footer, footnotes or endnotes part, parsed for its text. It
// stays an unchanged entry of the package until something changes it.
struct StoryPart {
  std::string name;
  std::unique_ptr<pugi::xml_document> xml;
  std::string relationshipsName;  // its "_rels/*.rels" part
  // Its relationships, parsed (or made) when its first picture is added.
  std::unique_ptr<pugi::xml_document> relationships;
  std::uint64_t relationshipCounter = 0;
  std::unordered_set<std::string> relationshipIds;  // as Document::Impl's
  bool changed = false;
};

struct Document::Impl {
  std::unique_ptr<zip::ZipInput> zip;
  // The file the document was opened from; empty for one opened from bytes.
  std::filesystem::path sourcePath;

  // What the parsed parts hold, against the limit for one document.
  XmlBudget xmlBudget;

  // Every entry by name; std::map orders names by unsigned bytes, the order
  // they are written in.
  std::map<std::string, PackageEntry> entries;
  // Lower-case names of all entries and of all Override part names: part
  // names compare without regard to case.
  std::set<std::string> takenPartKeys;

  std::unique_ptr<pugi::xml_document> contentTypes;
  std::unique_ptr<pugi::xml_document> packageRelationships;
  std::unique_ptr<pugi::xml_document> mainPart;
  // Empty, and no entry yet, when the package has no relationships part for
  // the main part: the entry is made when the first picture needs it.
  std::unique_ptr<pugi::xml_document> mainRelationships;
  std::string mainRelationshipsName;
  std::unique_ptr<pugi::xml_document> stylePart;  // null without a styles relationship
  std::string mainPartName;

  // Headers, footers and notes by part name, in the order stories() gives.
  std::map<std::string, StoryPart> storyParts;
  std::vector<std::string> storyOrder;
  bool storiesRead = false;

  std::uint64_t mediaCounter = 0;
  std::uint64_t relationshipCounter = 0;
  // Every Id of the main part's relationships: new ids are checked against
  // it in constant time, however many pictures a document gets.
  std::unordered_set<std::string> relationshipIds;
  std::set<std::uint64_t> drawingIds;  // every wp:docPr id in the package

  // Set by deflateMainPartAhead; dropped when compressing fails.
  std::unique_ptr<MainPartAhead> mainAhead;

};

// The story part that `node` belongs to; null for the main part (or a node
// of no part of the document).
StoryPart* storyPartOf(Document::Impl& impl, pugi::xml_node node);

// The relationships of a story part: parsed from the package on first use,
// or made empty (with a Default content type for ".rels" when the package
// has none) when the part has no relationship part yet.
Result<pugi::xml_document*> storyRelationships(Document::Impl& impl, StoryPart& part);

// Lets the next save write every changed story part, and its relationships,
// from their trees.
void putChangedStories(Document::Impl& impl);

// Builds the open document from an archive: parses the five parts and reads
// every other XML part (for its drawing ids), all against their CRCs; other
// entries are left unread. Shared by Document::open and verifyDocument.
Result<std::unique_ptr<Document::Impl>> openPackage(std::unique_ptr<zip::ZipInput> zip);

}  // namespace imgfill::docx
