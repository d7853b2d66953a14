#include "placeholders/scanner.h"

#include <unordered_map>

#include <re2/re2.h>

#include "package/document.h"
#include "layout/word_scope.h"

namespace imgfill {
namespace {

// Written with the escape rather than the character so that the pattern does
// not depend on the encoding the source file is read in.
constexpr const char* kPlaceholderPattern = "\\[\\x{56FE}:([^\\]\\s]+)\\]";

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

void appendElementText(pugi::xml_node text, std::string& out) {
  // The reader may hand the content over in several pieces (CDATA sections,
  // comments in between); all of it is the element's text.
  for (pugi::xml_node piece : text.children()) {
    if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata) out += piece.value();
  }
}

namespace {

std::string runText(pugi::xml_node run, const docx::WordScope& runScope) {
  std::string text;
  for (pugi::xml_node child : run.children()) {
    if (child.type() != pugi::node_element) continue;
    const docx::WordScope scope(runScope, child);
    if (scope.is(child, "t")) appendElementText(child, text);
  }
  return text;
}

}  // namespace

std::string extractRunText(pugi::xml_node run) { return runText(run, docx::WordScope::at(run)); }

PlaceholderScan collectPlaceholders(pugi::xml_node body) {
  PlaceholderScan scan;
  if (!body) return scan;
  std::unordered_map<std::string, std::size_t> seen;  // link -> its index in urls
  const docx::WordScope bodyScope = docx::WordScope::at(body);
  for (pugi::xml_node paragraph : body.children()) {
    if (paragraph.type() != pugi::node_element) continue;
    const docx::WordScope paragraphScope(bodyScope, paragraph);
    if (!paragraphScope.is(paragraph, "p")) continue;
    std::vector<runPlaceholder> runInfos;
    std::int64_t idx = -1;
    for (pugi::xml_node child : paragraph.children()) {
      if (child.type() != pugi::node_element) continue;
      ++idx;
      const docx::WordScope runScope(paragraphScope, child);
      if (!runScope.is(child, "r")) continue;
      std::string text = runText(child, runScope);
      if (text.empty()) continue;
      std::vector<placeholderMatch> matches = findPlaceholders(text);
      if (matches.empty()) continue;
      for (placeholderMatch& m : matches) {
        const auto [known, added] = seen.try_emplace(m.url, scan.urls.size());
        if (added) scan.urls.push_back(m.url);
        m.link = known->second;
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
