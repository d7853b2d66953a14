// Feeds arbitrary run text to the placeholder scanner and checks what the
// run rewriting relies on: matches in order, inside the text, not
// overlapping, each one "[图:" + link + "]" with a link free of "]" and of the
// five pattern spaces; on valid UTF-8 the matches are exactly those of a
// plain left-to-right reading of the syntax. The same text split over two
// w:t elements of a run must scan the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "placeholders/scanner.h"
#include "text/unicode.h"

namespace {

constexpr std::string_view kOpening = "[\xE5\x9B\xBE:";  // "[图:"

[[noreturn]] void failCheck(const char* what, std::string_view input) {
  std::fprintf(stderr, "check failed: %s\ninput: [%.*s]\n", what, static_cast<int>(input.size()),
               input.data());
  std::abort();
}

bool isPatternSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool validUtf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const imgfill::DecodedRune r = imgfill::decodeRune(s, pos);
    if (!r.valid) return false;
    pos += r.size;
  }
  return true;
}

// The syntax read by hand: at each position from the left, an opening, then
// everything up to the first "]", which must be non-empty and hold no space.
std::vector<imgfill::placeholderMatch> readByHand(std::string_view text) {
  std::vector<imgfill::placeholderMatch> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text.compare(pos, kOpening.size(), kOpening) == 0) {
      const std::size_t close = text.find(']', pos + kOpening.size());
      if (close != std::string_view::npos && close > pos + kOpening.size()) {
        const std::string_view link = text.substr(pos + kOpening.size(), close - pos - kOpening.size());
        bool spaced = false;
        for (char c : link) spaced = spaced || isPatternSpace(c);
        if (!spaced) {
          out.push_back({std::string(link), static_cast<std::int64_t>(pos),
                         static_cast<std::int64_t>(close + 1)});
          pos = close + 1;
          continue;
        }
      }
    }
    ++pos;
  }
  return out;
}

bool sameMatches(const std::vector<imgfill::placeholderMatch>& a,
                 const std::vector<imgfill::placeholderMatch>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].url != b[i].url || a[i].start != b[i].start || a[i].end != b[i].end) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<imgfill::placeholderMatch> matches = imgfill::findPlaceholders(text);

  std::int64_t previousEnd = 0;
  for (const imgfill::placeholderMatch& m : matches) {
    if (m.start < previousEnd || m.end <= m.start || m.end > static_cast<std::int64_t>(size)) {
      failCheck("match out of order or outside the text", text);
    }
    const std::string_view whole = text.substr(static_cast<std::size_t>(m.start),
                                               static_cast<std::size_t>(m.end - m.start));
    if (whole.substr(0, kOpening.size()) != kOpening || whole.back() != ']') {
      failCheck("match is not a placeholder", text);
    }
    if (m.url.empty() || m.url != whole.substr(kOpening.size(), whole.size() - kOpening.size() - 1)) {
      failCheck("link is not the text between colon and bracket", text);
    }
    for (char c : m.url) {
      if (c == ']' || isPatternSpace(c)) failCheck("link holds a bracket or space", text);
    }
    previousEnd = m.end;
  }
  if (validUtf8(text) && !sameMatches(matches, readByHand(text))) {
    failCheck("scanner and the syntax disagree", text);
  }

  // The same text in a run, split over two text elements around a tab.
  if (text.find('\0') != std::string_view::npos) return 0;
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("w:document");
  root.append_attribute("xmlns:w") = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  pugi::xml_node run = root.append_child("w:body").append_child("w:p").append_child("w:r");
  run.append_child("w:t").append_child(pugi::node_pcdata).set_value(std::string(text.substr(0, cut)).c_str());
  run.append_child("w:tab");
  run.append_child("w:t").append_child(pugi::node_pcdata).set_value(std::string(text.substr(cut)).c_str());
  const imgfill::PlaceholderScan scan = imgfill::collectPlaceholders({root}, imgfill::ScanReach::BodyRuns);
  if (matches.empty() != scan.paragraphs.empty()) failCheck("run scan differs from text scan", text);
  if (!matches.empty()) {
    const imgfill::ParagraphText& record = scan.paragraphs.at(0);
    std::string joined;
    for (const imgfill::TextPiece& piece : record.pieces) {
      if (piece.start != static_cast<std::int64_t>(joined.size()) || piece.text.parent() != run) {
        failCheck("pieces of the run out of place", text);
      }
      joined += piece.value;
    }
    if (joined != text || !sameMatches(record.matches, matches) || scan.unvisited != 0) {
      failCheck("run record differs from text scan", text);
    }
  }
  return 0;
}
