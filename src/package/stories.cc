// The parts besides the main part whose text a reader shows: headers,
// footers, footnotes and endnotes. They are parsed for scanning only and
// written afresh only when something in them changed.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "package/content_types.h"
#include "package/namespaces.h"
#include "package/package_state.h"
#include "package/part_names.h"
#include "package/relationships.h"
#include "package/root_namespaces.h"
#include "package/xml_names.h"
#include "package/xml_parse.h"

namespace imgfill::docx {

namespace {

bool isStoryType(std::string_view type) {
  return type == kHeaderType || type == kFooterType || type == kFootnotesType || type == kEndnotesType;
}

Result<std::unique_ptr<pugi::xml_document>> parseStoredEntry(Document::Impl& impl, const std::string& name) {
  auto found = impl.entries.find(name);
  // An entry without `input` has no stored bytes to read, as after putChangedStories has pointed
  // it at a tree, so it fails like an absent one.
  if (found == impl.entries.end() || found->second.input == nullptr) {
    return fail("parse " + name + ": part is missing");
  }
  IMGFILL_ASSIGN_OR_RETURN(auto bytes, impl.zip->read(*found->second.input));
  return parsePart(name, bytes, impl.xmlBudget);
}

// The story parts that the main part's relationships name, each once, in
// the order of those relationships.
std::vector<std::string> storyPartNames(const Document::Impl& impl) {
  const std::string folder = folderOf(impl.mainPartName);
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (pugi::xml_node r = impl.mainRelationships->document_element().first_child(); r; r = r.next_sibling()) {
    if (r.type() != pugi::node_element || localName(r.name()) != "Relationship") continue;
    if (!isStoryType(r.attribute("Type").value())) continue;
    if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
    auto name = resolveTarget(folder, r.attribute("Target").value());
    // The main part is left out because callers list it themselves. When two relationships name
    // the same header, the second insert into `seen` reports false and the part is listed once.
    if (!name || *name == impl.mainPartName || !seen.insert(*name).second) continue;
    names.push_back(*name);
  }
  return names;
}

// Parses each story part and keeps it in `impl`. A failure part way leaves the earlier parts
// behind, and the caller must clear them.
Status readStories(Document::Impl& impl) {
  for (const std::string& name : storyPartNames(impl)) {
    IMGFILL_ASSIGN_OR_RETURN(auto parsed, parseStoredEntry(impl, name));
    // The map entry is made only after the parse succeeded, so a failed part leaves no entry with
    // a null tree, which storyPartOf would dereference.
    StoryPart& part = impl.storyParts[name];
    part.name = name;
    part.xml = std::move(parsed);
    part.relationshipsName = relationshipsPartOf(name);
    impl.storyOrder.push_back(name);
  }
  return {};
}

}  // namespace

// Parses on the first call and afterwards only lists the held trees, main part first, so edits
// made through the returned roots are seen by later calls.
Result<std::vector<Story>> Document::stories() {
  Impl& impl = *impl_;
  if (!impl.storiesRead) {
    Status read = readStories(impl);
    // Both containers are emptied and `storiesRead` stays false, so a later call starts from
    // nothing and does not append names to `storyOrder` twice.
    if (!read) {
      impl.storyParts.clear();
      impl.storyOrder.clear();
      return fail(read.error());
    }
    impl.storiesRead = true;
  }
  std::vector<Story> stories;
  stories.push_back({impl.mainPartName, impl.mainPart->document_element()});
  for (const std::string& name : impl.storyOrder) {
    stories.push_back({name, impl.storyParts.at(name).xml->document_element()});
  }
  return stories;
}

pugi::xml_node Document::stylesElement() {
  return impl_->stylePart ? impl_->stylePart->document_element() : pugi::xml_node{};
}

Result<std::vector<std::pair<std::string, pugi::xml_node>>> Document::headersAndFooters() {
  // Called for its effect of filling `storyParts`, which the look-up below needs; the returned
  // list is dropped.
  IMGFILL_RETURN_IF_ERROR(stories());
  Impl& impl = *impl_;
  std::vector<std::pair<std::string, pugi::xml_node>> parts;
  const std::string folder = folderOf(impl.mainPartName);
  for (pugi::xml_node r = impl.mainRelationships->document_element().first_child(); r; r = r.next_sibling()) {
    if (r.type() != pugi::node_element || localName(r.name()) != "Relationship") continue;
    const std::string_view type = r.attribute("Type").value();
    if (type != kHeaderType && type != kFooterType) continue;
    if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
    const auto name = resolveTarget(folder, r.attribute("Target").value());
    if (!name) continue;
    const auto part = impl.storyParts.find(*name);
    // A target can be missing here, for instance when it resolves to the main part, which
    // storyPartNames leaves out.
    if (part == impl.storyParts.end()) continue;
    // Repeated targets are kept, unlike in storyPartNames: two ids that name one header give two
    // pairs with the same root.
    parts.emplace_back(r.attribute("Id").value(), part->second.xml->document_element());
  }
  return parts;
}

// Once the stories are held, visits those trees, edits included. Before that it parses one part at
// a time and frees it after its visit, so `visit` must not keep nodes of parts other than the main
// one. A part that fails to parse ends the walk after earlier parts were already visited.
Status Document::visitStories(const std::function<void(const Story&)>& visit) {
  Impl& impl = *impl_;
  if (impl.storiesRead) {
    IMGFILL_ASSIGN_OR_RETURN(auto held, stories());
    for (const Story& story : held) visit(story);
    return {};
  }
  visit({impl.mainPartName, impl.mainPart->document_element()});
  for (const std::string& name : storyPartNames(impl)) {
    const std::uint64_t before = impl.xmlBudget.used;
    IMGFILL_ASSIGN_OR_RETURN(auto parsed, parseStoredEntry(impl, name));
    visit({name, parsed->document_element()});
    parsed.reset();
    // The tree is gone, so its share of the budget is given back: with 40 used before the parse,
    // the count returns to 40 whatever the parse added, and the next part starts from there.
    impl.xmlBudget.used = before;
  }
  return {};
}

// Finds the part by comparing the document node above `node` with that of each held tree. Null
// means the node lies in the main part or in another tree not held in `storyParts`.
StoryPart* storyPartOf(Document::Impl& impl, pugi::xml_node node) {
  const pugi::xml_node root = node.root();
  for (auto& [name, part] : impl.storyParts) {
    if (root == pugi::xml_node(*part.xml)) return &part;
  }
  return nullptr;
}

void Document::markChanged(pugi::xml_node node) {
  if (StoryPart* part = storyPartOf(*impl_, node)) part->changed = true;
}

Result<pugi::xml_document*> storyRelationships(Document::Impl& impl, StoryPart& part) {
  // Returning early also keeps the counter and ids below from being seeded again over values that
  // have moved on since.
  if (part.relationships != nullptr) return part.relationships.get();
  auto found = impl.entries.find(part.relationshipsName);
  if (found != impl.entries.end() && found->second.input != nullptr) {
    IMGFILL_ASSIGN_OR_RETURN(part.relationships, parseStoredEntry(impl, part.relationshipsName));
  } else {
    // A part without relationships gets its own relationship part; the
    // package must then know the content type of ".rels" parts.
    part.relationships = std::make_unique<pugi::xml_document>();
    pugi::xml_node decl = part.relationships->append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    part.relationships->append_child("Relationships").append_attribute("xmlns") = kPackageRelationshipsNs;
    ContentTypes contentTypes(*impl.contentTypes);
    if (!contentTypes.hasDefault("rels")) contentTypes.addDefault("rels", kRelationshipsContentType);
    impl.takenPartKeys.insert(partKey(part.relationshipsName));
  }
  Relationships relationships(*part.relationships);
  // Reached from both branches: a stored part seeds the counter and ids from its elements, a newly
  // made one starts at zero with no ids.
  part.relationshipCounter = relationships.count();
  relationships.collectIds(part.relationshipIds);
  return part.relationships.get();
}

// Switches the entries of changed parts from stored bytes to trees. The entries hold plain
// pointers while `storyParts` keeps ownership, so the parts must stay alive as long as the entries
// are used.
void putChangedStories(Document::Impl& impl) {
  for (auto& [name, part] : impl.storyParts) {
    if (!part.changed) continue;
    // The picture markup names w, r and wp, as in the main part.
    mergeRootNamespaces(part.xml->document_element());
    impl.entries[name].input = nullptr;
    impl.entries[name].xml = part.xml.get();
    // Null means the relationships were never loaded or made, so their entry, if there is one,
    // keeps its stored bytes. For a newly made part the index operator below creates the entry.
    if (part.relationships != nullptr) {
      PackageEntry& rels = impl.entries[part.relationshipsName];
      rels.input = nullptr;
      rels.xml = part.relationships.get();
    }
  }
}

}  // namespace imgfill::docx
