/*
 * Finds docPr ids by searching raw XML text for the word, checking that it names a start tag and
 * then walking that tag's attributes. collectDrawingIds does this for a complete text. The scanner
 * hands it the text before the last "<" and holds back the rest, so that a tag split between
 * pieces is joined before it is searched. Both add to a set the caller owns, and finish() has to
 * come last because the final tag stays pending until then.
 */
#include "package/drawing_ids.h"

#include <limits>

namespace imgfill::docx {

namespace {

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when the "docPr" at `at` is the local name of a start tag.
bool startsTag(std::string_view xml, std::size_t at) {
  std::size_t end = at + 5;
  if (end < xml.size() && !isSpace(xml[end]) && xml[end] != '/' && xml[end] != '>') return false;
  std::size_t i = at;
  // Steps back over a prefix: in "<wp:docPr" i moves from the "d" to the "w", just after "<". In
  // an end tag a "/" stands there instead, so it is refused.
  if (i > 0 && xml[i - 1] == ':') {
    --i;
    while (i > 0 && isNameChar(xml[i - 1])) --i;
  }
  return i > 0 && xml[i - 1] == '<';
}

// The decimal value of the id attribute of the tag whose attributes start
// at `from`, if it has a plain one.
bool readIdAttribute(std::string_view xml, std::size_t from, std::uint64_t* id) {
  std::size_t i = from;
  while (i < xml.size() && xml[i] != '>') {
    while (i < xml.size() && isSpace(xml[i])) ++i;
    std::size_t nameStart = i;
    while (i < xml.size() && !isSpace(xml[i]) && xml[i] != '=' && xml[i] != '>' && xml[i] != '/') ++i;
    std::string_view name = xml.substr(nameStart, i - nameStart);
    while (i < xml.size() && isSpace(xml[i])) ++i;
    if (i >= xml.size() || xml[i] != '=') {
      if (i < xml.size() && xml[i] == '/') ++i;
      if (name.empty() && i < xml.size() && xml[i] != '>') ++i;  // never stall
      continue;
    }
    ++i;
    while (i < xml.size() && isSpace(xml[i])) ++i;
    if (i >= xml.size() || (xml[i] != '"' && xml[i] != '\'')) return false;
    char quote = xml[i++];
    std::size_t valueStart = i;
    while (i < xml.size() && xml[i] != quote) ++i;
    if (i >= xml.size()) return false;
    std::string_view value = xml.substr(valueStart, i - valueStart);
    ++i;
    // The whole name has to match, so "r:id" is passed over.
    if (name != "id") continue;
    if (value.empty()) return false;
    std::uint64_t v = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return false;
      // Leaves room for a next digit of 9, so the multiplication and addition below cannot wrap
      // around.
      if (v > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return false;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    *id = v;
    return true;
  }
  return false;
}

}  // namespace

void collectDrawingIds(std::string_view xml, std::set<std::uint64_t>& ids) {
  for (std::size_t at = xml.find("docPr"); at != std::string_view::npos; at = xml.find("docPr", at + 5)) {
    std::uint64_t id;
    if (startsTag(xml, at) && readIdAttribute(xml, at + 5, &id)) ids.insert(id);
  }
}

namespace {

// Longer unfinished tails are given up, so that a part without "<" for
// hundreds of megabytes costs no memory.
constexpr std::size_t kLongestTail = std::size_t{1} << 20;

}  // namespace

void DrawingIdScanner::feed(std::string_view piece) {
  pending_.append(piece);
  const std::size_t lastOpen = pending_.rfind('<');
  if (lastOpen == std::string::npos) {
    collectDrawingIds(pending_, ids_);
    pending_.clear();
    return;
  }
  // With the pieces `<a/><wp:docPr i` and `d="7"/>`, the first call scans `<a/>` and keeps the
  // rest; the second completes the tag, which waits for another "<" or finish() to yield 7.
  collectDrawingIds(std::string_view(pending_).substr(0, lastOpen), ids_);
  pending_.erase(0, lastOpen);
  if (pending_.size() > kLongestTail) {
    // The tail may be a finished tag followed by long text, so it is scanned before it is dropped.
    collectDrawingIds(pending_, ids_);
    pending_.clear();
  }
}

void DrawingIdScanner::finish() {
  collectDrawingIds(pending_, ids_);
  pending_.clear();
}

}  // namespace imgfill::docx
