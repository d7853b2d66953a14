// Finds the picture placeholders [图:LINK] of a document, in one walk of
// each part.
//
// Every paragraph's text is read the same way: the text of its own runs,
// also those inside hyperlinks and other inline wrappers (inserted text,
// smart tags, custom XML, content controls, simple fields), but not that of
// paragraphs nested in it (text boxes), which are paragraphs of their own.
// Deleted text, field instructions and moved-away text are never read. How
// far the scan reaches decides which placeholders of that text it takes
// (ScanReach).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/error.h"
#include "layout/word_scope.h"

namespace re2 {
class RE2;
}

namespace imgfill {

namespace docx {
class Document;
}

// Which placeholders a scan takes.
enum class ScanReach {
  // The default: in the paragraphs directly in the body, the placeholders
  // that lie inside the text of one run directly in the paragraph, each
  // run's text searched by itself. Tables, hyperlinks, text boxes, headers
  // and footers are passed over, and so are placeholders split over runs.
  BodyRuns,
  // -deep-scan: every placeholder of every paragraph's text, in every part
  // a reader sees.
  Everywhere,
};

// One placeholder; offsets are bytes into the paragraph's text.
struct placeholderMatch {
  std::string url;     // the link exactly as captured
  std::int64_t start;  // offset of the opening "["
  std::int64_t end;    // offset just past the closing "]"
  // The index of `url` in the scan's `urls`, by which the placeholder's
  // picture is looked up; 0 from findPlaceholders, which keeps no list.
  std::size_t link = 0;
};

// One text element (w:t) of a paragraph and where its text stands in the
// paragraph's text. Empty text elements have no piece.
struct TextPiece {
  pugi::xml_node text;  // the w:t element (non-owning)
  std::int64_t start;   // byte offset of its text in the paragraph's text
  std::string value;    // its text as scanned
  // The innermost hyperlink its run stands in, as an index into the
  // paragraph's `hyperlinks`; -1 when it stands in none.
  std::int64_t hyperlink = -1;
};

// A hyperlink between a paragraph and some of its runs, and the hyperlink
// it stands in itself (an index into the same list, -1 for none).
struct EnclosingHyperlink {
  pugi::xml_node element;  // the w:hyperlink element (non-owning)
  std::int64_t outer;
  const docx::WordScope* scope;  // the bindings inside it, owned by the scan
};

// One paragraph where the scan took at least one placeholder. Its text is
// the text of its pieces joined in order.
struct ParagraphText {
  pugi::xml_node paragraph;  // the w:p element (non-owning)
  std::vector<TextPiece> pieces;  // every piece of the paragraph, in order
  std::vector<placeholderMatch> matches;  // those taken, in text order; offsets into the joined text
  std::vector<EnclosingHyperlink> hyperlinks;  // those around its runs, outer before inner
  // The reach of the scan that made the record; with BodyRuns every match
  // lies inside the pieces of one run directly in the paragraph.
  ScanReach reach = ScanReach::Everywhere;
};

struct PlaceholderScan {
  std::vector<ParagraphText> paragraphs;  // document order, part by part
  std::vector<std::string> urls;  // distinct links taken, in order of first appearance
  std::size_t placeholderCount = 0;  // every match taken, duplicates included
  // How many more placeholders a scan that reaches everywhere would find in
  // the parts looked at (0 when it finds no more); always 0 for Everywhere.
  std::size_t unvisited = 0;
  // The scopes that `paragraphs` point to.
  std::shared_ptr<const std::deque<docx::WordScope>> scopes;
};

// Scans the given parts' root elements in order (w:document, w:hdr, w:ftr,
// w:footnotes, w:endnotes), each in one walk that takes what `reach` takes
// and counts every placeholder for `unvisited`. With BodyRuns the body is
// the first child element of a root whose local name is "body". Reads
// only; cannot fail. The walk keeps its own stack: any nesting depth is
// fine, and the time is linear in the size of the trees. The records point
// into the trees and are valid until they are changed.
PlaceholderScan collectPlaceholders(const std::vector<pugi::xml_node>& roots, ScanReach reach);

// Scans `document`. With BodyRuns: the main part, then the other parts a
// reader sees one at a time, for `unvisited` only, so that their trees are
// never all held at once; parts that cannot be read count as holding
// none, since the default never needs them, and the call cannot fail.
// With Everywhere: every story, which stays parsed for the rewriting; fails
// as Document::stories does.
Result<PlaceholderScan> collectPlaceholders(docx::Document& document, ScanReach reach);

// The contents of the run's w:t children, concatenated in order; every other
// child of the run contributes nothing. Names match by namespace, whatever
// prefix the document binds to the main namespace.
std::string extractRunText(pugi::xml_node run);

// Appends the character content of one text element (all its character
// data and CDATA pieces) to `out`.
void appendElementText(pugi::xml_node text, std::string& out);

// Every placeholder of `text`, leftmost first, without overlaps.
std::vector<placeholderMatch> findPlaceholders(std::string_view text);

// The compiled placeholder pattern, built once, read-only, thread-safe.
const re2::RE2& placeholderRe();

}  // namespace imgfill
