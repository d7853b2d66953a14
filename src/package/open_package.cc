// Opening a package: which parts are parsed, how the main part is found,
// and which entries are read at once.
#include <string>
#include <unordered_map>
#include <utility>

#include "package/content_types.h"
#include "package/drawing_ids.h"
#include "package/namespaces.h"
#include "package/package_state.h"
#include "package/part_names.h"
#include "package/relationships.h"
#include "package/xml_names.h"
#include "package/xml_parse.h"

namespace imgfill::docx {

namespace {

bool endsWithXml(const std::string& name) {
  return name.size() >= 4 && partKey(name.substr(name.size() - 4)) == ".xml";
}

// Reads and parses one entry that opening needs; a missing one counts as
// empty and fails like any other unparseable part.
Result<std::unique_ptr<pugi::xml_document>> parseEntry(Document::Impl& impl, const std::string& name) {
  auto found = impl.entries.find(name);
  if (found == impl.entries.end() || found->second.input == nullptr) {
    return fail("parse " + name + ": part is missing");
  }
  IMGFILL_ASSIGN_OR_RETURN(auto bytes, impl.zip->read(*found->second.input));
  collectDrawingIds(bytes, impl.drawingIds);
  IMGFILL_ASSIGN_OR_RETURN(auto parsed, parsePart(name, bytes, impl.xmlBudget));
  found->second.input = nullptr;
  found->second.xml = parsed.get();
  return parsed;
}

std::unique_ptr<pugi::xml_document> emptyRelationships() {
  auto document = std::make_unique<pugi::xml_document>();
  document->append_child("Relationships").append_attribute("xmlns") = kPackageRelationshipsNs;
  return document;
}

Result<std::string> resolveOrFail(std::string_view folder, const std::string& target) {
  auto resolved = resolveTarget(folder, target);
  if (!resolved) return fail("relationship target \"" + target + "\" names no part");
  return *resolved;
}

}  // namespace

Result<std::unique_ptr<Document::Impl>> openPackage(std::unique_ptr<zip::ZipInput> zip) {
  auto impl = std::make_unique<Document::Impl>();
  impl->zip = std::move(zip);

  // Part names are compared without regard to case: two entries whose
  // names differ only so are one part twice, and readers keep either.
  std::unordered_map<std::string, const std::string*> byKey;
  for (const auto& entry : impl->zip->entries()) {
    if (entry.name.empty()) return fail("entry without a name");
    auto [it, added] = impl->entries.try_emplace(entry.name);
    if (!added) return fail("duplicate entry " + entry.name);
    it->second.input = &entry;
    std::string key = partKey(entry.name);
    auto [same, fresh] = byKey.try_emplace(key, &entry.name);
    if (!fresh) return fail("duplicate entry " + entry.name + ": differs from " + *same->second + " only in case");
    impl->takenPartKeys.insert(std::move(key));
    if (!entry.isDirectory && entry.name.starts_with("word/media/")) ++impl->mediaCounter;
  }

  IMGFILL_ASSIGN_OR_RETURN(impl->contentTypes, parseEntry(*impl, kContentTypesPart));
  ContentTypes(*impl->contentTypes).putDefaultsFirst();
  for (pugi::xml_node n = impl->contentTypes->document_element().first_child(); n; n = n.next_sibling()) {
    if (localName(n.name()) == "Override") {
      std::string_view part = n.attribute("PartName").value();
      if (part.starts_with("/")) part.remove_prefix(1);
      impl->takenPartKeys.insert(partKey(part));
    }
  }

  IMGFILL_ASSIGN_OR_RETURN(impl->packageRelationships, parseEntry(*impl, kPackageRelationshipsPart));

  std::string mainTarget;
  if (!Relationships(*impl->packageRelationships).findLastTarget(kOfficeDocumentType, false, &mainTarget)) {
    return fail("root officeDocument type not found");
  }
  IMGFILL_ASSIGN_OR_RETURN(impl->mainPartName, resolveOrFail("", mainTarget));

  IMGFILL_ASSIGN_OR_RETURN(impl->mainPart, parseEntry(*impl, impl->mainPartName));

  // Some writers leave out the relationships of a main part that has none;
  // readers take a missing part as empty, and so do we.
  impl->mainRelationshipsName = relationshipsPartOf(impl->mainPartName);
  if (impl->entries.count(impl->mainRelationshipsName) == 0) {
    impl->mainRelationships = emptyRelationships();
  } else {
    IMGFILL_ASSIGN_OR_RETURN(impl->mainRelationships, parseEntry(*impl, impl->mainRelationshipsName));
  }
  Relationships relationships(*impl->mainRelationships);
  impl->relationshipCounter = relationships.count();
  relationships.collectIds(impl->relationshipIds);

  std::string styleTarget;
  if (relationships.findLastTarget(kStylesType, true, &styleTarget)) {
    IMGFILL_ASSIGN_OR_RETURN(auto styleName, resolveOrFail(folderOf(impl->mainPartName), styleTarget));
    auto found = impl->entries.find(styleName);
    // A style part that is one of the parts parsed already stays that part.
    if (found == impl->entries.end() || found->second.xml == nullptr) {
      IMGFILL_ASSIGN_OR_RETURN(impl->stylePart, parseEntry(*impl, styleName));
    }
  }

  // Drawing ids may stand in any XML part. Other entries stay unread: save
  // copies them compressed and proves every entry of the new file against
  // its CRC before putting it in place.
  for (auto& [name, entry] : impl->entries) {
    if (entry.input == nullptr || entry.input->isDirectory || !endsWithXml(name)) continue;
    // Read in pieces: an XML part nobody parses is never held whole.
    DrawingIdScanner scanner(impl->drawingIds);
    IMGFILL_RETURN_IF_ERROR(
        impl->zip->readInPieces(*entry.input, [&scanner](std::string_view piece) { scanner.feed(piece); }));
    scanner.finish();
  }
  return impl;
}

}  // namespace imgfill::docx
