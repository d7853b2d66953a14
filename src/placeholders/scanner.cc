#include "placeholders/scanner.h"

#include <cstring>
#include <unordered_set>

#include <re2/re2.h>

#include "docx/document.h"

namespace imgfill {
namespace {

// Written with the escape rather than the character so that the pattern does
// not depend on the encoding the source file is read in.
constexpr const char* kPlaceholderPattern = "\\[\\x{56FE}:([^\\]\\s]+)\\]";

bool isElementNamed(pugi::xml_node node, const char* name) {
  return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

}  // namespace

const re2::RE2& placeholderRe() {
  static const re2::RE2 re(kPlaceholderPattern);
  return re;
}

std::vector<placeholderMatch> findPlaceholders(std::string_view text) {
  std::vector<placeholderMatch> matches;
  const re2::RE2& re = placeholderRe();
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  std::size_t pos = 0;
  while (pos < text.size() &&
         re.Match(input, pos, text.size(), re2::RE2::UNANCHORED, groups, 2)) {
    const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t end = start + groups[0].size();
    matches.push_back({std::string(groups[1].data(), groups[1].size()),
                       static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)});
    // A match is never empty, so this always moves forward.
    pos = end;
  }
  return matches;
}

std::string extractRunText(pugi::xml_node run) {
  std::string text;
  for (pugi::xml_node child : run.children()) {
    if (!isElementNamed(child, "w:t")) continue;
    // The reader may hand the content over in several pieces (CDATA sections,
    // comments in between); all of it is the element's text.
    for (pugi::xml_node piece : child.children()) {
      if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata) {
        text += piece.value();
      }
    }
  }
  return text;
}

PlaceholderScan collectPlaceholders(pugi::xml_node body) {
  PlaceholderScan scan;
  if (!body) return scan;
  std::unordered_set<std::string> seen;
  for (pugi::xml_node paragraph : body.children()) {
    if (!isElementNamed(paragraph, "w:p")) continue;
    std::vector<runPlaceholder> runInfos;
    std::int64_t idx = -1;
    for (pugi::xml_node child : paragraph.children()) {
      if (child.type() != pugi::node_element) continue;
      ++idx;
      if (!isElementNamed(child, "w:r")) continue;
      std::string text = extractRunText(child);
      if (text.empty()) continue;
      std::vector<placeholderMatch> matches = findPlaceholders(text);
      if (matches.empty()) continue;
      for (const placeholderMatch& m : matches) {
        if (seen.insert(m.url).second) scan.urls.push_back(m.url);
      }
      runInfos.push_back({idx, std::move(text), child, std::move(matches)});
    }
    if (!runInfos.empty()) scan.placeholders.push_back({paragraph, std::move(runInfos)});
  }
  return scan;
}

PlaceholderScan collectPlaceholders(docx::Document& document) {
  return collectPlaceholders(document.body());
}

}  // namespace imgfill
